#include "app/program.h"

#include "app/application.h"
#include "app/command_line.h"
#include "app/messages.h"
#include "app/rules_notice.h"
#include "app/tray_window.h"
#include "alerts/alert_log.h"
#include "common/clock.h"
#include "common/format.h"
#include "common/string_resources.h"
#include "common/trace.h"
#include "common/version.h"
#include "engine/gui_quotas.h"
#include "engine/handle_census_win.h"
#include "engine/process_source_win.h"
#include "resource.h"
#include "settings/admin_task_win.h"
#include "settings/legacy_install_win.h"
#include "settings/run_value_win.h"
#include "store/policy_file_win.h"
#include "update/update_watcher_win.h"

namespace quenmarl {
namespace {

constexpr std::size_t kNameChars = 383;  // a 384-character buffer with its NUL
constexpr wchar_t kLegacyClassName[] = L"FERROWICKW";
constexpr wchar_t kLegacyTitle[] = L"Ferrowick";
constexpr wchar_t kInstanceMarkerName[] = L"Global\\QuenmarlRunning";
constexpr int kEndWaitChecks = 100;
constexpr DWORD kEndWaitStepMs = 50;

std::wstring LoadName(unsigned id) { return CutText(LoadStringResource(id), kNameChars); }

// "-terminate": the running instance's exit sequence has run when SendMessage returns.
void TerminateRunningInstance(const std::wstring& className, const std::wstring& title) {
    if (const HWND running = FindWindowW(className.c_str(), title.c_str())) SendMessageW(running, UWM_TERMINATE, 0, 0);
}

int RunMessageLoop() {
    MSG message{};
    BOOL got;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0) {
        if (got == -1) return 0;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

}  // namespace

bool EndRunningInstance(const wchar_t* className, const wchar_t* title) {
    HWND running = FindWindowW(className, title);
    if (!running) return true;
    PostMessageW(running, UWM_TERMINATE, 0, 0);
    for (int check = 0; check < kEndWaitChecks; ++check) {
        if (!IsWindow(running)) return true;
        Sleep(kEndWaitStepMs);
        running = FindWindowW(className, title);
    }
    return !IsWindow(running);
}

bool StartSequence(Application& app, TrayWindow& tray, const std::wstring& className, const std::wstring& title) {
    if (const HWND running = FindWindowW(className.c_str(), title.c_str())) {
        DebugTrace(L"Existing instance found, invoking settings dialog");
        DWORD runningProcess = 0;
        GetWindowThreadProcessId(running, &runningProcess);
        AllowSetForegroundWindow(runningProcess);  // so its main window may come to the front
        SendMessageW(running, UWM_TRAY_CALLBACK, 0, WM_LBUTTONUP);
        return false;
    }

    MigrateLegacyInstall();
    RepairRunValue();
    LoadSettings(app.settingsStore, app.settings, app.engine);
    LoadAlertLog(app.settings.LogFilePath(), app.history);
    app.history.MarkChanged();
    const bool rulesFromDisk = app.rules.Load(RuleStore::GetRulesFilePath());
    app.policy.Check();  // the policy's values and rules are in place before the first poll

    app.engine.SetRules(&app.rules.Published());
    app.engine.SetSink(&app.engineSink);
    app.engine.SetGuiQuotas(ReadGuiQuotas());
    app.engine.SetHandleCensus(&WindowsHandleCensus());

    const HWND window = tray.Create(className, title);
    if (!window) return false;
    SendMessageW(window, UWM_ADD_ICON, 0, 0);  // the icon exists before the first alert can come
    app.engine.Start();
    if (!app.startHidden) SendMessageW(window, UWM_TRAY_CALLBACK, 0, WM_LBUTTONUP);

    ShowRulesDisabledNotice(app, rulesFromDisk);

    if (const std::unique_ptr<ISettingsKey> key = app.settingsStore.CreateKey()) {
        key->WriteString(L"LastRunVersion", ProgramVersion);
    }
    DeleteLegacyTask();  // started once the program is up, and not waited for
    return true;
}

int RunProgram(HINSTANCE instance, std::wstring_view commandLine) {
    const CommandLineSwitches switches = ParseCommandLine(commandLine);
    // The update watcher needs nothing of the program but the settings key.
    if (switches.action == CommandLineSwitches::Action::AfterUpdate) return RunUpdateWatcher(commandLine, UserSettingsStore());

    // The process-wide objects with both locks; never destroyed, since threads still running at
    // exit may hold the locks.
    Application& app = *new Application(instance, UserSettingsStore(), GlobalSettings(), GlobalAlertHistory(),
                                         SystemClock(), WindowsProcessSource());

    // The common controls are loaded by the first window that needs them (EnsureCommonControls).
    const std::wstring title = LoadName(IDS_APP_TITLE);
    const std::wstring className = LoadName(IDS_TRAY_WINDOW_CLASS);
    TrayWindow::RegisterClass(instance, className);

    switch (switches.action) {
    case CommandLineSwitches::Action::Terminate:
        TerminateRunningInstance(className, title);
        return 0;
    case CommandLineSwitches::Action::InstallAdminTask:
        return InstallAdminTask() ? 0 : 1;
    case CommandLineSwitches::Action::RemoveAdminTask:
        return RemoveAdminTask() ? 0 : 1;
    case CommandLineSwitches::Action::Start:
    case CommandLineSwitches::Action::AfterUpdate:
        break;
    }
    app.startHidden = switches.startHidden;
    app.policy.SetSources(&MachinePolicyStore(), &WindowsPolicyFileReader());
    if (switches.restart) EndRunningInstance(className.c_str(), title.c_str());
    EndRunningInstance(kLegacyClassName, kLegacyTitle);

    app.instanceMarker.reset(CreateEventW(nullptr, FALSE, FALSE, kInstanceMarkerName));
    app.updateAvailableEvent.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));

    TrayWindow& tray = *new TrayWindow(app);  // lives, like the window, until the process ends
    if (!StartSequence(app, tray, className, title)) return 0;
    return RunMessageLoop();
}

}  // namespace quenmarl
