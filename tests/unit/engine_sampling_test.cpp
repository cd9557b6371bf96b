// Sampling over the fake process table: which processes are opened and with which rights, what is
// read from them, and CPU shares across polls.
#include <gtest/gtest.h>

#include "engine/sampling.h"
#include "fake_clock.h"
#include "fake_process_source.h"
#include "trace_recorder.h"

namespace quenmarl {
namespace {

using test::FakeClock;
using test::FakeProcess;
using test::FakeProcessSource;
using Open = FakeProcessSource::OpenCall;

// Sets no limits, so by itself it decides only which processes are covered. Tests that need a
// limit add it afterwards.
ThresholdRule Rule(std::uint32_t id, std::wstring pattern, bool enabled = true) {
    ThresholdRule r;
    r.id = id;
    r.processPattern = std::move(pattern);
    r.enabled = enabled;
    return r;
}

// A process whose queries all succeed. Handles are 100 plus the pid, and memory is 1000 and 2000
// times the pid, so each expected figure can be worked out from the pid: pid 20 gives 120 handles,
// 20000 and 40000 bytes.
FakeProcess Measurable(std::uint32_t pid, std::wstring name, std::uint32_t threads = 3) {
    FakeProcess p;
    p.pid = pid;
    p.name = std::move(name);
    p.threads = threads;
    p.handles = 100 + pid;
    p.memory = MemoryCounters{1000u * pid, 2000u * pid};
    p.times = ProcessTimes{5000, 30, 70};
    p.gdi = 10;
    p.user = 20;
    return p;
}

// Runs two steps of a poll in their order: the list of processes first, then the counters filled
// into it. Disabled rules are dropped in between, by EnabledRules.
std::vector<ProcessSample> Sample(FakeProcessSource& source, const RuleList& rules, const ExclusionList& exclusions = {}) {
    std::vector<ProcessSample> samples;
    EXPECT_TRUE(EnumerateProcesses(source, samples));
    CollectMetrics(source, EnabledRules(rules), exclusions, samples);
    return samples;
}

TEST(EnumerateProcesses, ListsTheSnapshotInOrderWithThreadCountsOnly) {
    FakeProcessSource source({Measurable(8, L"b.exe", 7), Measurable(3, L"a.exe", 2)});
    std::vector<ProcessSample> samples(5);  // replaced, not appended to
    ASSERT_TRUE(EnumerateProcesses(source, samples));
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].pid, 8u);
    EXPECT_EQ(samples[0].name, L"b.exe");
    EXPECT_EQ(samples[0].threadCount, 7u);
    // The fake has 108 handles for this process, but listing alone must not read them.
    EXPECT_EQ(samples[0].handleCount, 0u);
    EXPECT_EQ(samples[1].pid, 3u);
    EXPECT_TRUE(source.opens().empty());
}

TEST(EnumerateProcesses, FailuresReturnFalseAndOnlyAFailedSnapshotIsTraced) {
    FakeProcessSource source({Measurable(8, L"b.exe")});
    test::TraceRecorder traces;
    // Starts with one entry, so the empty list after the failure shows that old samples are
    // cleared and not left for the caller to judge.
    std::vector<ProcessSample> samples(1);

    source.FailSnapshot(ProcessSnapshot::Status::CreateFailed, 1450);
    EXPECT_FALSE(EnumerateProcesses(source, samples));
    EXPECT_TRUE(samples.empty());
    source.FailSnapshot(ProcessSnapshot::Status::FirstEntryFailed);
    EXPECT_FALSE(EnumerateProcesses(source, samples));
    // Checked after both failures: the second one returned false as well but added no line.
    EXPECT_EQ(traces.lines(), std::vector<std::wstring>{L"CreateToolhelp32Snapshot failed: 1450"});
}

