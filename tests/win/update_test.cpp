// The update feature on Windows: the tray window's check over a fake server (the balloon, the
// question, the "no updates" box, the deadline with a late result ignored, a second request, the
// progress dialog and its Cancel), the about box, the WinINet client's hold on its library, and the
// installer's file handling and signature check against the real trust provider.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "app/application.h"
#include "app/messages.h"
#include "app/tray_window.h"
#include "common/clock.h"
#include "common/version.h"
#include "engine/process_source_win.h"
#include "fake_http_client.h"
#include "fake_notifier.h"
#include "test_tray_window.h"
#include "memory_settings_store.h"
#include "resource.h"
#include "trace_recorder.h"
#include "ui/about_dialog.h"
#include "ui/common_controls.h"
#include "update/http_client_win.h"
#include "update/installer_win.h"

namespace quenmarl {
namespace {

using namespace std::chrono_literals;
using test::Answer;
using test::FakeHttpClient;
using test::FakeNotifier;

constexpr wchar_t kClassName[] = L"QuenmarlUpdateTestTray";
const std::wstring kBetaUrl = L"https://updates.quenmarl.example/versioninfo/quenmarl/beta/";

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// Answers the next message box titled `caption` on `thread` with `button`, keeping its text.
class BoxAnswerer {
public:
    BoxAnswerer(DWORD thread, std::wstring caption, int button)
        : worker_([this, thread, caption = std::move(caption), button] {
              const auto end = std::chrono::steady_clock::now() + 20s;
              while (std::chrono::steady_clock::now() < end) {
                  if (const HWND box = Find(thread, caption)) {
                      wchar_t text[512] = {};
                      GetDlgItemTextW(box, 0xFFFF, text, 512);
                      text_ = text;
                      PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                                   reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
                      answered_ = true;
                      return;
                  }
                  std::this_thread::sleep_for(20ms);
              }
          }) {}
    ~BoxAnswerer() { Join(); }
    bool Answered() const { return answered_; }
    std::wstring Text() {
        Join();
        return text_;
    }

private:
    void Join() {
        if (worker_.joinable()) worker_.join();
    }
    static HWND Find(DWORD thread, const std::wstring& caption) {
        std::pair<const std::wstring*, HWND> search{&caption, nullptr};
        EnumThreadWindows(
            thread,
            [](HWND window, LPARAM param) -> BOOL {
                auto* s = reinterpret_cast<std::pair<const std::wstring*, HWND>*>(param);
                // InternalGetWindowText sends no message: the windows' thread may be waiting for
                // this one to end.
                wchar_t text[256] = {};
                InternalGetWindowText(window, text, 256);
                if (*s->first == text && IsWindowVisible(window) && GetDlgItem(window, 0xFFFF)) {
                    s->second = window;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.second;
    }

    std::wstring text_;
    std::atomic<bool> answered_{false};
    std::thread worker_;
};

// A server whose first request hangs until released, then answers like `inner`.
class HangingClient final : public IHttpClient {
public:
    HangingClient(std::shared_ptr<std::atomic<bool>> release, std::shared_ptr<FakeHttpClient> inner)
        : release_(std::move(release)), inner_(std::move(inner)) {}
    std::unique_ptr<IHttpResponse> Get(std::wstring_view url) override {
        while (!release_->load()) std::this_thread::sleep_for(5ms);
        return inner_->Get(url);
    }

private:
    std::shared_ptr<std::atomic<bool>> release_;
    std::shared_ptr<FakeHttpClient> inner_;
};

class UpdateTrayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TrayWindow::RegisterClass(GetModuleHandleW(nullptr), kClassName); }

    void SetUp() override {
        app_.updateAvailableEvent.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        server_->answers[kBetaUrl] = Answer("0.0.6.0\r\n");
    }
    void TearDown() override {
        release_->store(true);
        tray_.reset();
        PumpUntil([] { return false; }, 50ms);
    }

    // The tray window; the scheduled check of its creation is answered before the test goes on.
    HWND Create(bool hanging = false, std::chrono::milliseconds deadline = kUpdateCheckDeadline) {
        UpdateServices updates;
        updates.makeClient = [this, hanging](unsigned) -> std::unique_ptr<IHttpClient> {
            ++clients_;
            if (hanging) return std::make_unique<HangingClient>(release_, server_);
            return std::make_unique<HangingClient>(std::make_shared<std::atomic<bool>>(true), server_);
        };
        updates.startDownload = [this](HWND) { ++downloads_; };
        updates.deadline = deadline;
        tray_ = test::MakeTestTray(app_, notifier_, std::move(updates));
        const HWND window = tray_->Create(kClassName, L"Quenmarl update test");
        EXPECT_NE(window, nullptr);
        return window;
    }
    bool CheckEnded() {
        return PumpUntil([this] { return !tray_->Updates().Running(); }, 10s);
    }
    bool UpdateKnown() const { return WaitForSingleObject(app_.updateAvailableEvent.get(), 0) == WAIT_OBJECT_0; }

    MemorySettingsStore store_;
    AppSettings settings_;
    AlertHistory history_;
    Application app_{GetModuleHandleW(nullptr), store_, settings_, history_, SystemClock(), WindowsProcessSource()};
    std::shared_ptr<FakeHttpClient> server_ = std::make_shared<FakeHttpClient>();
    std::shared_ptr<std::atomic<bool>> release_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<TrayWindow> tray_;
    FakeNotifier* notifier_ = nullptr;
    int downloads_ = 0;
    std::atomic<int> clients_{0};  // made on the check's worker
};

TEST_F(UpdateTrayTest, ScheduledCheckAtStartOffersTheNewerVersionInABalloon) {
    Create();
    ASSERT_TRUE(PumpUntil([this] { return tray_->Updates().Running(); }));  // the check right after start
    ASSERT_TRUE(CheckEnded());
    ASSERT_TRUE(PumpUntil([this] { return !notifier_->balloons.empty(); }));
    EXPECT_EQ(notifier_->balloons[0].title, L"Quenmarl Update Available");
    EXPECT_EQ(notifier_->balloons[0].text, L"Click here to update to version 0.0.6.0.");
    EXPECT_TRUE(tray_->UpdateBalloonShown());
    EXPECT_TRUE(UpdateKnown());
    EXPECT_EQ(*app_.availableVersion.Get(), L"0.0.6.0");
    EXPECT_EQ(server_->Asked(), std::vector<std::wstring>{kBetaUrl});

    // The stable channel is asked once IncludeBetas is off; an equal version withdraws the offer.
    settings_.includeBetas = false;
    server_->answers[L"https://updates.quenmarl.example/versioninfo/quenmarl/"] = Answer("0.0.5.0");
    SendMessageW(tray_->handle(), UWM_CHECK_FOR_UPDATES, 0, 0);
    ASSERT_TRUE(CheckEnded());
    EXPECT_EQ(server_->Asked().back(), L"https://updates.quenmarl.example/versioninfo/quenmarl/");
    EXPECT_FALSE(UpdateKnown());
    EXPECT_EQ(notifier_->balloons.size(), 1u);
}

TEST_F(UpdateTrayTest, UserCheckAsksAndYesStartsTheDownload) {
    const HWND window = Create();
    ASSERT_TRUE(CheckEnded());
    {
        BoxAnswerer box(GetCurrentThreadId(), L"Quenmarl Update Available", IDYES);
        SendMessageW(window, UWM_CHECK_FOR_UPDATES, 1, 0);
        const HWND progress = tray_->Updates().ProgressDialog();
        ASSERT_NE(progress, nullptr);
        EXPECT_TRUE(IsWindowVisible(progress));
        EXPECT_TRUE(GetWindowLongW(progress, GWL_EXSTYLE) & WS_EX_TOPMOST);
        EXPECT_TRUE(GetWindowLongW(GetDlgItem(progress, IDC_PROGRESS_BAR), GWL_STYLE) & PBS_MARQUEE);
        ASSERT_TRUE(PumpUntil([&] { return box.Answered(); }, 10s));
        EXPECT_EQ(box.Text(), L"Version 0.0.6.0 is available. Update now?");
    }
    ASSERT_TRUE(CheckEnded());
    EXPECT_EQ(tray_->Updates().ProgressDialog(), nullptr);
    EXPECT_EQ(downloads_, 1);
    EXPECT_TRUE(UpdateKnown());
    EXPECT_TRUE(notifier_->balloons.size() <= 1u);  // only the start's scheduled check had a balloon
}

TEST_F(UpdateTrayTest, UserCheckThatFailsSaysWhyAndNoStartsNothing) {
    const HWND window = Create();
    ASSERT_TRUE(CheckEnded());
    server_->answers[kBetaUrl] = Answer("not found").WithStatus(404);
    {
        BoxAnswerer box(GetCurrentThreadId(), L"Quenmarl", IDOK);
        SendMessageW(window, UWM_CHECK_FOR_UPDATES, 1, 0);
        ASSERT_TRUE(PumpUntil([&] { return box.Answered(); }, 10s));
        EXPECT_EQ(box.Text(), L"Could not check for updates.\n\nThe update server answered with HTTP status 404.");
    }
    ASSERT_TRUE(CheckEnded());
    EXPECT_FALSE(UpdateKnown());
    EXPECT_EQ(*app_.availableVersion.Get(), DisplayVersion);

    server_->answers[kBetaUrl] = Answer("0.0.6.0");
    {
        BoxAnswerer box(GetCurrentThreadId(), L"Quenmarl Update Available", IDNO);
        SendMessageW(window, UWM_CHECK_FOR_UPDATES, 1, 0);
        ASSERT_TRUE(PumpUntil([&] { return box.Answered(); }, 10s));
    }
    ASSERT_TRUE(CheckEnded());
    EXPECT_EQ(downloads_, 0);
}

TEST_F(UpdateTrayTest, EscapeClosesTheProgressDialogAsCancelDoes) {
    const HWND window = Create(true);
    ASSERT_TRUE(PumpUntil([this] { return tray_->Updates().Running(); }));
    SendMessageW(window, UWM_CHECK_FOR_UPDATES, 1, 0);
    const HWND progress = tray_->Updates().ProgressDialog();
    ASSERT_NE(progress, nullptr);
    // The key reaches the dialog through the thread's plain message loop, as the program's does.
    PostMessageW(GetDlgItem(progress, IDCANCEL), WM_KEYDOWN, VK_ESCAPE, 1);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(progress); }));
    EXPECT_EQ(tray_->Updates().ProgressDialog(), nullptr);
    EXPECT_TRUE(tray_->Updates().Running());
}

