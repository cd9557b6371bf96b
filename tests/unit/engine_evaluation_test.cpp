// Rule evaluation: violation texts, cooldowns, alerts in order, the active set and its notices.
#include <gtest/gtest.h>

#include "engine/evaluation.h"
#include "fake_clock.h"
#include "recording_sink.h"
#include "rule_builder.h"
#include "trace_recorder.h"

namespace quenmarl {
namespace {

using test::FakeClock;
using test::RecordingSink;

// Fields not set here keep the defaults of ProcessSample; each test raises just the values it
// wants over a limit.
ProcessSample Process(std::uint32_t pid, std::wstring name) {
    ProcessSample s;
    s.pid = pid;
    s.name = std::move(name);
    return s;
}

// An empty pattern covers every process. Limits are left for the test to set, and a rule without
// them never fires.
ThresholdRule Rule(std::uint32_t id, std::wstring pattern) { return test::MakeRule(id, std::move(pattern)); }

TEST(ViolationText, ListsEveryExceededLimitInTableOrder) {
    ProcessSample s = Process(1, L"a.exe");
    s.handleCount = 5000;
    s.workingSetBytes = 1536ull << 20;
    s.privateBytes = (1024ull << 20) + 1;  // one byte over prints as equal
    // Prints as 97.3: the text rounds to one decimal.
    s.cpuPercent = 97.26;
    s.threadCount = 300;
    s.gdiObjects = 10001;
    s.userObjects = 10002;
    ThresholdRule r = Rule(1, L"");
    r.maxHandles = 4000;
    r.maxWorkingSetBytes = 1024ull << 20;
    r.maxPrivateBytes = 1024ull << 20;
    r.maxCPUPercent = 95;
    r.maxThreads = 200;
    r.maxGDIObjects = 10000;
    r.maxUSERObjects = 10000;
    // The whole string is compared, so the order of the parts, the "; " between them and the units
    // are all fixed here.
    EXPECT_EQ(ViolationText(r, s),
              L"Handles: 5000 > 4000; Working Set: 1536 MB > 1024 MB; Private Bytes: 1024 MB > 1024 MB; "
              L"CPU: 97.3% > 95.0%; Threads: 300 > 200; GDI Objects: 10001 > 10000; USER Objects: 10002 > 10000");

    // The sample still exceeds the other values, but a limit this rule does not set adds no part
    // to the text.
    ThresholdRule two = Rule(1, L"");
    two.maxHandles = 4000;
    two.maxThreads = 200;
    EXPECT_EQ(ViolationText(two, s), L"Handles: 5000 > 4000; Threads: 300 > 200");
}

TEST(ViolationText, LimitsAreStrictAndZeroMeansNone) {
    ProcessSample s = Process(1, L"a.exe");
    s.handleCount = 4000;
    s.cpuPercent = 95.0;
    // The largest possible values, against limits this rule leaves unset: an unset limit must not
    // be read as a limit of 0, which these would break.
    s.threadCount = 0xFFFFFFFF;
    s.workingSetBytes = ~0ull;
    ThresholdRule r = Rule(1, L"");
    r.maxHandles = 4000;  // equal: no violation
    r.maxCPUPercent = 95.0;
    EXPECT_EQ(ViolationText(r, s), L"");
    s.handleCount = 4001;
    // The comparison uses the raw value and not the printed one: 95.04 is over 95.0, though both
    // print as 95.0%.
    s.cpuPercent = 95.04;
    EXPECT_EQ(ViolationText(r, s), L"Handles: 4001 > 4000; CPU: 95.0% > 95.0%");
    r.maxCPUPercent = -1.0;  // 0 or less: no CPU limit
    r.maxHandles = 0;
    EXPECT_EQ(ViolationText(r, s), L"");
    r.maxCPUPercent = 0.0;
    s.cpuPercent = 100.0;
    EXPECT_EQ(ViolationText(r, s), L"");
}

// Each test gets a new fixture, so cooldowns and the active set start empty. The evaluator is
// built from the clock, which therefore has to be declared before it.
class EvaluationTest : public ::testing::Test {
protected:
    // One call stands for one poll. Disabled rules are dropped by EnabledRules before the
    // evaluator sees them.
    void Evaluate(const RuleList& rules, const std::vector<ProcessSample>& samples) {
        evaluator.EvaluateRules(EnabledRules(rules), samples, &sink);
    }
    // Renders each alert as pid/process/rule: violation, in the order the sink got them, so one
    // comparison checks both order and content.
    std::vector<std::wstring> AlertTexts() const {
        std::vector<std::wstring> texts;
        for (const AlertRecord& a : sink.alerts()) {
            texts.push_back(Format(L"%u/%s/%u: %s", a.pid, a.processName, a.ruleId, a.violation));
        }
        return texts;
    }
    FakeClock clock;
    RecordingSink sink;
    RuleEvaluator evaluator{clock};
};

TEST_F(EvaluationTest, AlertsFollowSampleThenRuleOrderAndTraceEachOne) {
    test::TraceRecorder traces;
    ThresholdRule threads = Rule(7, L"*.exe");
    threads.maxThreads = 10;
    ThresholdRule handles = Rule(3, L"b.exe, c.exe");
    handles.maxHandles = 100;
    ThresholdRule disabled = Rule(9, L"");
    disabled.maxThreads = 1;
    disabled.enabled = false;
    ThresholdRule limitless = Rule(11, L"");  // covers everything, can never fire
    // The pids run downwards so that sample order and key order differ; otherwise the checks below
    // could not tell one from the other.
    std::vector<ProcessSample> samples = {Process(30, L"c.exe"), Process(20, L"b.exe"), Process(10, L"a.exe"),
                                          Process(40, L"System")};
    samples[0].threadCount = 11;
    samples[0].handleCount = 101;
    samples[1].handleCount = 500;
    samples[2].threadCount = 12;
    // System has 200 threads but matches neither "*.exe" nor the list of names. Only the disabled
    // rule and the one without limits cover it, so it must stay silent.
    samples[3].threadCount = 200;
    Evaluate({disabled, threads, handles, limitless}, samples);

    // Samples are the outer loop and rules the inner one, in list order and not by id: for PID 30,
    // rule 7 comes before rule 3 because it stands first in the list.
    EXPECT_EQ(AlertTexts(), (std::vector<std::wstring>{L"30/c.exe/7: Threads: 11 > 10", L"30/c.exe/3: Handles: 101 > 100",
                                                       L"20/b.exe/3: Handles: 500 > 100", L"10/a.exe/7: Threads: 12 > 10"}));
    EXPECT_EQ(traces.lines(), (std::vector<std::wstring>{
                                  L"ALERT: PID 30 (c.exe) Rule 7: Threads: 11 > 10", L"ALERT: PID 30 (c.exe) Rule 3: Handles: 101 > 100",
                                  L"ALERT: PID 20 (b.exe) Rule 3: Handles: 500 > 100", L"ALERT: PID 10 (a.exe) Rule 7: Threads: 12 > 10"}));
    EXPECT_EQ(sink.alerts()[0].time, clock.LocalNow());
    // PID 30 is over its thread limit too, but that belongs to rule 7; the bits cover only the
    // limits of the alert's own rule.
    EXPECT_EQ(sink.alerts()[1].violationBits, kViolationHandles);  // the limits it broke

    // One notice after the alerts, with the whole set in key order.
    const auto lists = sink.activeLists();
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].size(), 4u);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> keys;
    for (const ActiveAlert& a : lists[0]) keys.emplace_back(a.pid, a.ruleId);
    // The active set is sorted by pid, then rule id, unlike the alerts above. The checks on index
    // 3 below therefore look at PID 30 under rule 7.
    EXPECT_EQ(keys, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{10, 7}, {20, 3}, {30, 3}, {30, 7}}));
    EXPECT_EQ(lists[0][3].violation, L"Threads: 11 > 10");
    EXPECT_EQ(lists[0][3].processName, L"c.exe");
    // A pair that has just entered has the same first and last time, that of this poll.
    EXPECT_EQ(lists[0][3].firstSeen, clock.LocalNow());
    EXPECT_EQ(lists[0][3].lastSeen, clock.LocalNow());
}