TEST(CollectMetrics, OpensOnlyCoveredProcessesOutsideTheExclusionsAndNeverIdleOrSystem) {
    FakeProcessSource source({Measurable(0, L"[System Process]"), Measurable(4, L"System", 150),
                              Measurable(100, L"chrome.exe"), Measurable(200, L"notepad.exe"),
                              Measurable(300, L"Chrome.exe"), Measurable(400, L"svchost.exe")});
    // The disabled rule matches every name. If it counted, notepad.exe would be opened.
    const RuleList rules = {Rule(1, L"chrome.exe"), Rule(2, L"*", false), Rule(3, L"System, [System Process], svchost.exe")};
    const auto samples = Sample(source, rules, {L"svc*"});

    // chrome.exe twice (case folds); notepad.exe has only a disabled rule; svchost.exe is excluded;
    // 0 and 4 are covered but never opened.
    EXPECT_EQ(source.opens(), (std::vector<Open>{{100, ProcessAccess::Full}, {300, ProcessAccess::Full}}));
    EXPECT_EQ(samples[2].handleCount, 200u);
    EXPECT_EQ(samples[4].handleCount, 400u);
    // These are positions in the snapshot, not pids: [System Process], System, notepad.exe and
    // svchost.exe.
    for (int unmeasured : {0, 1, 3, 5}) {
        const ProcessSample& s = samples[unmeasured];
        EXPECT_EQ(s.handleCount + s.gdiObjects + s.userObjects, 0u) << s.name;
        EXPECT_EQ(s.workingSetBytes + s.privateBytes + s.kernelTime + s.userTime + s.creationTime, 0u) << s.name;
        // Thread counts come with the snapshot, so they are there without any open: 3 by default,
        // and 3 + 147 = 150 for System.
        EXPECT_EQ(s.threadCount, 3u + (unmeasured == 1 ? 147u : 0u)) << s.name;
    }
    EXPECT_EQ(source.openHandles(), 0);
    EXPECT_EQ(source.mostHandlesOpenAtOnce(), 1);  // each handle closed before the next open
}

TEST(CollectMetrics, FallsBackToLimitedRightsWhichNeverReadGuiObjects) {
    FakeProcess full = Measurable(10, L"a.exe");
    FakeProcess limited = Measurable(20, L"a.exe");
    limited.openFull = false;
    FakeProcess closed = Measurable(30, L"a.exe");
    closed.openFull = closed.openLimited = false;
    FakeProcessSource source({full, limited, closed});
    const auto samples = Sample(source, {Rule(1, L"a.exe")});

    // A refused full open is followed at once by a limited one for the same process, before the
    // next process is tried. Pid 30 refuses both and is then given up.
    EXPECT_EQ(source.opens(), (std::vector<Open>{{10, ProcessAccess::Full}, {20, ProcessAccess::Full},
                                                 {20, ProcessAccess::Limited}, {30, ProcessAccess::Full},
                                                 {30, ProcessAccess::Limited}}));
    // Two queries for one process, one for each kind of GUI object. Pid 20 was opened with limited
    // rights, so it is not asked.
    EXPECT_EQ(source.guiQueries(), (std::vector<std::uint32_t>{10, 10}));
    EXPECT_EQ(samples[0].gdiObjects, 10u);
    EXPECT_EQ(samples[0].userObjects, 20u);
    // Handles, memory and times can still be read through the limited handle.
    EXPECT_EQ(samples[1].handleCount, 120u);
    EXPECT_EQ(samples[1].workingSetBytes, 20000u);
    EXPECT_EQ(samples[1].privateBytes, 40000u);
    EXPECT_EQ(samples[1].gdiObjects + samples[1].userObjects, 0u);
    EXPECT_EQ(samples[2].handleCount, 0u);
    EXPECT_EQ(samples[2].threadCount, 3u);
    EXPECT_EQ(source.openHandles(), 0);
}