TEST_F(UpdateTrayTest, ACheckPastItsDeadlineFailsOnTimeAndItsLateAnswerIsIgnored) {
    const HWND window = Create(true, 700ms);
    ASSERT_TRUE(PumpUntil([this] { return tray_->Updates().Running(); }));
    // A second scheduled request while the check runs starts no second one; a user's request makes
    // the running check the user's, with its progress dialog, which Cancel closes alone.
    SendMessageW(window, UWM_CHECK_FOR_UPDATES, 0, 0);
    SendMessageW(window, UWM_CHECK_FOR_UPDATES, 1, 0);
    EXPECT_TRUE(tray_->Updates().Interactive());
    const HWND progress = tray_->Updates().ProgressDialog();
    ASSERT_NE(progress, nullptr);
    SendMessageW(progress, WM_COMMAND, IDCANCEL, 0);
    EXPECT_FALSE(IsWindow(progress));
    EXPECT_EQ(tray_->Updates().ProgressDialog(), nullptr);
    EXPECT_TRUE(tray_->Updates().Running());

    // Cancelled, the failed check ends at its deadline without a word: a box would hold this loop in
    // its own until it was answered, and nobody answers one here.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(PumpUntil([this] { return !tray_->Updates().Running(); }, 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    ASSERT_TRUE(CheckEnded());

    // The server answers at last, with a newer version: nobody listens any more.
    release_->store(true);
    ASSERT_TRUE(PumpUntil([this] { return server_->Asked().size() == 1; }));
    PumpUntil([] { return false; }, 1200ms);
    EXPECT_EQ(*app_.availableVersion.Get(), DisplayVersion);
    EXPECT_FALSE(UpdateKnown());
    EXPECT_TRUE(notifier_->balloons.empty());
    EXPECT_FALSE(tray_->Updates().Running());
}

