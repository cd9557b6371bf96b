// The update feature on the tray window's side: the check that the tray window starts and whose
// end it notices on IDT_UPDATE_POLL, the answers shown to the user, and the installer download.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>

#include "update/installer.h"
#include "update/request_watch.h"
#include "update/update_check.h"

namespace quenmarl {

class Application;

// Starts UpdateDownloadThread: downloads, checks and starts the installer, then ends the program
// through the tray window; a failure shows the error box from that thread. A request while a
// download runs is ignored.
void StartUpdateDownloadThread(HWND trayWindow);

// A check that has not ended by then counts as failed; its late result is ignored.
inline constexpr std::chrono::seconds kUpdateCheckDeadline{60};
// Connect, send and receive time-outs of the version document's request.
inline constexpr unsigned kUpdateCheckTimeoutMs = 30000;

// What the tray window's update feature uses from the platform; tests give their own.
struct UpdateServices {
    HttpClientFactory makeClient;             // WinINet unless given
    std::function<void(HWND)> startDownload;  // StartUpdateDownloadThread unless given
    std::chrono::milliseconds deadline = kUpdateCheckDeadline;
};

// The update check's state, kept on the main thread by the tray window.
class UpdateChecker {
public:
    UpdateChecker(Application& app, UpdateServices services);
    ~UpdateChecker();
    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;

    // UWM_CHECK_FOR_UPDATES. While a check runs, a second request starts nothing; one asked for
    // by the user makes the running check the user's (its answer is shown, with the progress dialog).
    void Start(HWND trayWindow, bool interactive);
    // IDT_UPDATE_POLL: presents the result once the check has ended or its deadline has passed.
    void Poll(HWND trayWindow);
    void StartDownload(HWND trayWindow) const { services_.startDownload(trayWindow); }

    bool Running() const { return job_ != nullptr; }
    bool Interactive() const { return interactive_; }
    HWND ProgressDialog() const { return progressDialog_; }

private:
    void Present(HWND trayWindow, const UpdateCheckResult& result);
    unsigned DeadlineSeconds() const;

    Application& app_;
    UpdateServices services_;
    std::shared_ptr<WorkerJob<UpdateCheckResult>> job_;  // the running check, or null
    std::chrono::steady_clock::time_point deadline_;
    bool interactive_ = false;
    HWND progressDialog_ = nullptr;
    bool progressShown_ = false;  // the progress dialog was opened for the running check
};

}  // namespace quenmarl