// The one-call sampler's path: counters from the snapshot; a process is opened only for its GUI
// counts, with full rights only, and only under a covering rule that limits them.
std::vector<ProcessSample> SampleWithSnapshotCounters(FakeProcessSource& source, const RuleList& rules,
                                                      const ExclusionList& exclusions = {}) {
    // Makes the fake's snapshots bring the counters along. It stays switched on in the source
    // after this helper returns.
    source.CarryCounters(true);
    std::vector<ProcessSample> samples;
    SnapshotCounterList counters;
    EXPECT_TRUE(EnumerateProcesses(source, samples, &counters));
    // The counters run parallel to the samples, so CollectMetrics can match them by position.
    EXPECT_EQ(counters.size(), samples.size());
    for (const ProcessSample& s : samples) EXPECT_EQ(s.handleCount + s.workingSetBytes, 0u) << "kept aside until measured";
    CollectMetrics(source, EnabledRules(rules), exclusions, samples, counters);
    return samples;
}

TEST(CollectMetrics, SnapshotCountersAreTakenForCoveredProcessesWithoutOpeningThem) {
    FakeProcessSource source({Measurable(4, L"System", 150), Measurable(100, L"chrome.exe"),
                              Measurable(200, L"notepad.exe"), Measurable(300, L"svchost.exe")});
    const RuleList rules = {Rule(1, L"chrome.exe, System, svchost.exe"), Rule(2, L"notepad.exe", false)};
    const auto samples = SampleWithSnapshotCounters(source, rules, {L"svc*"});

    EXPECT_TRUE(source.opens().empty());
    const ProcessSample& chrome = samples[1];
    EXPECT_EQ(chrome.handleCount, 200u);
    EXPECT_EQ(chrome.workingSetBytes, 100000u);
    EXPECT_EQ(chrome.privateBytes, 200000u);
    // Creation time has to come along with the CPU times, because ComputeCpuPercent uses it to
    // notice a reused pid.
    EXPECT_EQ(chrome.creationTime, 5000u);
    EXPECT_EQ(chrome.kernelTime, 30u);
    EXPECT_EQ(chrome.userTime, 70u);
    EXPECT_EQ(chrome.gdiObjects + chrome.userObjects, 0u) << "no rule limits them";
    // The system process, a process no enabled rule covers and an excluded one: threads only.
    for (int unmeasured : {0, 2, 3}) {
        // The snapshot carries counters for these three as well, so the zeros show that they were
        // left out on purpose.
        const ProcessSample& s = samples[unmeasured];
        EXPECT_EQ(s.handleCount + s.workingSetBytes + s.privateBytes + s.kernelTime + s.userTime + s.creationTime, 0u)
            << s.name;
        EXPECT_GT(s.threadCount, 0u) << s.name;
    }
}

TEST(CollectMetrics, SnapshotCountersOpenOnlyWhereACoveringRuleLimitsGuiObjects) {
    FakeProcess refuses = Measurable(300, L"b.exe");
    refuses.openFull = false;
    FakeProcessSource source({Measurable(100, L"a.exe"), Measurable(200, L"b.exe"), refuses, Measurable(400, L"c.exe")});
    ThresholdRule gdi = Rule(1, L"a.exe");
    gdi.maxGDIObjects = 5000;
    ThresholdRule user = Rule(2, L"b.exe");
    user.maxUSERObjects = 100;
    ThresholdRule disabled = Rule(3, L"c.exe", false);
    disabled.maxGDIObjects = 1;
    // The last rule covers every process but limits no GUI objects. It gets c.exe its handle count
    // from the snapshot without causing an open, and the disabled rule's GDI limit does not count.
    const auto samples = SampleWithSnapshotCounters(source, {gdi, user, disabled, Rule(4, L"*")});

    // Full rights only: a limited handle never reports GUI objects, so there is no second try.
    EXPECT_EQ(source.opens(), (std::vector<Open>{{100, ProcessAccess::Full}, {200, ProcessAccess::Full},
                                                 {300, ProcessAccess::Full}}));
    EXPECT_EQ(samples[0].gdiObjects, 10u);
    // The rule for a.exe limits GDI objects only, but once a process is open both kinds are read.
    EXPECT_EQ(samples[0].userObjects, 20u);
    EXPECT_EQ(samples[1].userObjects, 20u);
    EXPECT_EQ(samples[2].gdiObjects + samples[2].userObjects, 0u);
    EXPECT_EQ(samples[2].handleCount, 400u) << "the snapshot's counters all the same";
    EXPECT_EQ(samples[3].handleCount, 500u);
    EXPECT_EQ(source.openHandles(), 0);
}