TEST_F(EvaluationTest, CooldownHoldsAlertsBackWhileTheActiveSetKeepsThePair) {
    ThresholdRule r = Rule(1, L"a.exe");
    r.maxThreads = 10;
    r.cooldownSeconds = 60;
    std::vector<ProcessSample> samples = {Process(5, L"a.exe")};
    samples[0].threadCount = 20;

    Evaluate({r}, samples);
    EXPECT_EQ(sink.alerts().size(), 1u);
    // One millisecond short of the 60 s cooldown, so the second poll is still held back.
    clock.Advance(59'999);
    Evaluate({r}, samples);
    EXPECT_EQ(sink.alerts().size(), 1u);
    clock.Advance(1);  // exactly 60 s after the last alert
    Evaluate({r}, samples);
    EXPECT_EQ(sink.alerts().size(), 2u);
    // The cooldown runs from the latest alert and not the first: 90 s have passed since the first,
    // but only 30 s since the second.
    clock.Advance(30'000);
    Evaluate({r}, samples);
    EXPECT_EQ(sink.alerts().size(), 2u);
    EXPECT_EQ(sink.activeLists().size(), 1u);  // the pair never left the set

    // A second rule on the same process has its own cooldown entry.
    ThresholdRule other = r;
    other.id = 2;
    // Rule 1 is still 30 s into its cooldown, so the one new alert can only come from rule 2.
    Evaluate({r, other}, samples);
    EXPECT_EQ(AlertTexts().back(), L"5/a.exe/2: Threads: 20 > 10");
    EXPECT_EQ(sink.alerts().size(), 3u);
}

TEST_F(EvaluationTest, ZeroCooldownAlertsAtEveryPoll) {
    ThresholdRule r = Rule(1, L"");
    r.maxThreads = 1;
    r.cooldownSeconds = 0;
    std::vector<ProcessSample> samples = {Process(5, L"a.exe")};
    samples[0].threadCount = 2;
    // The clock stands still between these polls: with a cooldown of 0, even no elapsed time is
    // enough for another alert.
    for (int i = 0; i < 3; ++i) Evaluate({r}, samples);
    EXPECT_EQ(sink.alerts().size(), 3u);
}

// A cooldown belongs to the pid and rule id, and the process name plays no part in it.
TEST_F(EvaluationTest, CooldownsOutliveTheProcessAndPassToAReusedPid) {
    ThresholdRule r = Rule(1, L"");
    r.maxThreads = 1;
    std::vector<ProcessSample> old = {Process(5, L"old.exe")};
    old[0].threadCount = 2;
    Evaluate({r}, old);
    // A poll without the process takes the pair out of the active set but leaves its cooldown
    // entry in place.
    Evaluate({r}, {});  // gone
    // Has to stay shorter than the cooldown MakeRule gives the rule, or the reused pid would alert
    // on its own account.
    clock.Advance(10'000);
    std::vector<ProcessSample> reused = {Process(5, L"new.exe")};
    reused[0].threadCount = 2;
    Evaluate({r}, reused);
    EXPECT_EQ(sink.alerts().size(), 1u);
}

TEST_F(EvaluationTest, TheActiveSetNotifiesOnKeyChangesOnlyAndCarriesFirstSeen) {
    ThresholdRule r = Rule(1, L"");
    r.maxThreads = 10;
    std::vector<ProcessSample> samples = {Process(5, L"a.exe"), Process(6, L"b.exe")};
    samples[0].threadCount = 20;

    clock.SetLocal({2024, 1, 1, 1, 8, 0, 0, 0});
    Evaluate({r}, samples);
    ASSERT_EQ(sink.activeLists().size(), 1u);

    // Same key, other values and time: no notice.
    clock.SetLocal({2024, 1, 1, 1, 9, 0, 0, 0});
    samples[0].threadCount = 30;
    Evaluate({r}, samples);
    ASSERT_EQ(sink.activeLists().size(), 1u);
    ASSERT_EQ(sink.activeLists()[0].size(), 1u);
    // The sink still holds the list from 08:00, as the change from 20 to 30 threads sent none.
    EXPECT_EQ(sink.activeLists()[0][0].violation, L"Threads: 20 > 10");

    // A second pair enters: notice with both; the first keeps its firstSeen, lastSeen is this poll's.
    clock.SetLocal({2024, 1, 1, 1, 10, 0, 0, 0});
    samples[1].threadCount = 11;
    Evaluate({r}, samples);
    auto lists = sink.activeLists();
    ASSERT_EQ(lists.size(), 2u);
    ASSERT_EQ(lists[1].size(), 2u);
    EXPECT_EQ(lists[1][0].firstSeen.hour, 8);
    EXPECT_EQ(lists[1][0].lastSeen.hour, 10);
    // The text is up to date although the poll that first saw 30 threads gave no notice: a list
    // carries the values of the poll that sends it.
    EXPECT_EQ(lists[1][0].violation, L"Threads: 30 > 10");
    EXPECT_EQ(lists[1][1].firstSeen.hour, 10);

    // Same size, different key: still a change.
    samples[0].threadCount = 1;
    // PID 5 leaves as PID 7 enters, so the set stays at two pairs; comparing sizes alone would
    // miss the change.
    samples.push_back(Process(7, L"c.exe"));
    samples[2].threadCount = 12;
    Evaluate({r}, samples);
    lists = sink.activeLists();
    ASSERT_EQ(lists.size(), 3u);
    ASSERT_EQ(lists[2].size(), 2u);
    EXPECT_EQ(lists[2][0].pid, 6u);
    EXPECT_EQ(lists[2][1].pid, 7u);

    // All clear: one empty notice, then silence.
    for (auto& s : samples) s.threadCount = 0;
    // The first of these polls empties the set and sends the empty list; the second goes from
    // empty to empty and sends nothing.
    Evaluate({r}, samples);
    Evaluate({r}, samples);
    lists = sink.activeLists();
    ASSERT_EQ(lists.size(), 4u);
    EXPECT_TRUE(lists[3].empty());
}

TEST_F(EvaluationTest, ClearActiveAlertsNotifiesOnlyWhenSomethingWasActive) {
    // Nothing has been evaluated yet, so the set is empty and clearing it is no change.
    evaluator.ClearActiveAlerts(&sink);
    EXPECT_TRUE(sink.activeLists().empty());
    ThresholdRule r = Rule(1, L"");
    r.maxThreads = 1;
    std::vector<ProcessSample> samples = {Process(5, L"a.exe")};
    samples[0].threadCount = 2;
    Evaluate({r}, samples);
    evaluator.ClearActiveAlerts(&sink);
    ASSERT_EQ(sink.activeLists().size(), 2u);
    EXPECT_TRUE(sink.activeLists()[1].empty());
    // The next poll finds the pair again (its cooldown untouched: no second alert).
    Evaluate({r}, samples);
    // Three lists in all: the pair entering, the clear, and the pair entering again.
    EXPECT_EQ(sink.activeLists().size(), 3u);
    EXPECT_EQ(sink.alerts().size(), 1u);
}

TEST_F(EvaluationTest, WithoutASinkNothingIsCalledButStateMoves) {
    ThresholdRule r = Rule(1, L"");
    r.maxThreads = 1;
    std::vector<ProcessSample> samples = {Process(5, L"a.exe")};
    samples[0].threadCount = 2;
    // If a null sink skipped the bookkeeping as well as the calls, the next poll would raise an
    // alert and send a list.
    evaluator.EvaluateRules(EnabledRules({r}), samples, nullptr);
    Evaluate({r}, samples);  // cooldown was stored, the pair is already active
    EXPECT_TRUE(sink.alerts().empty());
    EXPECT_TRUE(sink.activeLists().empty());
}

// A sink that overrides only OnAlert: active-set changes reach the base and do nothing.
TEST_F(EvaluationTest, ASinkWithOnlyOnAlertIgnoresActiveSetChanges) {
    struct AlertsOnly final : IAlertSink {
        int alerts = 0;
        void OnAlert(const AlertRecord&) override { ++alerts; }
    } alertsOnly;
    ThresholdRule r = Rule(1, L"");
    r.maxThreads = 1;
    std::vector<ProcessSample> samples = {Process(5, L"a.exe")};
    samples[0].threadCount = 2;
    evaluator.EvaluateRules(EnabledRules({r}), samples, &alertsOnly);
    // The pair is active from the poll before, so this is a real change that the base handler has
    // to absorb.
    evaluator.ClearActiveAlerts(&alertsOnly);
    EXPECT_EQ(alertsOnly.alerts, 1);
}

}  // namespace
}  // namespace quenmarl
