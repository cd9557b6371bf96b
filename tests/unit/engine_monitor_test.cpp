// The monitor engine's life cycle with a short interval over the fake process table. Every wait is
// for a condition with a generous time-out; fixed pauses only ever let something NOT happen.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/monitor_engine.h"
#include "fake_clock.h"
#include "fake_process_source.h"
#include "recording_sink.h"
#include "trace_recorder.h"

namespace quenmarl {
namespace {

using namespace std::chrono_literals;
using test::FakeClock;
using test::FakeProcess;
using test::FakeProcessSource;
using test::RecordingSink;
using test::TraceRecorder;

FakeProcess Proc(std::uint32_t pid, std::wstring name, std::uint32_t threads) {
    FakeProcess p;
    p.pid = pid;
    p.name = std::move(name);
    p.threads = threads;
    p.handles = 10;
    return p;
}

ThresholdRule ThreadRule(std::uint32_t id, std::wstring pattern, std::uint32_t maxThreads) {
    ThresholdRule r;
    r.id = id;
    r.processPattern = std::move(pattern);
    r.maxThreads = maxThreads;
    return r;
}

auto AlertsAtLeast(std::size_t n) {
    return [n](const std::vector<AlertRecord>& alerts, const std::vector<ActiveAlertList>&) { return alerts.size() >= n; };
}
auto ActiveListsAtLeast(std::size_t n) {
    return [n](const std::vector<AlertRecord>&, const std::vector<ActiveAlertList>& lists) { return lists.size() >= n; };
}

class MonitorEngineTest : public ::testing::Test {
protected:
    MonitorEngineTest() {
        engine.pollIntervalMs = 5;
        engine.SetRules(&rules);
        engine.SetSink(&sink);
    }
    bool WaitForSnapshots(int n) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (source.snapshots() < n) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    TraceRecorder traces;
    FakeProcessSource source{{Proc(4, L"System", 150), Proc(100, L"a.exe", 50), Proc(200, L"b.exe", 60)}};
    FakeClock clock;
    RecordingSink sink;
    SharedRuleList rules{RuleList{ThreadRule(1, L"*, ~b.exe", 40), ThreadRule(2, L"b.exe", 40)}};
    MonitorEngine engine{source, clock};
};

TEST_F(MonitorEngineTest, StartPauseResumeStopAndStartAgain) {
    engine.Start();
    EXPECT_TRUE(engine.IsRunning());
    ASSERT_TRUE(sink.WaitFor(AlertsAtLeast(3)));
    ASSERT_TRUE(sink.WaitFor(ActiveListsAtLeast(1)));
    EXPECT_EQ(sink.activeLists()[0].size(), 3u);  // (4,1) System, (100,1) a.exe, (200,2) b.exe
    EXPECT_EQ(sink.alerts()[0].processName, L"System");  // never opened, still judged by threads
    for (const auto& open : source.opens()) EXPECT_NE(open.pid, 4u);

    engine.Start();
    EXPECT_EQ(traces.Count(L"MonitorEngine::Start - Already running"), 1u);
    EXPECT_EQ(traces.Count(L"MonitorEngine::Start - Monitor thread started (TID "), 1u);

    // Pause sends one empty list at once, before it returns.
    const std::size_t listsBefore = sink.activeLists().size();
    engine.Pause();
    EXPECT_TRUE(engine.paused);
    auto lists = sink.activeLists();
    ASSERT_EQ(lists.size(), listsBefore + 1);
    EXPECT_TRUE(lists.back().empty());

    // While paused nothing is enumerated (waits still time out, every 5 ms).
    const int snapshotsWhilePaused = source.snapshots();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(source.snapshots(), snapshotsWhilePaused);

    // The sink hears of each change once, also when asked twice.
    engine.Pause();
    EXPECT_EQ(sink.activeLists().size(), listsBefore + 1);
    EXPECT_EQ(sink.pausedChanges(), std::vector<bool>{true});

    // Resume raises nothing by itself; the next poll finds the pairs again, still in cooldown.
    engine.Resume();
    engine.Resume();
    EXPECT_EQ(sink.pausedChanges(), (std::vector<bool>{true, false}));
    ASSERT_TRUE(sink.WaitFor(ActiveListsAtLeast(listsBefore + 2)));
    EXPECT_EQ(sink.activeLists().back().size(), 3u);
    EXPECT_EQ(sink.alerts().size(), 3u);

    engine.Stop();
    EXPECT_FALSE(engine.IsRunning());
    EXPECT_EQ(traces.Count(L"MonitorEngine::Stop - Stopped"), 1u);
    EXPECT_EQ(traces.Count(L"MonitorEngine::MonitorLoop - Exiting loop"), 1u);

    // A new run starts with empty cooldowns: the same violations alert again at its first poll.
    engine.Start();
    ASSERT_TRUE(sink.WaitFor(AlertsAtLeast(6)));
    engine.Stop();
    EXPECT_EQ(traces.Count(L"MonitorEngine::MonitorLoop - Entering loop"), 2u);
}

TEST_F(MonitorEngineTest, StartTracesTheThreadAndTheInterval) {
    engine.pollIntervalMs = 60000;
    engine.Start();
    engine.Stop();
    const auto lines = traces.lines();
    const auto started = std::find_if(lines.begin(), lines.end(), [](const std::wstring& l) {
        return l.starts_with(L"MonitorEngine::Start - Monitor thread started (TID ");
    });
    ASSERT_NE(started, lines.end());
    EXPECT_TRUE(started->ends_with(L", interval 60000 ms)")) << *started;
}

TEST_F(MonitorEngineTest, StopEndsAWaitingThreadAtOnce) {
    engine.pollIntervalMs = 3'600'000;
    engine.Start();
    ASSERT_TRUE(traces.WaitFor(L"MonitorEngine::MonitorLoop - Entering loop"));
    const auto before = std::chrono::steady_clock::now();
    engine.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_EQ(source.snapshots(), 0);  // the first poll is one interval after Start
    EXPECT_EQ(traces.Count(L"MonitorEngine::MonitorLoop - Exiting loop"), 1u);
}

TEST_F(MonitorEngineTest, StopWhenNotRunningIsHarmless) {
    engine.Stop();
    engine.Stop();
    EXPECT_FALSE(engine.IsRunning());
    EXPECT_EQ(traces.Count(L"MonitorEngine::Stop - Stopped"), 2u);
}

TEST_F(MonitorEngineTest, EmptyRulesAndFailedSnapshotsClearTheActiveSetOnce) {
    engine.Start();
    ASSERT_TRUE(sink.WaitFor(ActiveListsAtLeast(1)));

    rules.Set({});
    ASSERT_TRUE(sink.WaitFor(ActiveListsAtLeast(2)));
    EXPECT_TRUE(sink.activeLists()[1].empty());
    const int snapshots = source.snapshots();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(source.snapshots(), snapshots);  // no rules: no enumeration
    EXPECT_EQ(sink.activeLists().size(), 2u);  // and no further notices

    rules.Set({ThreadRule(1, L"", 40)});
    ASSERT_TRUE(sink.WaitFor(ActiveListsAtLeast(3)));
    source.FailSnapshot(ProcessSnapshot::Status::CreateFailed, 5);
    ASSERT_TRUE(sink.WaitFor(ActiveListsAtLeast(4)));
    EXPECT_TRUE(sink.activeLists()[3].empty());
    EXPECT_TRUE(traces.WaitFor(L"CreateToolhelp32Snapshot failed: 5"));
    engine.Stop();
    EXPECT_EQ(sink.activeLists().size(), 4u);  // Stop tells the sink nothing
}

TEST_F(MonitorEngineTest, ExclusionsKeepProcessesUnopenedButThreadLimitsStillApply) {
    engine.exclusions.Set({L"a.exe"});
    engine.Start();
    ASSERT_TRUE(sink.WaitFor(AlertsAtLeast(3)));
    engine.Stop();
    for (const auto& open : source.opens()) EXPECT_EQ(open.pid, 200u);
    EXPECT_FALSE(source.opens().empty());
}

TEST_F(MonitorEngineTest, PauseWithNothingActiveSendsNothing) {
    engine.Pause();  // not running yet
    engine.Resume();
    rules.Set({ThreadRule(1, L"", 1000)});
    engine.Start();
    ASSERT_TRUE(WaitForSnapshots(2));
    engine.Pause();
    engine.Stop();
    EXPECT_TRUE(sink.activeLists().empty());
    EXPECT_TRUE(sink.alerts().empty());
}

// A pause that comes while a poll is measuring: the poll's own active set does not outlive it.
TEST_F(MonitorEngineTest, PauseDuringAPollLeavesNoActiveAlerts) {
    engine.Start();
    ASSERT_TRUE(sink.WaitFor(ActiveListsAtLeast(1)));
    source.HoldSnapshots();
    ASSERT_TRUE(source.WaitUntilSnapshotHeld(10s));
    const std::size_t listsBefore = sink.activeLists().size();
    engine.Pause();  // clears the set the poll is about to make anew
    source.ReleaseSnapshots();
    ASSERT_TRUE(sink.WaitFor(ActiveListsAtLeast(listsBefore + 3)));
    engine.Stop();
    const auto lists = sink.activeLists();
    EXPECT_EQ(lists[listsBefore + 1].size(), 3u);  // what the poll found
    EXPECT_TRUE(lists.back().empty());             // and then, paused, nothing
}

// Settings and rules replaced from other threads while polls run at full speed: each poll works on
// one version of each (a race here is what the thread sanitizer build looks for).
TEST_F(MonitorEngineTest, RulesAndExclusionsChangeWhilePolling) {
    engine.pollIntervalMs = 0;
    engine.Start();
    std::thread writer([&] {
        for (int i = 0; i < 300; ++i) {
            rules.Set({ThreadRule(1, i % 2 ? L"a.exe" : L"b.exe, System", 40 + i % 30)});
            engine.exclusions.Set({i % 3 ? L"b*" : L"x"});
            engine.pollIntervalMs = i % 2;
            if (i % 50 == 0) engine.Pause();
            if (i % 50 == 1) engine.Resume();
            std::this_thread::yield();
        }
    });
    writer.join();
    engine.Resume();
    const int polled = source.snapshots();
    EXPECT_TRUE(WaitForSnapshots(polled + 3));
    engine.Stop();
    EXPECT_EQ(source.openHandles(), 0);
}

// A poll that outlasts Stop's wait: the thread is left to end on its own and still finds its state
// alive, even after the engine is gone.
TEST(MonitorEngineStop, ABusyThreadIsLeftToFinishWithItsStateAlive) {
    TraceRecorder traces;
    FakeProcessSource source{{Proc(100, L"a.exe", 50)}};
    FakeClock clock;
    RecordingSink sink;
    SharedRuleList rules{RuleList{ThreadRule(1, L"", 40)}};
    {
        MonitorEngine engine{source, clock, 50ms};
        engine.pollIntervalMs = 1;
        engine.SetRules(&rules);
        engine.SetSink(&sink);
        source.HoldSnapshots();
        engine.Start();
        ASSERT_TRUE(source.WaitUntilSnapshotHeld(10s));
        engine.Stop();
        EXPECT_EQ(traces.Count(L"MonitorEngine::Stop - Monitor thread still busy after 50 ms"), 1u);
        EXPECT_FALSE(engine.IsRunning());
    }
    source.ReleaseSnapshots();
    // The abandoned poll completes (its alert arrives) and the loop then ends.
    EXPECT_TRUE(sink.WaitFor(AlertsAtLeast(1)));
    EXPECT_TRUE(traces.WaitFor(L"MonitorEngine::MonitorLoop - Exiting loop"));
}

}  // namespace
}  // namespace quenmarl
