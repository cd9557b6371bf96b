#include "app/tray_window.h"

#include <shellapi.h>

#include <algorithm>
#include <utility>

#include "alerts/alert_notify_win.h"
#include "app/dialog_threads.h"
#include "app/messages.h"
#include "app/policy_check.h"
#include "common/format.h"
#include "common/string_resources.h"
#include "common/trace.h"
#include "common/version.h"
#include "engine/dump_platform_win.h"
#include "resource.h"
#include "ui/main_window.h"

namespace quenmarl {
namespace {

// The machine policy is read again, and its rules file's stamp compared, once a minute (on a worker).
constexpr UINT kPolicyCheckPeriodMs = 60'000;

// The update balloons' titles are one character shorter than the field allows.
constexpr std::size_t kUpdateBalloonTitleChars = 62;

std::unique_ptr<INotifier> MakeShellNotifier(HWND window, HINSTANCE resources) {
    return std::make_unique<ShellNotifier>(
        ShellIconSetup{window, UWM_TRAY_CALLBACK, resources, IDI_QUENMARL, IDI_QUENMARL_ALERT, IDI_QUENMARL_PAUSED});
}

// The dumps' bounds as the settings hold them at each request and each dump.
DumpService::LimitsSource DumpLimitsOf(const AppSettings& settings) {
    return [&settings] { return DumpLimits{settings.maxDumpsPerDay.load(), settings.dumpFolderLimitMB.load()}; };
}

}  // namespace

TrayMenuState TrayMenuStateFor(bool paused) { return TrayMenuState{!paused, paused}; }

void ApplyTrayMenuState(HMENU menu, TrayMenuState state) {
    EnableMenuItem(menu, IDM_TRAY_PAUSE, MF_BYCOMMAND | (state.pauseEnabled ? MF_ENABLED : MF_GRAYED));
    EnableMenuItem(menu, IDM_TRAY_RESUME, MF_BYCOMMAND | (state.resumeEnabled ? MF_ENABLED : MF_GRAYED));
}

TrayWindow::TrayWindow(Application& app, NotifierFactory makeNotifier, UpdateServices updates,
                       DumpService::PlatformFactory makeDumpPlatform)
    : app_(app),
      makeNotifier_(makeNotifier ? std::move(makeNotifier) : NotifierFactory(MakeShellNotifier)),
      dumps_(makeDumpPlatform ? std::move(makeDumpPlatform) : DumpService::PlatformFactory(MakeProgramDumpPlatform),
             DumpLimitsOf(app.settings), GetCurrentProcessId(),
             [](DumpOutcome outcome) {
                 PostToTrayWindow(UWM_DUMP_FINISHED, std::make_unique<DumpOutcome>(std::move(outcome)));
             }),
      updates_(app, std::move(updates)) {}

TrayWindow::~TrayWindow() {
    if (window_) DestroyWindow(window_);
}

bool TrayWindow::RegisterClass(HINSTANCE instance, const std::wstring& className) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_QUENMARL));
    windowClass.hIconSm = LoadIconW(instance, MAKEINTRESOURCEW(IDI_QUENMARL_SMALL));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszMenuName = MAKEINTRESOURCEW(IDR_TRAY_MENU);
    windowClass.lpszClassName = className.c_str();
    return RegisterClassExW(&windowClass) != 0;
}

HWND TrayWindow::Create(const std::wstring& className, const std::wstring& title) {
    // The handle is published in WM_NCCREATE, so messages posted during creation find the window.
    return CreateWindowExW(0, className.c_str(), title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, app_.instance, this);
}

TrayWindow* TrayWindow::From(HWND window) {
    return reinterpret_cast<TrayWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK TrayWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<TrayWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->window_ = window;
        self->notifier_ = self->makeNotifier_(window, self->app_.instance);
        self->tip_.emplace(self->app_.activeAlerts, self->app_.engine.paused, *self->notifier_);
        self->alerts_.emplace(self->app_.history, self->app_.rules.Published(), self->app_.settings,
                              self->app_.clock, *self->notifier_, &self->dumps_, &self->eventLog_);
        TrayWindowHandle().store(window);
    }
    TrayWindow* self = From(window);
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    const LRESULT result = self->Handle(message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        HWND expected = window;
        TrayWindowHandle().compare_exchange_strong(expected, nullptr);
        self->window_ = nullptr;
    }
    return result;
}