TEST_F(UpdateTrayTest, AUserCheckPastItsDeadlineSaysSo) {
    const HWND window = Create(true, 700ms);
    ASSERT_TRUE(PumpUntil([this] { return tray_->Updates().Running(); }));
    BoxAnswerer box(GetCurrentThreadId(), L"Quenmarl", IDOK);
    SendMessageW(window, UWM_CHECK_FOR_UPDATES, 1, 0);
    ASSERT_TRUE(PumpUntil([&] { return box.Answered(); }, 10s));
    EXPECT_EQ(box.Text(), L"Could not check for updates.\n\nThe update server did not answer within 1 seconds.");
    release_->store(true);
    ASSERT_TRUE(CheckEnded());
}

// A disabled check is answered on the spot: no worker runs and no HTTP client is made.
TEST_F(UpdateTrayTest, DisabledChecksAskNothingAndKeepTheLastVersion) {
    store_.PutNumber(L"UpdateChecksDisabled", 1);
    app_.availableVersion.Set(L"0.0.0.0");
    test::TraceRecorder traces;
    Create();
    ASSERT_TRUE(PumpUntil([&] { return traces.Has(L"Update check finished. Handling results."); }));
    EXPECT_FALSE(tray_->Updates().Running());
    EXPECT_EQ(clients_, 0);
    EXPECT_TRUE(server_->Asked().empty());
    EXPECT_EQ(*app_.availableVersion.Get(), L"0.0.0.0");
    EXPECT_TRUE(notifier_->balloons.empty());
}

