// The program's process-wide objects: the rule store, the engine with its alert sink, the settings,
// the alert history and the tray window's active-alert list, and the events of a running instance.
//
// One Application exists for the run of the program; the entry point creates it before anything
// else and never destroys it, because threads still running at exit (dialog windows, update
// workers) may use its locks and lists until the process ends. Tests create their own, with the
// settings, history, clock and process source they choose.
#pragma once

#include <windows.h>

#include <string>

#include "alerts/alert_history.h"
#include "alerts/metrics_file_win.h"
#include "alerts/metrics_writer.h"
#include "alerts/tray_tip.h"
#include "common/clock.h"
#include "common/snapshot.h"
#include "common/unique_handle_win.h"
#include "common/version.h"
#include "engine/alert_fanout.h"
#include "engine/gui_alert_sink_win.h"
#include "engine/monitor_engine.h"
#include "settings/app_settings.h"
#include "settings/settings_store.h"
#include "store/policy_rules.h"
#include "store/rule_store.h"

namespace quenmarl {

class Application {
public:
    Application(HINSTANCE instance, ISettingsStore& settingsStore, AppSettings& settings, AlertHistory& history,
                IClock& clock, IProcessSource& processSource)
        : instance(instance),
          settingsStore(settingsStore),
          settings(settings),
          history(history),
          clock(clock),
          engine(processSource, clock) {}
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    HINSTANCE const instance;  // the module holding the resources
    ISettingsStore& settingsStore;
    AppSettings& settings;
    AlertHistory& history;  // guarded by its own lock
    IClock& clock;

    RuleStore rules;
    // The machine policy's values and rules file; without sources (tests) there is no policy.
    PolicyWatch policy{settingsStore, rules, settings};
    ActiveAlerts activeAlerts;  // guarded by the active-alert lock
    MonitorEngine engine;
    GUIAlertSink sink;
    // The metrics file in the folder of the MetricsFolder setting, read at every write.
    MetricsWriter metrics{[this] { return settings.MetricsFolder(); }, SystemMetricsFile(), ProgramVersion};
    AlertFanOut engineSink{sink, metrics};  // what the engine reports to: the tray window, then the metrics

    // The version the last update check offered: set on the main thread when a check ends, read by
    // the main window's thread for its version link.
    SharedSnapshot<std::wstring> availableVersion{L"0.0.0.0"};
    // Signalled while a version newer than the running one is known.
    UniqueKernelHandle updateAvailableEvent;
    // "Global\QuenmarlRunning", open for the life of the process; nothing waits on it.
    UniqueKernelHandle instanceMarker;

    // The tray switch was given: the main window is not opened at start.
    bool startHidden = false;
};

}  // namespace quenmarl