TEST(CollectMetrics, GuiObjectsAreReadForQuotaSharesAndGrowthLimitsToo) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*set)(ThresholdRule&);
        bool reads;
    };
    const Case cases[] = {
        {"GDI quota share", [](ThresholdRule& r) { r.maxGDIQuotaPercent = 90; }, true},
        {"USER quota share", [](ThresholdRule& r) { r.maxUSERQuotaPercent = 90; }, true},
        {"GDI growth", [](ThresholdRule& r) { r.maxGDIGrowthPerHour = 100; }, true},
        {"USER growth", [](ThresholdRule& r) { r.maxUSERGrowthPerHour = 100; }, true},
        {"handle growth", [](ThresholdRule& r) { r.maxHandlesGrowthPerHour = 100; }, false},
        {"private bytes growth", [](ThresholdRule& r) { r.maxPrivateBytesGrowthMBPerHour = 1.5; }, false},
    };
    for (const Case& c : cases) {
        // A new source for each case, so the list of GUI queries starts empty.
        FakeProcessSource source({Measurable(100, L"a.exe")});
        ThresholdRule rule = Rule(1, L"a.exe");
        c.set(rule);
        const auto samples = SampleWithSnapshotCounters(source, {rule});
        EXPECT_EQ(!source.guiQueries().empty(), c.reads) << c.what;
        EXPECT_EQ(samples[0].gdiObjects, c.reads ? 10u : 0u) << c.what;
    }
}

TEST(CollectMetrics, AFailedQueryLeavesOnlyItsOwnFieldsAtZero) {
    FakeProcess p = Measurable(10, L"a.exe");
    // An empty optional makes that one query fail; opening the process still works.
    p.handles.reset();
    p.times.reset();
    FakeProcessSource source({p});
    const auto samples = Sample(source, {Rule(1, L"")});
    EXPECT_EQ(samples[0].handleCount, 0u);
    EXPECT_EQ(samples[0].kernelTime + samples[0].userTime + samples[0].creationTime, 0u);
    EXPECT_EQ(samples[0].workingSetBytes, 10000u);
    EXPECT_EQ(samples[0].gdiObjects, 10u);
}

// ComputeCpuPercent over hand-made samples: 4 processors, ticks in ms, times in 100 ns.
class CpuPercentTest : public ::testing::Test {
protected:
    // The default creation time is the same for each call, so samples with one pid count as one
    // process unless a test passes another value.
    static ProcessSample Times(std::uint32_t pid, std::uint64_t kernel, std::uint64_t user, std::uint64_t creation = 77) {
        ProcessSample s;
        s.pid = pid;
        s.kernelTime = kernel;
        s.userTime = user;
        s.creationTime = creation;
        return s;
    }
    // Takes the samples by value and returns them with CPU shares filled in. The history is a
    // member, so each call is measured against the calls before it.
    std::vector<ProcessSample> Poll(std::vector<ProcessSample> samples) {
        ComputeCpuPercent(samples, history, clock, 4);
        return samples;
    }
    FakeClock clock;
    CpuHistory history;
};

TEST_F(CpuPercentTest, AveragesOverTheTimeSinceTheLastMeasurement) {
    EXPECT_EQ(Poll({Times(1, 1'000'000, 1'000'000)})[0].cpuPercent, 0.0);  // first measurement
    clock.Advance(1000);
    // 2 s of CPU (1 s kernel + 1 s user) over 1 s of wall time on 4 processors.
    EXPECT_DOUBLE_EQ(Poll({Times(1, 11'000'000, 11'000'000)})[0].cpuPercent, 50.0);
    clock.Advance(2000);
    // Only user time grew, by 1,000,000 units or 0.1 s. Over 2 s on 4 processors that is 0.1 / 8,
    // or 1.25 percent.
    EXPECT_DOUBLE_EQ(Poll({Times(1, 11'000'000, 12'000'000)})[0].cpuPercent, 1.25);
    // No time has passed since the last poll, so there is nothing to divide by and the result is
    // 0, however much the times grew.
    EXPECT_DOUBLE_EQ(Poll({Times(1, 11'000'000, 99'000'000)})[0].cpuPercent, 0.0);  // same tick: no figure
}