LRESULT TrayWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        OnCreate();
        return 0;
    case WM_DESTROY:
        OnDestroy();
        return 0;
    case WM_TIMER:
        OnTimer(wParam);
        return 0;
    case UWM_TRAY_CALLBACK:
        OnTrayEvent(lParam);
        return 0;
    case UWM_TERMINATE:
        DestroyWindow(window_);
        return 0;
    case UWM_ADD_ICON:
        OnAddIcon();
        return 0;
    case UWM_ALERT:
        if (const std::unique_ptr<AlertRecord> alert = TakeAlertRecord(lParam)) {
            alerts_->HandleAlert(*alert);
            ScheduleBalloon();
        }
        return 0;
    case UWM_ACTIVE_ALERTS:
        if (const std::unique_ptr<ActiveAlertList> list = TakeActiveAlerts(lParam)) {
            app_.activeAlerts.Replace(*list);
            tip_->Update();
            alerts_->PollEnded();  // the alerts of the poll that posted it are all in
            ScheduleBalloon();
        }
        return 0;
    case UWM_PAUSED_CHANGED:
        OnPausedChanged();
        return 0;
    case UWM_DUMP_FINISHED:
        if (const std::unique_ptr<DumpOutcome> outcome = TakePostedPayload<DumpOutcome>(UWM_DUMP_FINISHED, lParam)) {
            alerts_->DumpFinished(*outcome);
        }
        return 0;
    case UWM_SHOW_POST_UPDATE_NOTIFICATION:
        ShowPostUpdateBalloon();
        return 0;
    case UWM_SHOW_UPDATE_AVAILABLE_NOTIFICATION:
        ShowUpdateAvailableBalloon();
        return 0;
    case UWM_CHECK_FOR_UPDATES:
        updates_.Start(window_, wParam != 0);
        return 0;
    case UWM_RESTART_UPDATE_CHECK_TIMER:
        StartUpdateCheckTimer();  // with the period the setting now holds
        return 0;
    default:
        if (taskbarCreated_ != 0 && message == taskbarCreated_) {
            // The shell started again: its notification area has forgotten the icon.
            PostMessageW(window_, UWM_ADD_ICON, 0, 0);
            return 0;
        }
        return DefWindowProcW(window_, message, wParam, lParam);
    }
}

void TrayWindow::OnCreate() {
    taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
    // Let the shell's message through also when this process runs elevated and the shell does not.
    if (taskbarCreated_ != 0) ChangeWindowMessageFilterEx(window_, taskbarCreated_, MSGFLT_ALLOW, nullptr);

    menuBar_.reset(LoadMenuW(app_.instance, MAKEINTRESOURCEW(IDR_TRAY_MENU)));
    menu_ = menuBar_ ? GetSubMenu(menuBar_.get(), 0) : nullptr;

    StartUpdateCheckTimer();
    PostMessageW(window_, WM_TIMER, IDT_UPDATE_CHECK, 0);  // a scheduled check right after start
    SetTimer(window_, IDT_POLICY_CHECK, kPolicyCheckPeriodMs, nullptr);  // checked at start already

    if (const std::unique_ptr<ISettingsKey> key = app_.settingsStore.OpenKey(KeyAccess::ReadWrite)) {
        if (key->ReadNumber(L"UpdateFinished").value_or(0) != 0) {
            PostMessageW(window_, UWM_SHOW_POST_UPDATE_NOTIFICATION, 0, 0);
            key->WriteNumber(L"UpdateFinished", 0);
        }
    }
}

void TrayWindow::StartUpdateCheckTimer() {
    const std::uint64_t periodMs = std::uint64_t{app_.settings.updateCheckIntervalHours.load()} * 3'600'000u;
    SetTimer(window_, IDT_UPDATE_CHECK, static_cast<UINT>(std::clamp<std::uint64_t>(periodMs, USER_TIMER_MINIMUM,
                                                                                     USER_TIMER_MAXIMUM)),
             nullptr);
}

// The exit sequence: nothing is saved while the monitor thread may still change state.
void TrayWindow::OnDestroy() {
    app_.engine.Stop();
    app_.metrics.Retire();  // its alerts are no longer watched
    dumps_.Stop(kDumpExitWait);  // no new requests come once the engine has stopped
    SaveSettings(app_.settingsStore, app_.settings, app_.engine);
    app_.rules.ExportJson(RuleStore::GetRulesFilePath());
    notifier_->DeleteIcon();
    eventLog_.Close();
    PostQuitMessage(0);
}

void TrayWindow::OnTimer(UINT_PTR id) {
    switch (id) {
    case IDT_UPDATE_CHECK:
        PostMessageW(window_, UWM_CHECK_FOR_UPDATES, 0, 0);
        break;
    case IDT_UPDATE_POLL:
        updates_.Poll(window_);
        break;
    case IDT_POLICY_CHECK:
        StartPolicyCheck(app_.policy);
        break;
    case IDT_ADD_ICON_RETRY:
        KillTimer(window_, IDT_ADD_ICON_RETRY);
        PostMessageW(window_, UWM_ADD_ICON, 0, 0);
        break;
    case IDT_BALLOON:
        KillTimer(window_, IDT_BALLOON);  // one look; ScheduleBalloon sets it again when needed
        balloonTimerDue_.reset();
        ScheduleBalloon();
        break;
    default:
        break;
    }
}

