// Leaks and spikes: sustained violations, growth rates over a window of samples, and GDI/USER quota
// shares, over the fake process table and a controlled clock, poll by poll as the monitor thread
// runs them.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>

#include "engine/gui_quotas.h"
#include "engine/poll.h"
#include "fake_clock.h"
#include "fake_process_source.h"
#include "recording_sink.h"
#include "rule_builder.h"

namespace quenmarl {
namespace {

using test::FakeClock;
using test::FakeProcess;
using test::FakeProcessSource;
using test::MakeRule;
using test::RecordingSink;

// Checks when leak and spike rules raise alerts, what the alert text says and which processes keep
// a growth history. Fixture tests set up a process table and rules, then poll: the clock moves on
// 30 s and PollOnce gets a PollState that outlives the poll, so sustained counts and growth
// histories carry over. The recording sink then shows what was raised. The other tests call
// GrowthHistory, ViolationText and GuiQuotasFromValues directly, without polling. Many expected
// rates and poll counts follow from the 30 s step, so changing it means working them out again.
constexpr std::uint64_t kPollMs = 30000;

// Memory and CPU times are the same for every process, so between polls only the handle count can
// break a limit or show growth. The creation time tells two processes with the same id apart;
// tests that restart a process pass a different one.
FakeProcess Proc(std::uint32_t pid, std::wstring name, std::uint32_t handles, std::uint64_t created = 5000) {
    FakeProcess p;
    p.pid = pid;
    p.name = std::move(name);
    p.handles = handles;
    p.memory = MemoryCounters{1u << 20, 1u << 20};
    p.times = ProcessTimes{created, 10, 10};
    return p;
}

class LeaksSpikesTest : public ::testing::Test {
protected:
    // One poll, 30 s after the last one.
    void Poll() {
        // The clock moves before the poll, so two samples never share a tick and n polls span n -
        // 1 intervals of 30 s.
        clock.Advance(kPollMs);
        PollOnce(state, {source, clock, 4, &rules, exclusions, quotas, &sink});
    }
    std::size_t Alerts() const { return sink.alerts().size(); }
    // An empty string stands for no alert, because back() on an empty list is undefined.
    std::wstring LastViolation() const { return sink.alerts().empty() ? L"" : sink.alerts().back().violation; }