TEST(UpdateAboutTest, TitleFontIsMadeOnceAndTheVersionLineIsFilled) {
    HFONT first = nullptr;
    EnsureCommonControls();  // as ShowAboutDialog does
    for (int opening = 0; opening < 2; ++opening) {
        const HWND about = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ABOUT), nullptr,
                                              AboutDialogProc, 0);
        ASSERT_NE(about, nullptr);
        wchar_t version[64] = {};
        GetDlgItemTextW(about, IDC_ABOUT_VERSION, version, 64);
        EXPECT_STREQ(version, L"Version 0.0.5.0 BETA");
        const auto font = reinterpret_cast<HFONT>(SendDlgItemMessageW(about, IDC_ABOUT_TITLE, WM_GETFONT, 0, 0));
        EXPECT_EQ(font, AboutTitleFont());
        if (opening == 0) first = font;
        EXPECT_EQ(font, first);  // the second opening makes no new font
        LOGFONTW title{}, body{};
        GetObjectW(font, sizeof(title), &title);
        GetObjectW(reinterpret_cast<HFONT>(SendDlgItemMessageW(about, IDC_ABOUT_VERSION, WM_GETFONT, 0, 0)), sizeof(body), &body);
        EXPECT_EQ(title.lfWeight, FW_BOLD);
        EXPECT_EQ(title.lfHeight, body.lfHeight * 3 / 2);
        EXPECT_NE(SendDlgItemMessageW(about, IDC_ABOUT_ICON, STM_GETICON, 0, 0), 0);
        DestroyWindow(about);
    }
}

