// The engine started for real: it polls the live process table and alerts on this test process,
// through GUIAlertSink, to a window on this thread.
#include <gtest/gtest.h>

#include "common/trace.h"
#include "engine/gui_alert_sink_win.h"
#include "engine/monitor_engine.h"
#include "engine/process_source_win.h"
#include "message_window_win.h"
#include "trace_recorder.h"
#include "own_process_win.h"

namespace quenmarl {
namespace {

using test::OwnExecutableName;

TEST(MonitorEngineLive, RaisesAThreadAlertForThisProcess) {
    test::TraceRecorder traces;
    test::MessageWindow window;
    ASSERT_NE(window.hwnd(), nullptr);
    TrayWindowHandle() = window.hwnd();
    GUIAlertSink sink;

    ThresholdRule rule;
    rule.id = 12;
    rule.processPattern = L"  " + OwnExecutableName() + L" , ~nothing.exe";
    rule.maxThreads = 1;  // the monitor thread alone makes two
    SharedRuleList rules{RuleList{rule}};

    MonitorEngine engine(WindowsProcessSource(), SystemClock());
    engine.pollIntervalMs = 50;
    engine.SetRules(&rules);
    engine.SetSink(&sink);
    engine.Start();

    const DWORD self = GetCurrentProcessId();
    const auto isOwnAlert = [&](const test::MessageWindow::Received& r) {
        const auto* alert = std::get_if<std::unique_ptr<AlertRecord>>(&r.payload);
        return alert && (*alert)->pid == self;
    };
    const bool alerted = window.PumpUntil([&] {
        return std::any_of(window.received().begin(), window.received().end(), isOwnAlert);
    });
    engine.Stop();
    TrayWindowHandle() = nullptr;
    ASSERT_TRUE(alerted);

    const auto& got = window.received();
    const auto first = std::find_if(got.begin(), got.end(), isOwnAlert);
    const AlertRecord& alert = *std::get<std::unique_ptr<AlertRecord>>(first->payload);
    EXPECT_EQ(alert.processName, OwnExecutableName());
    EXPECT_EQ(alert.ruleId, 12u);
    EXPECT_TRUE(alert.violation.starts_with(L"Threads: ")) << alert.violation;
    EXPECT_TRUE(alert.violation.ends_with(L" > 1")) << alert.violation;
    EXPECT_GE(alert.time.year, 2024);
    // The active set follows the alert, and the trace line was written.
    ASSERT_TRUE(window.PumpUntil([&] { return got.back().message == UWM_ACTIVE_ALERTS; }, std::chrono::seconds(5)));
    EXPECT_EQ(traces.Count(Format(L"ALERT: PID %u (%s) Rule 12: Threads: ", self, OwnExecutableName())), 1u);
    EXPECT_EQ(traces.Count(L"MonitorEngine::Stop - Stopped"), 1u);
}

}  // namespace
}  // namespace quenmarl