    FakeProcessSource source;
    FakeClock clock;
    RecordingSink sink;
    // Built from the clock, so it has to stay declared below it: members are initialized in
    // declaration order.
    PollState state{clock};
    RuleList rules;
    ExclusionList exclusions;
    GuiQuotas quotas;
};

// Each case replays a series of polls for one process. With sustainPolls 3 and the pattern over,
// over, under, over, over, over, the count runs 1, 2, 0, 1, 2, 3, so only poll 6 alerts. Once
// reached, the count stays reached: four polls over the limit alert at 3 and again at 4. The
// values 0 and 1 both alert on the first broken poll.
TEST_F(LeaksSpikesTest, SustainPollsHoldsBackTheAlertAndTheActiveEntryUntilThatManyPollsInARow) {
    struct Case {
        std::uint32_t sustainPolls;
        std::vector<bool> broken;        // per poll: over the limit
        std::vector<int> alertPolls;     // 1-based polls that raise an alert (cooldown 0)
        std::vector<int> activePolls;    // polls after which the pair is in the active set
    };
    const Case cases[] = {
        {3, {true, true, false, true, true, true}, {6}, {6}},
        {3, {true, true, true, true}, {3, 4}, {3, 4}},
        {0, {true, false, true}, {1, 3}, {1, 3}},
        {1, {true, false, true}, {1, 3}, {1, 3}},
        {2, {true, false, true, false, true, true}, {6}, {6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sustainPolls " << c.sustainPolls);
        // A new state and sink for each case keep counts and alerts of the previous case out,
        // although the process id, creation time and rule id are the same. The clock is shared and
        // simply runs on.
        PollState fresh{clock};
        RecordingSink events;
        ThresholdRule rule = MakeRule(1, L"a.exe");
        rule.maxHandles = 1000;
        // Without a cooldown, every poll that may alert does, so the alert polls show the
        // sustained count alone.
        rule.cooldownSeconds = 0;
        rule.sustainPolls = c.sustainPolls;
        const RuleList list{rule};
        std::vector<int> alerts, active;
        for (std::size_t poll = 1; poll <= c.broken.size(); ++poll) {
            source.SetProcesses({Proc(100, L"a.exe", c.broken[poll - 1] ? 1500 : 500)});
            clock.Advance(kPollMs);
            const std::size_t before = events.alerts().size();
            PollOnce(fresh, {source, clock, 4, &list, exclusions, quotas, &events});
            if (events.alerts().size() > before) alerts.push_back(static_cast<int>(poll));
            // Looks at the last list the sink has received, so a poll that sends no new list is
            // judged by the one before it. Before the first list arrives, nothing counts as
            // active.
            const auto lists = events.activeLists();
            if (!lists.empty() && !lists.back().empty()) active.push_back(static_cast<int>(poll));
        }
        EXPECT_EQ(alerts, c.alertPolls);
        EXPECT_EQ(active, c.activePolls);
    }
}

TEST_F(LeaksSpikesTest, ASustainedCountIsNotInheritedByANewProcessWithTheSameId) {
    ThresholdRule rule = MakeRule(1, L"a.exe");
    rule.maxHandles = 1000;
    // Two polls are needed, so the count for id 100 goes 1, then 1 again for the new creation
    // time, then 2. If the count followed the id alone, the second poll would already alert.
    rule.sustainPolls = 2;
    rules = {rule};
    source.SetProcesses({Proc(100, L"a.exe", 1500, 5000)});
    Poll();
    source.SetProcesses({Proc(100, L"a.exe", 1500, 9000)});  // another instance took the id
    Poll();
    EXPECT_EQ(Alerts(), 0u);
    Poll();
    EXPECT_EQ(Alerts(), 1u);
}

// A process's history as GrowthHistory keeps it, one sample every 30 s.
struct Series {
    int flat = 0;    // samples that stay at the start value first
    int rising = 0;  // then samples that rise by `step` each
    std::uint32_t step = 100;
    std::uint64_t stepBytes = 0;
};

// Feeds a fresh history one sample per 30 s and returns its rates over windowMs, while keepMs is
// the span handed to Add. GDI and USER objects are a half and a quarter of the handles, so their
// slopes must be too; with 500 as the start and steps of 100 these divisions leave no remainder.
std::optional<GrowthRates> RatesOf(const Series& s, std::uint64_t windowMs, std::uint64_t keepMs) {
    GrowthHistory history(1);
    std::uint64_t tick = 1000;
    std::uint32_t handles = 500;
    std::uint64_t bytes = 100u << 20;
    for (int i = 0; i < s.flat + s.rising; ++i, tick += kPollMs) {
        // The first sample keeps the start value even when nothing is flat, so {0, 61} gives 61
        // samples but 60 rises, which is exactly 30 minutes.
        if (i >= s.flat && i > 0) {
            handles += s.step;
            bytes += s.stepBytes;
        }
        history.Add({tick, bytes, handles, handles / 2, handles / 4}, keepMs);
    }
    return history.Rates(windowMs);
}

// An hour holds 120 steps of 30 s, so 100 handles a step make 12000 per hour and 1 MB a step makes
// 120 MB per hour. In the {40, 21} case the last 10 minutes hold 21 samples, from 600 to 2600
// handles, all on the rising line; one flat sample among them would lower the slope.
TEST(GrowthHistory, LeastSquaresSlopePerHourOverTheWindowOnceItIsHalfFull) {
    constexpr std::uint64_t k30Min = 30 * 60000, k10Min = 10 * 60000;
    struct Case {
        const char* what;
        Series series;
        std::uint64_t windowMs;
        std::optional<double> handlesPerHour;  // nothing: not judged
        double privateMBPerHour = 0;
    };
    const Case cases[] = {
        {"100 more every 30 s", {0, 61}, k30Min, 12000.0},
        {"flat", {61, 0}, k30Min, 0.0},
        {"29 intervals: 14.5 of 30 minutes", {0, 30}, k30Min, std::nullopt},
        {"30 intervals: exactly half the window", {0, 31}, k30Min, 12000.0},
        {"one sample", {0, 1}, k30Min, std::nullopt},
        {"1 MB more every 30 s", {0, 61, 0, 1u << 20}, k30Min, 0.0, 120.0},
        {"only the last 10 minutes count", {40, 21}, k10Min, 12000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<GrowthRates> rates = RatesOf(c.series, c.windowMs, k30Min);
        // Stops the test when only one side has a value, so past the next line both can be
        // dereferenced.
        ASSERT_EQ(rates.has_value(), c.handlesPerHour.has_value());
        if (!rates) continue;
        EXPECT_NEAR(rates->handlesPerHour, *c.handlesPerHour, 1e-6);
        EXPECT_NEAR(rates->gdiPerHour, *c.handlesPerHour / 2, 1e-6);
        EXPECT_NEAR(rates->userPerHour, *c.handlesPerHour / 4, 1e-6);
        EXPECT_NEAR(rates->privateMBPerHour, c.privateMBPerHour, 1e-6);
    }
}

TEST(GrowthHistory, HoldsAtMost360SamplesSpreadOverTheLongestWindowWhateverThePollInterval) {
    // Polls every second against a 30-minute window: 1800 polls, at most 360 samples kept, and the
    // window is still judged over its whole span.
    GrowthHistory history(1);
    // Both ends are included, so the samples span exactly 1800 s. Handles rise by one a second and
    // lie on a straight line, so whichever samples are kept, the slope must be 3600 per hour.
    for (std::uint64_t i = 0; i <= 1800; ++i) history.Add({i * 1000, 0, static_cast<std::uint32_t>(i), 0, 0}, 1800000);
    EXPECT_LE(history.Size(), GrowthHistory::kCapacity);
    EXPECT_LE(history.CapacityInUse(), GrowthHistory::kCapacity);
    const std::optional<GrowthRates> rates = history.Rates(1800000);
    ASSERT_TRUE(rates);
    EXPECT_NEAR(rates->handlesPerHour, 3600.0, 1e-6);
}

TEST(GrowthHistory, RatesAsAPlainFitOverTheLastWindowWhileSamplesComeAndGo) {
    // A random walk of large values for hours: the history's fit over its window (kept up as
    // samples come and go) against a plain least-squares fit over the same samples, and the same
    // samples through a window that is not the longest (fitted sample by sample).
    constexpr std::uint64_t kWindow = 30 * 60000;
    // The fixed seed gives the same walk on every run, so a failure at a given poll can be
    // repeated.
    std::mt19937_64 random(7);
    GrowthHistory history(1);
    std::vector<GrowthPoint> fed;
    // The large tick and byte values make rounding errors show: sums over raw values of this size
    // would lose digits that the small differences between samples need.
    GrowthPoint p{5'000'000'000'000ull, 40ull << 30, 3000, 500, 700};
    for (int i = 0; i < 600; ++i) {
        p.tick += kPollMs;
        p.handles += static_cast<std::uint32_t>(random() % 50);
        p.privateBytes += random() % (8u << 20);
        p.gdiObjects = 500 + static_cast<std::uint32_t>(random() % 9);
        p.userObjects += i % 2;
        history.Add(p, kWindow);
        fed.push_back(p);
        // At i = 60 the history has 61 samples, 60 intervals of 30 s, which fill the window for
        // the first time. Earlier polls have too few samples for fit(61).
        if (i < 60) continue;
        // The private-bytes rate of the last n samples, fitted plainly.
        auto fit = [&fed](std::size_t n) {
            long double st = 0, stt = 0, sy = 0, sty = 0;
            for (std::size_t k = fed.size() - n; k < fed.size(); ++k) {
                // Time is counted back from the newest sample, and the ticks are subtracted as
                // integers first, so their large common part cancels exactly before any rounding.
                const long double t = -static_cast<long double>(fed.back().tick - fed[k].tick);
                const long double y = static_cast<long double>(fed[k].privateBytes);
                st += t, stt += t * t, sy += y, sty += t * y;
            }
            // The usual least-squares slope, in bytes per millisecond, turned into MB per hour.
            return static_cast<double>((n * sty - st * sy) / (n * stt - st * st) * 3600000.0L / 1048576.0L);
        };
        const std::optional<GrowthRates> all = history.Rates(kWindow);      // 61 samples: both ends in
        // One millisecond less leaves out the sample exactly 30 minutes old, so 60 remain.
        const std::optional<GrowthRates> part = history.Rates(kWindow - 1);  // the oldest of them out
        ASSERT_TRUE(all && part);
        ASSERT_NEAR(all->privateMBPerHour, fit(61), 1e-6 * std::abs(fit(61))) << "poll " << i;
        ASSERT_NEAR(part->privateMBPerHour, fit(60), 1e-6 * std::abs(fit(60))) << "poll " << i;
        // One USER object is added every second poll, which is 60 per hour. The values climb in
        // stairs rather than on a line, so the fitted slope sways a little and needs the wide
        // tolerance.
        ASSERT_NEAR(all->userPerHour, 60.0, 1.0) << "poll " << i;
    }
}

TEST_F(LeaksSpikesTest, AGrowthAlertComesWhenTheWindowIsHalfFullAndARestartedProcessStartsAnew) {
    ThresholdRule rule = MakeRule(1, L"a.exe");
    rule.maxHandlesGrowthPerHour = 1000;
    rule.cooldownSeconds = 0;
    rules = {rule};
    std::uint32_t handles = 300;
    // The handle count lives outside the lambda and keeps climbing across calls, also over the
    // restart. The new instance therefore continues the old one's line, and only its creation time
    // can keep the two histories apart.
    auto climb = [&](std::uint64_t created, int polls) {
        for (int i = 0; i < polls; ++i) {
            source.SetProcesses({Proc(100, L"a.exe", handles, created)});
            handles += 100;
            Poll();
        }
    };
    climb(5000, 30);  // 29 intervals: not half of the 30 minutes yet
    EXPECT_EQ(Alerts(), 0u);
    climb(5000, 1);
    ASSERT_EQ(Alerts(), 1u);
    EXPECT_EQ(LastViolation(), L"Handles growth: +12000/h > 1000/h");
    EXPECT_EQ(sink.alerts().back().violationBits, kViolationHandlesGrowth);  // a growth alert, not a threshold one

    climb(9000, 30);  // the same id, another instance: its own history from its first sample
    EXPECT_EQ(Alerts(), 1u);
    climb(9000, 1);
    EXPECT_EQ(Alerts(), 2u);
}

TEST_F(LeaksSpikesTest, OnlyMeasuredProcessesThatAGrowthRuleCoversHaveAHistoryAndItEndsWithThem) {
    // Five processes run, but one history is expected: b.exe is excluded, sys.exe cannot be
    // opened, c.exe has only a plain handle rule, and System gets none although sys* matches its
    // name, as matching ignores ASCII case.
    ThresholdRule growth = MakeRule(1, L"a.exe, b.exe, sys*");
    growth.maxPrivateBytesGrowthMBPerHour = 10;
    ThresholdRule plain = MakeRule(2, L"c.exe");
    plain.maxHandles = 100;
    FakeProcess closed = Proc(300, L"sys.exe", 10);
    closed.openFull = closed.openLimited = false;
    rules = {growth, plain};
    exclusions = {L"b.exe"};
    source.SetProcesses({Proc(100, L"a.exe", 10), Proc(200, L"b.exe", 10), closed, Proc(400, L"c.exe", 10),
                         Proc(4, L"System", 10)});
    Poll();
    EXPECT_EQ(state.growth.Tracked(), 1u);  // a.exe only
    source.SetProcesses({Proc(400, L"c.exe", 10)});
    Poll();
    EXPECT_EQ(state.growth.Tracked(), 0u);
    source.SetProcesses({Proc(100, L"a.exe", 10)});
    // The pattern still covers a.exe, so this shows that a disabled rule starts no history.
    rules[0].enabled = false;
    Poll();
    EXPECT_EQ(state.growth.Tracked(), 0u);
}

TEST_F(LeaksSpikesTest, ATrackedProcessFollowsRuleChangesAtTheNextPoll) {
    ThresholdRule growth = MakeRule(1, L"a.exe");
    growth.maxHandlesGrowthPerHour = 1000;
    ThresholdRule handles = MakeRule(2, L"b.exe");
    handles.maxHandles = 100;
    rules = {growth, handles};
    source.SetProcesses({Proc(100, L"a.exe", 500)});
    Poll();
    EXPECT_EQ(state.growth.Tracked(), 1u);
    EXPECT_EQ(Alerts(), 0u);

    // The rule list is edited in place and PollOnce gets the same pointer as before, so a changed
    // address cannot be what tells it that the rules differ.
    rules[1].processPattern = L"a.exe";  // the handle rule now covers the tracked process too
    Poll();
    ASSERT_EQ(Alerts(), 1u);
    EXPECT_EQ(sink.alerts()[0].ruleId, 2u);
    EXPECT_EQ(LastViolation(), L"Handles: 500 > 100");

    rules[0].processPattern = L"x.exe";  // and the growth rule no longer does: its history goes
    Poll();
    EXPECT_EQ(state.growth.Tracked(), 0u);
}

// Unlike fixed limits, a share is broken as soon as it is reached: 9000 of 10000 breaks 90%
// although the text says ">", while 8999 does not. A percentage of 0 turns the check off, even
// with the quota fully used.
TEST(QuotaShare, ReachingTheShareIsAViolation) {
    struct Case {
        GuiQuotas quotas;
        std::uint32_t gdiPercent, userPercent, gdi, user;
        const wchar_t* text;
    };
    const Case cases[] = {
        {{10000, 10000}, 90, 0, 8999, 0, L""},
        {{10000, 10000}, 90, 0, 9000, 0, L"GDI: 9000 (90% of 10000) > 90%"},
        {{10000, 10000}, 90, 0, 9100, 0, L"GDI: 9100 (91% of 10000) > 90%"},
        {{10000, 18000}, 0, 50, 0, 8999, L""},
        {{10000, 18000}, 0, 50, 0, 9000, L"USER: 9000 (50% of 18000) > 50%"},
        {{333, 10000}, 10, 0, 33, 0, L""},  // 10% of 333 is 33.3: 34 reaches it
        {{333, 10000}, 10, 0, 34, 0, L"GDI: 34 (10% of 333) > 10%"},
        {{10000, 10000}, 0, 0, 10000, 10000, L""},
    };
    for (const Case& c : cases) {
        ThresholdRule rule = MakeRule(1, L"");
        rule.maxGDIQuotaPercent = c.gdiPercent;
        rule.maxUSERQuotaPercent = c.userPercent;
        ProcessSample s;
        s.gdiObjects = c.gdi;
        s.userObjects = c.user;
        EXPECT_EQ(ViolationText(rule, s, c.quotas), c.text) << c.gdi << "/" << c.user;
    }
}

// Fixes the order of the parts and the rounding in the text: 2400.4 shows as +2400 and 75.25 as
// +75.2. No fixed GDI limit is set, so the 6000 GDI objects appear only as a share, and the empty
// quotas argument supplies the 10000 it is measured against.
TEST(ViolationText, FixedLimitsThenQuotaSharesThenGrowth) {
    ThresholdRule rule = MakeRule(1, L"");
    rule.maxHandles = 4000;
    rule.maxUSERObjects = 100;
    rule.maxGDIQuotaPercent = 50;
    rule.maxHandlesGrowthPerHour = 1000;
    rule.maxPrivateBytesGrowthMBPerHour = 50.5;
    rule.maxGDIGrowthPerHour = 100;
    rule.maxUSERGrowthPerHour = 100;
    ProcessSample s;
    s.handleCount = 5000;
    s.gdiObjects = 6000;
    s.userObjects = 200;
    const GrowthRates rates{2400.4, 75.25, 100.0, 150.0};  // GDI growth equal to its limit: no violation
    EXPECT_EQ(ViolationText(rule, s, {}, rates),
              L"Handles: 5000 > 4000; USER Objects: 200 > 100; GDI: 6000 (60% of 10000) > 50%; "
              L"Handles growth: +2400/h > 1000/h; Private Bytes growth: +75.2 MB/h > 50.5 MB/h; "
              L"USER Objects growth: +150/h > 100/h");
}

TEST(GuiQuotas, ValuesOutsideWhatWindowsAcceptsGiveTheDefault) {
    struct Case {
        std::optional<std::uint32_t> gdi, user;
        std::uint32_t wantGdi, wantUser;
    };
    // The pairs sit on both sides of each bound: 256 to 65536 is kept for GDI and 200 to 18000 for
    // USER, ends included. A value that is absent, zero or one step outside gives 10000.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 10000, 10000}, {255, 199, 10000, 10000}, {256, 200, 256, 200},
        {65536, 18000, 65536, 18000},              {65537, 18001, 10000, 10000}, {0, 0, 10000, 10000},
    };
    for (const Case& c : cases) {
        const GuiQuotas q = GuiQuotasFromValues(c.gdi, c.user);
        EXPECT_EQ(q.gdi, c.wantGdi);
        EXPECT_EQ(q.user, c.wantUser);
    }
}

}  // namespace
}  // namespace quenmarl