// wininet.dll is loaded by a client's first request, kept for its next ones, and freed with the
// client: the checks are hours apart.
TEST(UpdateHttpClientTest, WinInetIsLoadedForRequestsAndFreedWithTheClient) {
    ASSERT_EQ(GetModuleHandleW(L"wininet.dll"), nullptr);
    for (int round = 0; round < 2; ++round) {
        std::unique_ptr<IHttpClient> client = CreateWinInetClient(2000);
        EXPECT_EQ(GetModuleHandleW(L"wininet.dll"), nullptr) << "loaded before any request";
        // Nothing listens on port 1 of the loopback address: the connection is refused at once.
        EXPECT_EQ(client->Get(L"https://127.0.0.1:1/versioninfo/"), nullptr);
        EXPECT_EQ(client->LastFailure(), RequestFailure::Unreachable);
        EXPECT_NE(GetModuleHandleW(L"wininet.dll"), nullptr);
        EXPECT_EQ(client->Get(L"http://127.0.0.1:1/versioninfo/"), nullptr);
        EXPECT_EQ(client->LastFailure(), RequestFailure::NotHttps);
        client.reset();
        EXPECT_EQ(GetModuleHandleW(L"wininet.dll"), nullptr) << "kept after the client in round " << round;
    }
}

// The installer's file in a folder of the test's own.
class UpdateInstallerFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = std::filesystem::temp_directory_path() / (L"quenmarl-installer-test-" + std::to_wstring(GetCurrentProcessId()));
        std::filesystem::remove_all(base_);
        std::filesystem::create_directories(base_);
        paths_ = InstallerPathsIn(base_.wstring() + L"\\");
    }
    void TearDown() override { std::filesystem::remove_all(base_); }

    std::filesystem::path base_;
    InstallerPaths paths_;
    MemorySettingsStore store_;
};

TEST_F(UpdateInstallerFileTest, AnUnsignedInstallerIsRefusedAndDeleted) {
    // This test program itself carries no signature.
    wchar_t own[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::ifstream in(own, std::ios::binary);
    const std::vector<std::uint8_t> unsigned_((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(unsigned_.size(), 1000u);

    test::TraceRecorder traces;
    EXPECT_FALSE(LaunchInstaller(unsigned_, paths_, store_));
    EXPECT_FALSE(std::filesystem::exists(paths_.file));
    EXPECT_TRUE(std::filesystem::is_directory(paths_.folder));
    EXPECT_EQ(traces.Count(L"WinVerifyTrust failed with 0x800B0100 for "), 1u);
    EXPECT_EQ(traces.Count(L"ERROR: digital signature verification failed for "), 1u);
    EXPECT_FALSE(store_.Has(L"UpdateFinished"));

    // A file in the place of the folder is not used as one.
    std::filesystem::remove_all(paths_.folder);
    std::ofstream(std::filesystem::path(paths_.folder)) << "x";
    EXPECT_FALSE(LaunchInstaller(unsigned_, paths_, store_));
    EXPECT_EQ(traces.Count(L"DownloadAndLaunchInstaller - "), 1u);
}

TEST_F(UpdateInstallerFileTest, TheCheckedFileIsHeldAgainstWritersAndDeleters) {
    std::filesystem::create_directories(paths_.folder);
    std::ofstream(std::filesystem::path(paths_.file), std::ios::binary) << "MZ not really a program";
    UniqueFileHandle held(CreateFileW(paths_.file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    EXPECT_NE(VerifyFileSignature(held.get(), paths_.file), 0);
    // While held as the launch holds it, the file can be read but not written, renamed or deleted.
    UniqueFileHandle writer(CreateFileW(paths_.file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(writer);
    EXPECT_FALSE(DeleteFileW(paths_.file.c_str()));
    EXPECT_FALSE(MoveFileW(paths_.file.c_str(), (paths_.file + L".old").c_str()));
    UniqueFileHandle reader(CreateFileW(paths_.file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(reader);
}

}  // namespace
}  // namespace quenmarl
