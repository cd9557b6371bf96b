// The hidden tray window: owner of the notification-area icon and its menu, receiver of every
// private message of the program, runner of the update schedule, and, when destroyed, the exit
// sequence. It lives on the main thread and is never shown.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "alerts/alert_notifier.h"
#include "alerts/alert_notify.h"
#include "alerts/event_log_win.h"
#include "alerts/tray_tip.h"
#include "app/application.h"
#include "app/update_ui.h"
#include "common/unique_handle_win.h"
#include "engine/dump_service.h"

namespace quenmarl {

// Enabled states of the tray menu's pause and resume items.
struct TrayMenuState {
    bool pauseEnabled = true;
    bool resumeEnabled = false;
    friend bool operator==(const TrayMenuState&, const TrayMenuState&) = default;
};
TrayMenuState TrayMenuStateFor(bool paused);
// Enables one of "&Pause Monitoring" and "&Resume Monitoring" and greys the other.
void ApplyTrayMenuState(HMENU menu, TrayMenuState state);

class TrayWindow {
public:
    // Makes the notifier of a new tray window; the shell's icon unless a test gives its own.
    using NotifierFactory = std::function<std::unique_ptr<INotifier>(HWND window, HINSTANCE resources)>;

    // How long the exit sequence waits for a dump that is being written.
    static constexpr std::chrono::milliseconds kDumpExitWait{5000};

    // `updates` gives the update check its HTTP client and installer download (the real ones unless
    // a test gives its own); `makeDumpPlatform` the dumps folder (the program's unless a test gives
    // its own), made at the first dump.
    explicit TrayWindow(Application& app, NotifierFactory makeNotifier = {}, UpdateServices updates = {},
                        DumpService::PlatformFactory makeDumpPlatform = {});
    ~TrayWindow();
    TrayWindow(const TrayWindow&) = delete;
    TrayWindow& operator=(const TrayWindow&) = delete;

    // The window class: redrawn on resize, the program's icons, arrow cursor, window-colour
    // background and the tray menu resource. False when it cannot be registered.
    static bool RegisterClass(HINSTANCE instance, const std::wstring& className);
    // Creates the hidden window (its creation loads the menu and starts the update schedule) and
    // publishes its handle for the alert sink. Null when it cannot be created.
    HWND Create(const std::wstring& className, const std::wstring& title);

    // The tray window object behind a window handle, or null.
    static TrayWindow* From(HWND window);

    Application& app() const { return app_; }
    HWND handle() const { return window_; }
    // What the icon shows and the state of its balloons, for the main thread and tests.
    std::uint32_t ShownActiveAlertCount() const { return tip_ ? tip_->ShownCount() : TrayTip::kNoCountShown; }
    bool ShownPaused() const { return tip_ && tip_->ShownPaused(); }
    unsigned IconAddRetries() const { return tip_ ? tip_->RetryCount() : 0; }
    bool PostUpdateBalloonShown() const { return postUpdateBalloon_; }
    bool UpdateBalloonShown() const { return updateBalloon_; }
    const AlertNotifier* Alerts() const { return alerts_ ? &*alerts_ : nullptr; }
    HMENU Menu() const { return menu_; }
    const UpdateChecker& Updates() const { return updates_; }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

    void OnCreate();
    void OnDestroy();
    void OnTimer(UINT_PTR id);
    void OnAddIcon();
    void OnTrayEvent(LPARAM event);
    void OnPausedChanged();
    // Shows the pending balloon when it is due, and sets or stops the timer that looks again.
    void ScheduleBalloon();
    void ShowMenu();
    void RunCommand(UINT command);
    void ShowPostUpdateBalloon();
    void ShowUpdateAvailableBalloon();
    void StartUpdateCheckTimer();

    Application& app_;
    NotifierFactory makeNotifier_;
    HWND window_ = nullptr;
    UINT taskbarCreated_ = 0;
    UniqueMenu menuBar_;
    HMENU menu_ = nullptr;  // the "SysTray" popup of menuBar_
    std::unique_ptr<INotifier> notifier_;
    WindowsEventLog eventLog_;  // opened by the first alert with the event log action, closed at exit
    std::optional<TrayTip> tip_;
    DumpService dumps_;
    std::optional<AlertNotifier> alerts_;
    std::optional<std::uint32_t> balloonTimerDue_;  // tick at which IDT_BALLOON fires, while it is set
    bool postUpdateBalloon_ = false;
    bool updateBalloon_ = false;
    UpdateChecker updates_;
};

}  // namespace quenmarl