TEST_F(CpuPercentTest, IsLimitedToTheRangeZeroToHundred) {
    // The 10 units matter: kernel and user times that are both zero count as not read, and there
    // would be nothing to compare the next poll with.
    Poll({Times(1, 0, 10)});
    clock.Advance(100);
    // The plain result would be 0.5 / (0.1 * 4) = 125 percent, which is cut to 100.
    EXPECT_EQ(Poll({Times(1, 5'000'000, 10)})[0].cpuPercent, 100.0);  // 0.5 s busy in 0.1 s on 4 CPUs
}

TEST_F(CpuPercentTest, AReusedProcessIdStartsAfresh) {
    Poll({Times(1, 0, 1'000)});
    clock.Advance(1000);
    // Another process with the same pid: no figure against the old times, and its own times are kept.
    EXPECT_EQ(Poll({Times(1, 10'000'000, 10'000'000, 99)})[0].cpuPercent, 0.0);
    EXPECT_EQ(history.at(1).creationTime, 99u);
    clock.Advance(1000);
    // Measured against the new process's own first reading: 1 s more kernel time over 1 s on 4
    // processors.
    EXPECT_DOUBLE_EQ(Poll({Times(1, 20'000'000, 10'000'000, 99)})[0].cpuPercent, 25.0);
}

TEST_F(CpuPercentTest, UnreadTimesKeepTheEntryAndGoneProcessesLoseIt) {
    Poll({Times(1, 0, 1'000), Times(2, 0, 1'000)});
    clock.Advance(1000);
    // pid 1 not measured this time (times 0), pid 2 gone.
    const auto samples = Poll({Times(1, 0, 0)});
    EXPECT_EQ(samples[0].cpuPercent, 0.0);
    ASSERT_EQ(history.size(), 1u);
    // The tick of the first poll, not 1,001,000: an unread sample must not move the entry's time
    // forward while its CPU times stay old.
    EXPECT_EQ(history.at(1).tick, 1'000'000u);
    clock.Advance(1000);
    // Measured again: the figure covers the whole two seconds.
    EXPECT_DOUBLE_EQ(Poll({Times(1, 0, 8'001'000)})[0].cpuPercent, 10.0);
}

TEST(Sampling, APollOverTheFakeSourceGivesCpuAtTheSecondPoll) {
    FakeProcess p = Measurable(10, L"a.exe");
    p.times = ProcessTimes{42, 0, 0};
    FakeProcessSource source({p, Measurable(20, L"b.exe")}, 2);
    FakeClock clock;
    CpuHistory history;
    const RuleList rules = {Rule(1, L"a.exe")};
    // Enumerates, collects and computes as one poll does. The history lives outside the lambda, so
    // the second call can compare with the first.
    auto poll = [&] {
        auto samples = Sample(source, rules);
        ComputeCpuPercent(samples, history, clock, source.ProcessorCount());
        return samples;
    };
    // Gives the process some CPU time before the first poll, since zero times would count as not
    // read and the second poll would then have no base.
    source.Update(10, [](FakeProcess& f) { f.times = ProcessTimes{42, 1'000'000, 0}; });
    EXPECT_EQ(poll()[0].cpuPercent, 0.0);
    clock.Advance(500);
    source.Update(10, [](FakeProcess& f) { f.times = ProcessTimes{42, 1'500'000, 500'000}; });
    const auto second = poll();
    EXPECT_DOUBLE_EQ(second[0].cpuPercent, 10.0);  // 0.1 s over 0.5 s on 2 CPUs
    EXPECT_EQ(second[1].cpuPercent, 0.0);          // b.exe is not covered, so never measured
    // The fake does have times for b.exe, but its sample keeps them at zero, so no history entry
    // is made.
    EXPECT_FALSE(history.contains(20));
}

}  // namespace
}  // namespace quenmarl
