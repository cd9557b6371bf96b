/*
 * Runs one update check at a time on a worker and turns its result into a message box, a balloon
 * or a question. Start launches the worker and a poll timer; Poll, driven by that timer, hands
 * either the finished result or a made-up timed-out one to Present, which ends the check and shows
 * the answer. A check disabled by its settings goes from Start straight to Present. The check's
 * state has no lock because it belongs to the main thread. A download runs on a thread of its own,
 * guarded by an atomic flag, and ends the program by posting to the tray window.
 */
#include "app/update_ui.h"

#include <atomic>

#include "app/application.h"
#include "app/message_box.h"
#include "app/messages.h"
#include "app/tray_window.h"
#include "common/format.h"
#include "common/string_resources.h"
#include "common/trace.h"
#include "common/version.h"
#include "resource.h"
#include "ui/main_window.h"
#include "ui/update_progress_dialog.h"
#include "update/http_client_win.h"
#include "update/installer_win.h"

namespace quenmarl {
namespace {

constexpr UINT kNoUpdatesStyle = MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND;      // 0x10040
constexpr UINT kUpdateQuestionStyle = MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND;  // 0x10024
constexpr UINT kUpdateErrorStyle = MB_OK | MB_ICONERROR | MB_SETFOREGROUND;           // 0x10010
constexpr UINT kCheckFailedStyle = MB_OK | MB_ICONWARNING | MB_SETFOREGROUND;
// Pins the combined values: for the question, 0x4 (yes/no) + 0x20 (question icon) + 0x10000
// (foreground) = 0x10024.
static_assert(kNoUpdatesStyle == 0x10040 && kUpdateQuestionStyle == 0x10024 && kUpdateErrorStyle == 0x10010);

// The main window's link shows the running version with "Check for updates". It lives on the main
// window's thread, so the text is sent with a bound on the wait.
void ShowRunningVersionInMainWindow() {
    const HWND mainWindow = MainWindowHandle().load();
    const HWND link = mainWindow ? GetDlgItem(mainWindow, IDC_VERSION_LINK) : nullptr;
    if (!link) return;
    const std::wstring text = Format(FormatString::Trusted(LoadStringResource(IDS_LINK_CHECK_FOR_UPDATES)), DisplayVersion);
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(link, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 2000, &ignored);
}

// True from the moment a download request is accepted until its thread is done, or until creating
// that thread fails.
std::atomic<bool> downloadRunning{false};

// The settings are copied in on the caller's thread, so the download thread does not read them
// itself. The store is only borrowed and must outlive the thread.
struct DownloadRequest {
    HWND trayWindow;
    ISettingsStore* store;
    bool includeBetas;
    std::optional<std::wstring> policyServerUrl;  // the machine policy's UpdateServerUrl
};

DWORD WINAPI UpdateDownloadThread(void* parameter) {
    const std::unique_ptr<DownloadRequest> request(static_cast<DownloadRequest*>(parameter));
    const bool started = DownloadAndLaunchInstaller(*request->store, request->includeBetas, CreateWinInetClient,
                                                    request->policyServerUrl);
    if (started) {
        // Posted, not called: a window can be destroyed only by the thread that created it.
        PostMessageW(request->trayWindow, UWM_TERMINATE, 0, 0);
    } else {
        ShowMessageBox(nullptr, LoadStringResource(IDS_UPDATE_DOWNLOAD_FAILED), LoadStringResource(IDS_UPDATE_ERROR_CAPTION),
                       kUpdateErrorStyle);
    }
    // Reached only after the error box is closed, so further requests are ignored while it is
    // still open.
    downloadRunning.store(false);
    return 0;
}

}  // namespace

void StartUpdateDownloadThread(HWND trayWindow) {
    TrayWindow* tray = TrayWindow::From(trayWindow);
    if (!tray) return;
    // Exchange tests and sets in one step, so two callers cannot both get past it. It comes after
    // the null check because a return there would leave the flag set.
    if (downloadRunning.exchange(true)) {
        DebugTrace(L"UpdateDownloadThread - A download is already running");
        return;
    }
    auto request = std::make_unique<DownloadRequest>(
        DownloadRequest{trayWindow, &tray->app().settingsStore, tray->app().settings.includeBetas.load(),
                        tray->app().policy.Values()->updateServerUrl});
    UniqueKernelHandle thread(CreateThread(nullptr, 0, UpdateDownloadThread, request.get(), 0, nullptr));
    if (thread) {
        request.release();  // the thread owns it; its handle is released at once
    } else {
        // Without this, every later download would be refused. The request itself is still owned
        // here and is freed on return.
        downloadRunning.store(false);
    }
}

UpdateChecker::UpdateChecker(Application& app, UpdateServices services) : app_(app), services_(std::move(services)) {
    if (!services_.makeClient) services_.makeClient = CreateWinInetClient;
    if (!services_.startDownload) services_.startDownload = StartUpdateDownloadThread;
}

UpdateChecker::~UpdateChecker() {
    if (progressDialog_) DestroyWindow(progressDialog_);  // it would clear a slot that is gone
}

void UpdateChecker::Start(HWND trayWindow, bool interactive) {
    // Only ever raised here: a scheduled request that arrives during a user's check does not turn
    // it back into a silent one.
    if (interactive) interactive_ = true;
    if (!job_) {
        // The settings are read here, on the main thread; the worker only talks to the server.
        const UpdateCheckRequest request =
            PrepareUpdateCheck(app_.settingsStore, app_.settings.includeBetas.load(), *app_.policy.Values());
        if (request.disabled) {
            // Nothing is asked, so the answer is known now: no worker, no HTTP client, no WinINet.
            Present(trayWindow, UpdateCheckResult{.requested = false, .failed = false, .version = {},
                                                  .failure = {request.DisabledReason(), 0}});
            return;
        }
        // Clears the signal of an earlier check, so the event does not announce an update while
        // the new answer is pending.
        ResetEvent(app_.updateAvailableEvent.get());
        SetTimer(trayWindow, IDT_UPDATE_POLL, kUpdatePollPeriodMs, nullptr);
        // The request and the client factory are captured by value, so the worker does not reach
        // into this object.
        job_ = StartWorker<UpdateCheckResult>([request, makeClient = services_.makeClient](RequestWatch& watch) {
            const std::unique_ptr<IHttpClient> client = makeClient(kUpdateCheckTimeoutMs);
            return RunUpdateCheck(request, *client, &watch);
        });
        deadline_ = std::chrono::steady_clock::now() + services_.deadline;
    } else {
        DebugTrace(L"UpdateChecker::Start - A check is already running; no second one started");
    }
    if (interactive_ && !progressDialog_) {
        OpenUpdateProgressDialog(app_.instance, &progressDialog_);
        // Remembers that the dialog really opened. Present can then tell a dialog the user closed
        // from one that could not be created.
        progressShown_ = progressDialog_ != nullptr;
    }
}

void UpdateChecker::Poll(HWND trayWindow) {
    // KillTimer does not remove a WM_TIMER already in the queue, so a late tick can arrive after
    // the check has ended.
    if (!job_) {
        KillTimer(trayWindow, IDT_UPDATE_POLL);
        return;
    }
    // Tested before the deadline: a result that is ready at this tick is used even if the deadline
    // has passed as well.
    if (job_->Finished()) {
        Present(trayWindow, job_->Take());
    } else if (std::chrono::steady_clock::now() >= deadline_) {
        DebugTrace(L"UpdateChecker::Poll - No answer within %u s; the check counts as failed", DeadlineSeconds());
        job_->watch.Abandon();  // the worker stops at its next step, and its result is never read
        // Giving the running version makes Present overwrite any newer version stored by an
        // earlier check.
        Present(trayWindow, UpdateCheckResult{.requested = true, .failed = true, .version = DisplayVersion,
                                              .failure = {RequestFailure::TimedOut, 0}});
    }
}

unsigned UpdateChecker::DeadlineSeconds() const {
    // Rounds up, so a deadline of 1500 ms is reported as 2 seconds, not 1.
    return static_cast<unsigned>(std::chrono::ceil<std::chrono::seconds>(services_.deadline).count());
}

void UpdateChecker::Present(HWND trayWindow, const UpdateCheckResult& result) {
    DebugTrace(L"Update check finished. Handling results.");
    // The check is over before any box opens: the boxes' own loops go on dispatching the timer.
    KillTimer(trayWindow, IDT_UPDATE_POLL);
    // With the job gone, a request dispatched by a box's message loop can start a new check.
    job_.reset();
    const bool interactive = std::exchange(interactive_, false);
    // A disabled check asked nothing, so the version found earlier stays.
    if (result.requested) app_.availableVersion.Set(result.version);
    // A user's check whose progress dialog is gone by now was cancelled there.
    const bool cancelled = interactive && std::exchange(progressShown_, false) && !progressDialog_;
    // Must follow the cancelled test above, which reads progressDialog_ before this clears it.
    if (progressDialog_) DestroyWindow(progressDialog_);  // clears progressDialog_
    const bool answered = result.requested && !result.failed;
    const std::wstring failure = answered ? std::wstring() : UpdateCheckFailedText(result.failure, DeadlineSeconds());
    if (!answered) DebugTrace(L"Update check got no answer: %s", failure);

    const UpdatePresentation presentation =
        PresentationFor(interactive, *app_.availableVersion.Get(), answered, cancelled);
    switch (presentation) {
    case UpdatePresentation::Nothing:
    case UpdatePresentation::NoUpdatesBox:
    case UpdatePresentation::FailedBox:
        ResetEvent(app_.updateAvailableEvent.get());
        if (presentation == UpdatePresentation::NoUpdatesBox) {
            ShowMessageBox(nullptr, LoadStringResource(IDS_NO_UPDATES), LoadStringResource(IDS_APP_TITLE), kNoUpdatesStyle);
        } else if (presentation == UpdatePresentation::FailedBox) {
            ShowMessageBox(nullptr, failure, LoadStringResource(IDS_APP_TITLE), kCheckFailedStyle);
        }
        ShowRunningVersionInMainWindow();
        break;
    case UpdatePresentation::Balloon:
        DebugTrace(L"Update available. Signaling.");
        SetEvent(app_.updateAvailableEvent.get());
        PostMessageW(trayWindow, UWM_SHOW_UPDATE_AVAILABLE_NOTIFICATION, 0, 0);
        if (const HWND mainWindow = MainWindowHandle().load()) PostMessageW(mainWindow, UWM_UPDATE_AVAILABLE, 0, 0);
        break;
    case UpdatePresentation::Question: {
        DebugTrace(L"Update available. Signaling.");
        // Signalled before the box opens, so waiters need not wait for the user's reply; answering
        // No leaves it set.
        SetEvent(app_.updateAvailableEvent.get());
        const std::wstring question =
            Format(FormatString::Trusted(LoadStringResource(IDS_UPDATE_QUESTION)), *app_.availableVersion.Get());
        if (ShowMessageBox(nullptr, question, LoadStringResource(IDS_UPDATE_AVAILABLE_TITLE), kUpdateQuestionStyle) == IDYES) {
            StartDownload(trayWindow);
        }
        break;
    }
    }
}

}  // namespace quenmarl