void TrayWindow::OnAddIcon() {
    DebugTrace(L"UWM_ADD_ICON");
    switch (tip_->AddIcon()) {
    case IconAddResult::Shown:
    case IconAddResult::GaveUp:
        KillTimer(window_, IDT_ADD_ICON_RETRY);
        break;
    case IconAddResult::RetryLater:
        SetTimer(window_, IDT_ADD_ICON_RETRY, kAddIconRetryPeriodMs, nullptr);
        break;
    }
}

void TrayWindow::ScheduleBalloon() {
    const std::optional<std::uint32_t> delayMs = alerts_->ShowDueBalloon();
    if (!delayMs) {
        if (balloonTimerDue_) KillTimer(window_, IDT_BALLOON);
        balloonTimerDue_.reset();
        return;
    }
    const UINT period = std::clamp<UINT>(*delayMs, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    const std::uint32_t due = app_.clock.TickCount32() + period;
    // A timer that fires no later than that looks again then, and sets itself anew if the balloon
    // must wait longer: an alert storm does not reset the timer at every alert.
    if (balloonTimerDue_ && static_cast<std::int32_t>(due - *balloonTimerDue_) >= 0) return;
    SetTimer(window_, IDT_BALLOON, period, nullptr);
    balloonTimerDue_ = due;
}

// Monitoring was paused or resumed, from the tray menu or the main window: the icon and an open
// main window's status line follow at once. The flag itself is read, not the message's word.
void TrayWindow::OnPausedChanged() {
    tip_->Update();
    if (const HWND mainWindow = MainWindowHandle().load()) PostMessageW(mainWindow, WM_TIMER, IDT_MAIN_REFRESH, 0);
}

void TrayWindow::OnTrayEvent(LPARAM event) {
    switch (static_cast<UINT>(event)) {
    case WM_LBUTTONUP:
        StartMainDialogThread(window_);
        break;
    case WM_RBUTTONUP:
        ShowMenu();
        break;
    case NIN_BALLOONHIDE:
    case NIN_BALLOONTIMEOUT:
        postUpdateBalloon_ = false;
        updateBalloon_ = false;
        break;
    case NIN_BALLOONUSERCLICK:
        if (updateBalloon_) {
            updateBalloon_ = false;
            updates_.StartDownload(window_);  // the balloon's offer is the question: no further one
        } else if (postUpdateBalloon_) {
            postUpdateBalloon_ = false;
        } else {
            StartMainDialogThread(window_);  // an alert balloon
        }
        break;
    default:
        break;
    }
}

void TrayWindow::ShowMenu() {
    if (!menu_) return;
    ApplyTrayMenuState(menu_, TrayMenuStateFor(app_.engine.paused.load()));
    SetForegroundWindow(window_);
    POINT cursor{};
    GetCursorPos(&cursor);
    const UINT command = static_cast<UINT>(
        TrackPopupMenu(menu_, TPM_RIGHTBUTTON | TPM_RETURNCMD, cursor.x, cursor.y, 0, window_, nullptr));
    // Lets the menu close properly when the user clicks elsewhere.
    PostMessageW(window_, WM_NULL, 0, 0);
    RunCommand(command);
}

void TrayWindow::RunCommand(UINT command) {
    switch (command) {
    case IDM_TRAY_OPEN:
        StartMainDialogThread(window_);
        break;
    case IDM_TRAY_PAUSE:
        app_.engine.Pause();
        DebugTrace(L"Monitoring paused");
        break;
    case IDM_TRAY_RESUME:
        app_.engine.Resume();
        DebugTrace(L"Monitoring resumed");
        break;
    case IDM_TRAY_VIEW_LOG:
        StartAlertLogDialogThread(window_);
        break;
    case IDM_TRAY_EXIT:
        DestroyWindow(window_);
        break;
    default:
        break;  // the menu was dismissed
    }
}

void TrayWindow::ShowPostUpdateBalloon() {
    DebugTrace(L"UWM_SHOW_POST_UPDATE_NOTIFICATION");
    notifier_->ShowBalloon(CutText(LoadStringResource(IDS_UPDATED_TITLE), kUpdateBalloonTitleChars),
                           Format(FormatString::Trusted(LoadStringResource(IDS_UPDATED_TEXT)), DisplayVersion));
    postUpdateBalloon_ = true;
}

void TrayWindow::ShowUpdateAvailableBalloon() {
    DebugTrace(L"UWM_SHOW_UPDATE_AVAILABLE_NOTIFICATION");
    notifier_->ShowBalloon(CutText(LoadStringResource(IDS_UPDATE_AVAILABLE_TITLE), kUpdateBalloonTitleChars),
                           Format(FormatString::Trusted(LoadStringResource(IDS_UPDATE_AVAILABLE_TEXT)), *app_.availableVersion.Get()));
    updateBalloon_ = true;
}

}  // namespace quenmarl
