// The tray window driven in-process with its messages: active alerts and the tip, alerts and their
// balloons and dumps, the paused state, the taskbar's return, the post-update balloon, the menu states, the main window's thread and the exit
// sequence.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "alerts/alert_log.h"
#include "app/application.h"
#include "app/messages.h"
#include "app/program.h"
#include "app/tray_window.h"
#include "common/clock.h"
#include "common/known_folders.h"
#include "engine/process_source_win.h"
#include "fake_http_client.h"
#include "fake_notifier.h"
#include "fake_policy_files.h"
#include "test_tray_window.h"
#include "memory_settings_store.h"
#include "resource.h"
#include "ui/main_window.h"

namespace quenmarl {
namespace {

using test::FakeNotifier;

constexpr wchar_t kClassName[] = L"QuenmarlTrayWindowTest";

// Dispatches this thread's messages for a while; true when the quit message came (with code 0).
bool Pump(std::chrono::milliseconds duration = std::chrono::milliseconds(50)) {
    const auto end = std::chrono::steady_clock::now() + duration;
    bool quit = false;
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit = message.wParam == 0;
                continue;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(5);
    } while (std::chrono::steady_clock::now() < end);
    return quit;
}

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Pump(std::chrono::milliseconds(20));
    }
    return true;
}

ActiveAlertList ActiveList(std::size_t count) {
    ActiveAlertList list(count);
    for (std::size_t i = 0; i < count; ++i) {
        list[i].pid = static_cast<std::uint32_t>(200 + i);
        list[i].ruleId = 1;
        list[i].processName = L"chrome.exe";
    }
    return list;
}

class TrayWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TrayWindow::RegisterClass(GetModuleHandleW(nullptr), kClassName); }

    void SetUp() override {
        // One folder per test process: CTest runs tests in parallel.
        folder_ = std::filesystem::temp_directory_path() /
                  (L"quenmarl-tray-window-test-" + std::to_wstring(GetCurrentProcessId()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        SetRoamingAppDataFolderForTesting(folder_);
    }

    void TearDown() override {
        tray_.reset();  // destroys a window still open, which runs the exit sequence
        Pump();
        ResetRoamingAppDataFolderForTesting();
        std::filesystem::remove_all(folder_);
    }

    // The tray window object, with a notification area that records what it is asked to show and
    // an update server that never answers (the first check runs at creation).
    TrayWindow& MakeTray() {
        UpdateServices updates;
        updates.makeClient = [](unsigned) { return std::make_unique<test::FakeHttpClient>(); };
        updates.startDownload = [this](HWND) { ++downloadsStarted_; };
        tray_ = test::MakeTestTray(app_, notifier_, std::move(updates), dumps_);
        return *tray_;
    }

    HWND Create() {
        const HWND window = MakeTray().Create(kClassName, L"Quenmarl test");
        EXPECT_NE(window, nullptr);
        return window;
    }

    std::filesystem::path folder_;
    MemorySettingsStore store_;
    AppSettings settings_;
    AlertHistory history_;
    Application app_{GetModuleHandleW(nullptr), store_, settings_, history_, SystemClock(), WindowsProcessSource()};
    std::unique_ptr<TrayWindow> tray_;
    FakeNotifier* notifier_ = nullptr;
    int downloadsStarted_ = 0;
    std::shared_ptr<test::FakeDumpFolderState> dumps_ = std::make_shared<test::FakeDumpFolderState>();
};

TEST_F(TrayWindowTest, ActiveAlertListsReplaceTheSharedListAndRefreshTheTip) {
    const HWND window = Create();
    SendMessageW(window, UWM_ADD_ICON, 0, 0);
    ASSERT_EQ(notifier_->adds.size(), 1u);
    EXPECT_EQ(notifier_->adds[0].tip, L"Quenmarl 0.0.5.0 BETA");
    EXPECT_EQ(tray_->ShownActiveAlertCount(), 0u);

    app_.sink.OnActiveAlertsChanged(ActiveList(3));  // posted by the engine's sink, as on the monitor thread
    Pump();
    EXPECT_EQ(app_.activeAlerts.Count(), 3u);
    EXPECT_TRUE(app_.activeAlerts.TakeChanged());
    EXPECT_EQ(tray_->ShownActiveAlertCount(), 3u);
    ASSERT_EQ(notifier_->tips.size(), 1u);
    EXPECT_EQ(notifier_->tips[0].tip, L"Quenmarl - 3 active alert(s)");
    EXPECT_EQ(notifier_->tips[0].icon, TrayIcon::Alert);

    app_.sink.OnActiveAlertsChanged({});
    Pump();
    EXPECT_EQ(app_.activeAlerts.Count(), 0u);
    EXPECT_EQ(notifier_->tips.back().tip, L"Quenmarl 0.0.5.0 BETA");
    EXPECT_EQ(notifier_->tips.back().icon, TrayIcon::Normal);
}

TEST_F(TrayWindowTest, AlertsEnterTheHistoryAndAnEmptyOneIsIgnored) {
    const HWND window = Create();
    SendMessageW(window, UWM_ALERT, 0, 0);
    EXPECT_EQ(history_.Size(), 0u);

    ThresholdRule rule;
    rule.id = 1;
    rule.alertActions = kAlertBalloon;
    app_.rules.Append(rule);
    AlertRecord alert;
    alert.pid = 4242;
    alert.processName = L"chrome.exe";
    alert.ruleId = 1;
    alert.violation = L"Handles: 5200 > 5000";
    app_.sink.OnAlert(alert);
    Pump();
    EXPECT_EQ(history_.Size(), 1u);
    // The system started long before the throttle period; with no active-alert message after it,
    // the balloon waits a moment for further alerts of the same poll.
    ASSERT_TRUE(WaitFor([&] { return !notifier_->balloons.empty(); }));
    ASSERT_EQ(notifier_->balloons.size(), 1u);
    EXPECT_EQ(notifier_->balloons[0].title, L"Quenmarl Alert: chrome.exe (PID 4242)");
}

TEST_F(TrayWindowTest, ADumpsOutcomeReachesItsAlertInTheHistoryAndTheExitWaitsForARunningDump) {
    Create();
    ThresholdRule rule;
    rule.id = 1;
    rule.alertActions = kAlertDump;
    app_.rules.Append(rule);
    AlertRecord alert;
    alert.time = LocalDateTime{2026, 1, 1, 5, 14, 3, 9, 0};
    alert.pid = 4242;
    alert.processName = L"chrome.exe";
    alert.ruleId = 1;
    alert.violation = L"Handles: 5200 > 5000";

    dumps_->Hold();
    app_.sink.OnAlert(alert);
    ASSERT_TRUE(WaitFor([&] { return history_.Size() == 1; }));
    ASSERT_TRUE(history_.Snapshot()[0].evidence);
    EXPECT_EQ(history_.Snapshot()[0].evidence->dump, AlertEvidence::Dump::Pending);
    history_.TakeNewestIfChanged(20);
    dumps_->Release();
    ASSERT_TRUE(WaitFor([&] { return history_.Snapshot()[0].evidence->dump != AlertEvidence::Dump::Pending; }));
    const AlertEvidence done = *history_.Snapshot()[0].evidence;
    EXPECT_EQ(done.dump, AlertEvidence::Dump::Written);
    EXPECT_EQ(done.dumpPath, L"D:\\Dumps\\chrome.exe_4242_20260105-140309.dmp");
    EXPECT_TRUE(history_.TakeNewestIfChanged(20).has_value());  // the alert lists refill

    // The exit sequence waits for a dump being written (here it ends after a moment) and takes no
    // outcome any more.
    dumps_->Hold();
    alert.pid = 4243;
    app_.sink.OnAlert(alert);
    ASSERT_TRUE(WaitFor([&] { return dumps_->WaitUntilRunning(std::chrono::milliseconds(0)); }));
    std::thread release([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        dumps_->Release();
    });
    const auto start = std::chrono::steady_clock::now();
    SendMessageW(tray_->handle(), UWM_TERMINATE, 0, 0);
    const auto took = std::chrono::steady_clock::now() - start;
    release.join();
    EXPECT_GE(took, std::chrono::milliseconds(250));
    EXPECT_LT(took, TrayWindow::kDumpExitWait);
    EXPECT_EQ(dumps_->Writes().size(), 2u);
    EXPECT_TRUE(Pump());
    EXPECT_EQ(history_.Snapshot()[1].evidence->dump, AlertEvidence::Dump::Pending);
}

TEST_F(TrayWindowTest, OnePollsAlertsShareABalloonAndLinesLeftByTheThrottleShowWhenItEnds) {
    const HWND window = Create();
    SendMessageW(window, UWM_ADD_ICON, 0, 0);
    ThresholdRule rule;
    rule.id = 1;
    rule.alertActions = kAlertBalloon;
    app_.rules.Append(rule);
    settings_.notificationThrottleSec = 1;
    const auto alert = [](std::uint32_t pid) {
        AlertRecord record;
        record.pid = pid;
        record.processName = L"p.exe";
        record.ruleId = 1;
        record.violation = L"Threads: 9 > 3";
        return record;
    };

    // A poll as the engine posts it: its alerts, then the changed active set.
    for (std::uint32_t pid : {1u, 2u, 3u}) app_.sink.OnAlert(alert(pid));
    app_.sink.OnActiveAlertsChanged(ActiveList(3));
    Pump();
    ASSERT_EQ(notifier_->balloons.size(), 1u);
    EXPECT_EQ(notifier_->balloons[0].title, L"Quenmarl: 3 Alerts");
    EXPECT_EQ(notifier_->balloons[0].text,
              L"p.exe (PID 1): Threads: 9 > 3\np.exe (PID 2): Threads: 9 > 3\np.exe (PID 3): Threads: 9 > 3");

    // Within the throttle period: the lines wait, and are shown when it ends without a further alert.
    app_.sink.OnAlert(alert(4));
    app_.sink.OnAlert(alert(5));
    app_.sink.OnActiveAlertsChanged(ActiveList(2));
    Pump();
    EXPECT_EQ(notifier_->balloons.size(), 1u);
    EXPECT_EQ(tray_->Alerts()->Pending().Count(), 2u);
    ASSERT_TRUE(WaitFor([&] { return notifier_->balloons.size() == 2; }));
    EXPECT_EQ(notifier_->balloons[1].title, L"Quenmarl: 2 Alerts");
    EXPECT_TRUE(tray_->Alerts()->Pending().Empty());
    Pump(std::chrono::milliseconds(1200));
    EXPECT_EQ(notifier_->balloons.size(), 2u);  // nothing pending: the timer stopped
}

TEST_F(TrayWindowTest, PauseAndResumeShowInTheTipAtOnceAndRefreshTheMainWindow) {
    app_.engine.SetSink(&app_.sink);
    app_.engine.Pause();  // a start with monitoring paused
    const HWND window = Create();
    SendMessageW(window, UWM_ADD_ICON, 0, 0);
    ASSERT_EQ(notifier_->adds.size(), 1u);
    EXPECT_EQ(notifier_->adds[0].tip, L"Quenmarl - monitoring paused");
    EXPECT_EQ(notifier_->adds[0].icon, TrayIcon::Paused);
    EXPECT_TRUE(tray_->ShownPaused());

    // An open main window is told at once; a window of this thread stands in for it.
    const HWND mainWindow = CreateWindowExW(0, L"STATIC", L"main window stand-in", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                            nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(mainWindow, nullptr);
    MainWindowHandle().store(mainWindow);
    const auto refreshPosted = [mainWindow] {
        MSG message;
        const bool posted = PeekMessageW(&message, mainWindow, WM_TIMER, WM_TIMER, PM_REMOVE) &&
                            message.wParam == IDT_MAIN_REFRESH;
        while (PeekMessageW(&message, mainWindow, 0, 0, PM_REMOVE)) {
        }
        return posted;
    };
    // The sink's message, dispatched alone so that the main window's is still in its queue.
    const auto deliverPausedChange = [window] {
        MSG message;
        if (!PeekMessageW(&message, window, UWM_PAUSED_CHANGED, UWM_PAUSED_CHANGED, PM_REMOVE)) return false;
        DispatchMessageW(&message);
        return true;
    };

    app_.engine.Resume();
    ASSERT_TRUE(deliverPausedChange());
    EXPECT_EQ(notifier_->tips.back().tip, L"Quenmarl 0.0.5.0 BETA");
    EXPECT_EQ(notifier_->tips.back().icon, TrayIcon::Normal);
    EXPECT_TRUE(refreshPosted());

    app_.engine.Pause();
    ASSERT_TRUE(deliverPausedChange());
    EXPECT_EQ(notifier_->tips.back().tip, L"Quenmarl - monitoring paused");
    EXPECT_EQ(notifier_->tips.back().icon, TrayIcon::Paused);
    EXPECT_TRUE(refreshPosted());

    // Another program's post of the number changes nothing: the flag decides.
    const std::size_t tips = notifier_->tips.size();
    SendMessageW(window, UWM_PAUSED_CHANGED, 0, 0);
    EXPECT_EQ(notifier_->tips.size(), tips);
    MainWindowHandle().store(nullptr);
    DestroyWindow(mainWindow);
    app_.engine.SetSink(nullptr);
}

TEST_F(TrayWindowTest, PayloadsTheSinkDidNotPostAreNeitherUsedNorFreed) {
    const HWND window = Create();
    // What another program could post: an address that means nothing here, or one of our own
    // objects under the wrong message.
    PostMessageW(window, UWM_ALERT, 0, 0x12345678);
    PostMessageW(window, UWM_ACTIVE_ALERTS, 0, 0x12345678);
    PostMessageW(window, UWM_DUMP_FINISHED, 0, 0x12345678);
    ActiveAlertList notPosted = ActiveList(2);
    SendMessageW(window, UWM_ACTIVE_ALERTS, 0, reinterpret_cast<LPARAM>(&notPosted));
    Pump();
    EXPECT_EQ(history_.Size(), 0u);
    EXPECT_EQ(app_.activeAlerts.Count(), 0u);
    EXPECT_EQ(notPosted.size(), 2u);
    EXPECT_TRUE(IsWindow(window));
}

TEST_F(TrayWindowTest, TaskbarRestartAddsTheIconAgain) {
    const HWND window = Create();
    SendMessageW(window, UWM_ADD_ICON, 0, 0);
    SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    Pump();
    EXPECT_EQ(notifier_->adds.size(), 2u);
}

TEST_F(TrayWindowTest, FailedIconAddIsRetried) {
    const HWND window = Create();
    notifier_->acceptAdds = false;
    SendMessageW(window, UWM_ADD_ICON, 0, 0);
    EXPECT_EQ(tray_->IconAddRetries(), 1u);
    ASSERT_TRUE(WaitFor([&] { return notifier_->adds.size() >= 3; }));  // two retries, 250 ms apart
    notifier_->acceptAdds = true;
    ASSERT_TRUE(WaitFor([&] { return tray_->IconAddRetries() == 0; }));
    const std::size_t adds = notifier_->adds.size();
    Pump(std::chrono::milliseconds(600));
    EXPECT_EQ(notifier_->adds.size(), adds);  // the retry timer stopped with the success
}

TEST_F(TrayWindowTest, FinishedUpdateIsAnnouncedOnceAndOnlyAnAlertBalloonClickOpensTheMainWindow) {
    store_.PutNumber(L"UpdateFinished", 1);
    const HWND window = Create();
    Pump();
    EXPECT_EQ(store_.Get(L"UpdateFinished")->data, (std::vector<std::uint8_t>{0, 0, 0, 0}));
    ASSERT_EQ(notifier_->balloons.size(), 1u);
    EXPECT_EQ(notifier_->balloons[0].title, L"Quenmarl Updated");
    EXPECT_EQ(notifier_->balloons[0].text, L"Newly installed version is 0.0.5.0 BETA.");
    EXPECT_TRUE(tray_->PostUpdateBalloonShown());

    SendMessageW(window, UWM_TRAY_CALLBACK, 0, NIN_BALLOONUSERCLICK);
    EXPECT_FALSE(tray_->PostUpdateBalloonShown());
    Pump(std::chrono::milliseconds(200));
    EXPECT_EQ(MainWindowHandle().load(), nullptr);  // no main window for this balloon

    SendMessageW(window, UWM_TRAY_CALLBACK, 0, NIN_BALLOONUSERCLICK);  // now an alert balloon's click
    ASSERT_TRUE(WaitFor([] { return MainWindowHandle().load() != nullptr; }));
    PostMessageW(MainWindowHandle().load(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitFor([] { return MainWindowHandle().load() == nullptr; }));
}

TEST_F(TrayWindowTest, BalloonEventsClearTheBalloonFlagsAndOtherEventsDoNothing) {
    const HWND window = Create();
    app_.availableVersion.Set(L"0.0.6.0");
    const auto showBoth = [&] {
        SendMessageW(window, UWM_SHOW_UPDATE_AVAILABLE_NOTIFICATION, 0, 0);
        SendMessageW(window, UWM_SHOW_POST_UPDATE_NOTIFICATION, 0, 0);
        ASSERT_TRUE(tray_->UpdateBalloonShown());
        ASSERT_TRUE(tray_->PostUpdateBalloonShown());
    };
    showBoth();
    ASSERT_GE(notifier_->balloons.size(), 2u);
    EXPECT_EQ(notifier_->balloons[0].title, L"Quenmarl Update Available");
    EXPECT_EQ(notifier_->balloons[0].text, L"Click here to update to version 0.0.6.0.");

    // Neither a double click, a mouse move nor an unknown event touches the balloons or opens a window.
    for (const LPARAM event : {LPARAM{WM_LBUTTONDBLCLK}, LPARAM{WM_MOUSEMOVE}, LPARAM{WM_LBUTTONDOWN}, LPARAM{0}}) {
        SendMessageW(window, UWM_TRAY_CALLBACK, 0, event);
    }
    EXPECT_TRUE(tray_->UpdateBalloonShown());
    EXPECT_TRUE(tray_->PostUpdateBalloonShown());

    for (const LPARAM event : {LPARAM{NIN_BALLOONHIDE}, LPARAM{NIN_BALLOONTIMEOUT}}) {
        SCOPED_TRACE(event);
        showBoth();
        SendMessageW(window, UWM_TRAY_CALLBACK, 0, event);
        EXPECT_FALSE(tray_->UpdateBalloonShown());
        EXPECT_FALSE(tray_->PostUpdateBalloonShown());
    }

    // A click on the balloon offering the update clears only its own flag and starts the download
    // without asking; it opens no window.
    showBoth();
    SendMessageW(window, UWM_TRAY_CALLBACK, 0, NIN_BALLOONUSERCLICK);
    EXPECT_FALSE(tray_->UpdateBalloonShown());
    EXPECT_TRUE(tray_->PostUpdateBalloonShown());
    EXPECT_EQ(downloadsStarted_, 1);
    Pump(std::chrono::milliseconds(300));
    EXPECT_EQ(MainWindowHandle().load(), nullptr);
}

TEST_F(TrayWindowTest, AnEmptyActiveAlertListMessageKeepsTheListAndTheTip) {
    const HWND window = Create();
    SendMessageW(window, UWM_ADD_ICON, 0, 0);
    app_.sink.OnActiveAlertsChanged(ActiveList(2));
    Pump();
    ASSERT_EQ(app_.activeAlerts.Count(), 2u);
    ASSERT_TRUE(app_.activeAlerts.TakeChanged());
    const std::size_t tips = notifier_->tips.size();

    SendMessageW(window, UWM_ACTIVE_ALERTS, 0, 0);
    EXPECT_EQ(app_.activeAlerts.Count(), 2u);
    EXPECT_FALSE(app_.activeAlerts.TakeChanged());
    EXPECT_EQ(notifier_->tips.size(), tips);
    EXPECT_EQ(tray_->ShownActiveAlertCount(), 2u);
}

TEST_F(TrayWindowTest, MenuGreysPauseWhilePausedAndResumeOtherwise) {
    EXPECT_EQ(TrayMenuStateFor(false), (TrayMenuState{true, false}));
    EXPECT_EQ(TrayMenuStateFor(true), (TrayMenuState{false, true}));

    Create();
    const HMENU menu = tray_->Menu();
    ASSERT_NE(menu, nullptr);
    ApplyTrayMenuState(menu, TrayMenuStateFor(true));
    EXPECT_TRUE(GetMenuState(menu, IDM_TRAY_PAUSE, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_FALSE(GetMenuState(menu, IDM_TRAY_RESUME, MF_BYCOMMAND) & MF_GRAYED);
    ApplyTrayMenuState(menu, TrayMenuStateFor(false));
    EXPECT_FALSE(GetMenuState(menu, IDM_TRAY_PAUSE, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_TRUE(GetMenuState(menu, IDM_TRAY_RESUME, MF_BYCOMMAND) & MF_GRAYED);
}

TEST_F(TrayWindowTest, OpenShowsOneMainWindowOnItsOwnThread) {
    const HWND window = Create();
    SendMessageW(window, UWM_TRAY_CALLBACK, 0, WM_LBUTTONUP);
    SendMessageW(window, UWM_TRAY_CALLBACK, 0, WM_LBUTTONUP);  // at once: the window is still being made
    ASSERT_TRUE(WaitFor([] { return MainWindowHandle().load() != nullptr; }));
    const HWND main = MainWindowHandle().load();
    EXPECT_NE(GetWindowThreadProcessId(main, nullptr), GetCurrentThreadId());
    SendMessageW(window, UWM_TRAY_CALLBACK, 0, WM_LBUTTONUP);  // brings the open one forward
    Pump(std::chrono::milliseconds(300));

    EXPECT_EQ(MainWindowHandle().load(), main);
    int total = 0;
    EnumWindows(
        [](HWND w, LPARAM count) {
            wchar_t text[64] = {};
            GetWindowTextW(w, text, 64);
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);  // other test processes open main windows too
            if (pid == GetCurrentProcessId() && std::wstring(text) == L"Quenmarl - Process Resource Monitor")
                ++*reinterpret_cast<int*>(count);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&total));
    EXPECT_EQ(total, 1);

    PostMessageW(main, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(WaitFor([] { return MainWindowHandle().load() == nullptr; }));
    EXPECT_TRUE(WaitFor([main] { return !IsWindow(main); }));
}

TEST_F(TrayWindowTest, StartSequenceLoadsTheAlertHistoryFromTheAlertLog) {
    const std::wstring logPath = (folder_ / L"alerts.log").wstring();
    AlertRecord first;
    first.time = LocalDateTime{2025, 3, 0, 14, 9, 26, 53, 0};
    first.pid = 4242;
    first.processName = L"chrome.exe";
    first.violation = L"Handles: 5200 > 5000";
    AlertRecord second = first;
    second.time.second = 54;
    second.pid = 77;
    second.processName = L"explorer.exe";
    second.violation = L"Threads: 120 > 100";
    ASSERT_TRUE(AppendAlertLogLine(logPath, first));
    ASSERT_TRUE(AppendAlertLogLine(logPath, second));
    store_.PutString(L"LogFilePath", logPath);
    app_.startHidden = true;

    // A title of this test process's own: another process running these tests must not be taken
    // for a running instance.
    const std::wstring title = L"Quenmarl start " + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(StartSequence(app_, MakeTray(), kClassName, title));
    ASSERT_NE(tray_->handle(), nullptr);
    EXPECT_EQ(notifier_->adds.size(), 1u);  // the icon is added by the start itself

    const std::vector<AlertRecord> loaded = history_.Snapshot();
    ASSERT_EQ(loaded.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const AlertRecord& expected = i == 0 ? first : second;
        EXPECT_EQ(loaded[i].time, expected.time);
        EXPECT_EQ(loaded[i].pid, expected.pid);
        EXPECT_EQ(loaded[i].processName, expected.processName);
        EXPECT_EQ(loaded[i].violation, expected.violation);
    }
    // The lists that show the history refill at their next refresh.
    const auto shown = history_.TakeNewestIfChanged(10);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->size(), 2u);
    EXPECT_NE(store_.Get(L"LastRunVersion"), nullptr);  // the start ran to its end
}

TEST_F(TrayWindowTest, TerminateRunsTheExitSequence) {
    const HWND window = Create();
    SendMessageW(window, UWM_ADD_ICON, 0, 0);
    app_.engine.pollIntervalMs = 5000;
    ThresholdRule rule;
    rule.processPattern = L"notepad.exe";
    app_.rules.Append(rule);

    SendMessageW(window, UWM_TERMINATE, 0, 0);  // returns once the sequence ran
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(notifier_->deletes, 1);
    EXPECT_EQ(store_.Get(L"PollIntervalSec")->data, (std::vector<std::uint8_t>{5, 0, 0, 0}));
    EXPECT_TRUE(std::filesystem::exists(folder_ / L"Quenmarl" / L"rules.json"));
    EXPECT_EQ(TrayWindowHandle().load(), nullptr);
    EXPECT_TRUE(Pump());  // the quit message, code 0
}

}  // namespace
}  // namespace quenmarl

namespace quenmarl {
namespace {

// The policy rules file on a share that does not answer until the test lets it.
class HeldPolicyFiles final : public IPolicyFileReader {
public:
    HeldPolicyFiles() : answer_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    std::optional<FileStamp> Stamp(const std::wstring& path) override {
        ++asked;
        WaitForSingleObject(answer_.get(), 20000);
        return files.Stamp(path);
    }
    PolicyFileContent Read(const std::wstring& path, std::uint64_t maxBytes) override { return files.Read(path, maxBytes); }
    void Answer() { SetEvent(answer_.get()); }

    test::FakePolicyFiles files;
    std::atomic<int> asked{0};

private:
    UniqueKernelHandle answer_;
};

TEST_F(TrayWindowTest, PolicyChecksRunBesideTheWindowOneAtATime) {
    const std::wstring path = L"\\\\server\\share\\rules.json";
    MemorySettingsStore machine;
    machine.PutString(kPolicyRulesFile, path);
    HeldPolicyFiles share;
    share.files.Put(path, test::RulesDocument({"policy.exe"}));
    app_.policy.SetSources(&machine, &share);
    const HWND window = Create();

    // The minute's check waits for the share on a thread of its own: the window goes on answering.
    const auto started = std::chrono::steady_clock::now();
    SendMessageW(window, WM_TIMER, IDT_POLICY_CHECK, 0);
    ASSERT_TRUE(WaitFor([&] { return share.asked.load() == 1; }));
    SendMessageW(window, WM_TIMER, IDT_POLICY_CHECK, 0);  // the next minute: none while one runs
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    Pump(std::chrono::milliseconds(200));
    EXPECT_EQ(share.asked.load(), 1);
    EXPECT_TRUE(app_.rules.PolicyRules()->empty());

    share.Answer();
    EXPECT_TRUE(WaitFor([&] { return app_.rules.PolicyRules()->size() == 1; }));
    SendMessageW(window, WM_TIMER, IDT_POLICY_CHECK, 0);  // one at a time, not one ever
    EXPECT_TRUE(WaitFor([&] { return share.asked.load() == 2; }));
    EXPECT_TRUE(WaitFor([&] { return app_.policy.Check(); }));  // true once the worker's check has ended
    app_.policy.SetSources(nullptr, nullptr);
}

}  // namespace
}  // namespace quenmarl
