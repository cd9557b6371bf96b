// The process table a poll publishes (which processes it measured, with which counters, and their
// growth rates), its rows, sort order and cell texts, and the rule prefilled from a process.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/monitor_engine.h"
#include "engine/poll.h"
#include "engine/process_table.h"
#include "fake_clock.h"
#include "fake_process_source.h"
#include "recording_sink.h"
#include "rule_builder.h"

namespace quenmarl {
namespace {

using namespace std::chrono_literals;
using test::FakeClock;
using test::FakeProcess;
using test::FakeProcessSource;
using test::MakeRule;

// Memory and creation time are worked out from the pid, so a figure found in a sample shows which
// process it came from: pid 200 gets a 200 MB working set and 400 MB of private bytes. GDI and
// USER counts are the same for all, 30 and 40.
FakeProcess Proc(std::uint32_t pid, std::wstring name, std::uint32_t threads, std::uint32_t handles) {
    FakeProcess p;
    p.pid = pid;
    p.name = std::move(name);
    p.threads = threads;
    p.handles = handles;
    p.memory = MemoryCounters{std::uint64_t{pid} << 20, std::uint64_t{pid} << 21};
    p.times = ProcessTimes{1000 + pid, 10, 20};
    p.gdi = 30;
    p.user = 40;
    return p;
}

// Calls PollOnce directly on the test's own thread, with no engine and no waiting. The poll state
// is a member, so histories build up over the polls of one test and start empty in the next.
class ProcessTablePoll : public ::testing::Test {
protected:
    // A null rules pointer means the fixture's own list. Passing a list, even an empty one,
    // replaces it for this poll alone.
    bool Poll(SamplingScope scope, ProcessTable& table, const RuleList* rules = nullptr) {
        return PollOnce(state, {source, clock, 1, rules ? rules : &this->rules, exclusions, {}, nullptr, scope}, &table);
    }
    // Samples and given flags run in parallel, one flag byte per sample, and at() throws if the
    // flags are too few. The result points into the table, so it is good only while that table
    // lives unchanged. For a pid not in the table it is null and the flag output stays as it was;
    // the tests dereference without a check, so they must ask for listed pids.
    const ProcessSample* Find(const ProcessTable& table, std::uint32_t pid, std::uint8_t* given = nullptr) {
        for (std::size_t i = 0; i < table.samples.size(); ++i) {
            if (table.samples[i].pid != pid) continue;
            if (given) *given = table.given.at(i);
            return &table.samples[i];
        }
        return nullptr;
    }

    // One process for each way a poll can treat it: the system process, one a rule covers, one no
    // rule covers, and one that is excluded.
    FakeProcessSource source{{Proc(4, L"System", 90, 500), Proc(100, L"covered.exe", 5, 200),
                              Proc(200, L"other.exe", 7, 300), Proc(300, L"skip.exe", 9, 400)}};
    FakeClock clock;
    // Built from the clock, so it must stay declared after it: members are initialised in the
    // order of their declaration.
    PollState state{clock};
    RuleList rules{MakeRule(1, L"covered.exe")};
    ExclusionList exclusions{L"skip.exe"};
};

// Covered: what the rules need and nothing more; Every: each process that is not excluded, its GDI
// and USER counts too. Excluded processes and the system process stay at their thread counts.
TEST_F(ProcessTablePoll, ScopeDecidesWhichProcessesAreMeasuredAndTheTableSaysWhichCountersWereGiven) {
    // Both ways of reading counters must give the same table, apart from the GUI flag in the
    // covered scope.
    for (const bool oneCall : {false, true}) {
        SCOPED_TRACE(oneCall ? "one-call sampler" : "per-process method");
        source.CarryCounters(oneCall);
        // The wide poll of the first pass opens pid 200 as well. Left in the list, that call would
        // break the check below that the covered poll opened nothing but pid 100.
        source.ClearOpens();
        ProcessTable covered;
        ASSERT_TRUE(Poll(SamplingScope::Covered, covered));
        EXPECT_FALSE(covered.everyProcess);
        ASSERT_EQ(covered.samples.size(), 4u);
        // Starts with all bits set, so the 0 expected next must have been written from the table.
        std::uint8_t given = 0xFF;
        EXPECT_EQ(Find(covered, 200, &given)->handleCount, 0u);
        EXPECT_EQ(given, 0);
        EXPECT_EQ(Find(covered, 100, &given)->handleCount, 200u);
        // The one-call sampler opens a process only for GUI counts a rule limits: none here.
        EXPECT_EQ(given, oneCall ? kGivenHandles | kGivenMemory | kGivenTimes : kGivenHandles | kGivenMemory | kGivenTimes | kGivenGui);
        // With the one-call sampler no process is opened here, so the list is empty and the loop
        // has nothing to check.
        for (const auto& open : source.opens()) EXPECT_EQ(open.pid, 100u);

        ProcessTable every;
        ASSERT_TRUE(Poll(SamplingScope::Every, every));
        EXPECT_TRUE(every.everyProcess);
        const ProcessSample* other = Find(every, 200, &given);
        EXPECT_EQ(given, kGivenHandles | kGivenMemory | kGivenTimes | kGivenGui);
        EXPECT_EQ(other->handleCount, 300u);
        EXPECT_EQ(other->gdiObjects, 30u);
        EXPECT_EQ(other->userObjects, 40u);
        EXPECT_EQ(other->workingSetBytes, std::uint64_t{200} << 20);
        // Neither is measured even in the wide scope, but the snapshot still supplies their thread
        // counts, 90 and 9.
        for (const std::uint32_t pid : {4u, 300u}) {
            const ProcessSample* unmeasured = Find(every, pid, &given);
            EXPECT_EQ(given, 0) << pid;
            EXPECT_EQ(unmeasured->handleCount, 0u) << pid;
            EXPECT_NE(unmeasured->threadCount, 0u) << pid;
        }
        // The list has not been cleared since the covered poll, so this checks the opens of both
        // scopes.
        for (const auto& open : source.opens()) {
            EXPECT_NE(open.pid, 4u);
            EXPECT_NE(open.pid, 300u);
        }
    }
}

TEST_F(ProcessTablePoll, WithoutRulesOnlyALookAtTheTableEnumerates) {
    const RuleList none;
    ProcessTable table;
    // With nothing to judge and nobody looking, the poll gives up before it takes a snapshot,
    // which the count of 0 confirms.
    EXPECT_FALSE(Poll(SamplingScope::Covered, table, &none));
    EXPECT_EQ(source.snapshots(), 0);
    EXPECT_TRUE(Poll(SamplingScope::Every, table, &none));
    EXPECT_EQ(source.snapshots(), 1);
    std::uint8_t given = 0;
    EXPECT_EQ(Find(table, 200, &given)->handleCount, 300u);
    EXPECT_NE(given, 0);
    // A failed snapshot publishes nothing.
    source.FailSnapshot(ProcessSnapshot::Status::CreateFailed, 5);
    ProcessTable failed;
    // Uses the fixture's rules again, so a missing rule cannot be the reason for the false result.
    EXPECT_FALSE(Poll(SamplingScope::Every, failed));
}

// The rate a growth rule judges, for the processes that have a history; nothing for the others.
TEST_F(ProcessTablePoll, RatesComeFromTheFirstGrowthRuleThatCoversTheProcess) {
    // Stands first and covers the process too, but sets no growth limit, so the search for a rate
    // has to pass over it to the second rule.
    ThresholdRule plain = MakeRule(1, L"*");
    ThresholdRule growth = MakeRule(2, L"covered.exe");
    growth.maxHandlesGrowthPerHour = 100000;
    growth.growthWindowMinutes = 10;
    rules = {plain, growth};
    ProcessTable table;
    // Seven readings one minute apart: handles go from 200 to 560 and private bytes from 10 MB to
    // 16 MB. They span six minutes of the ten-minute window, which must already be enough for a
    // rate.
    for (int minute = 0; minute <= 6; ++minute) {
        source.Update(100, [minute](FakeProcess& p) {
            p.handles = 200 + 60 * minute;          // 3600 an hour
            p.memory->privateBytes = (10u + minute) << 20;  // 60 MB an hour
        });
        // Emptied before each poll, so what is checked after the loop comes from the last poll
        // alone.
        table = {};
        ASSERT_TRUE(Poll(SamplingScope::Every, table));
        clock.Advance(60000);
    }
    // Rates run parallel to the samples, with an empty entry where there is no rate, so one index
    // serves both.
    ASSERT_EQ(table.rates.size(), table.samples.size());
    for (std::size_t i = 0; i < table.samples.size(); ++i) {
        if (table.samples[i].pid != 100) {
            EXPECT_FALSE(table.rates[i]) << table.samples[i].pid;
            continue;
        }
        ASSERT_TRUE(table.rates[i]);
        EXPECT_NEAR(table.rates[i]->handlesPerHour, 3600.0, 1e-6);
        EXPECT_NEAR(table.rates[i]->privateMBPerHour, 60.0, 1e-6);
    }
    // Nobody looking: no rates are fitted for the table.
    ProcessTable covered;
    ASSERT_TRUE(Poll(SamplingScope::Covered, covered));
    EXPECT_TRUE(covered.rates.empty());
}

TEST(MonitorEngineProcessTable, EachPollPublishesAndAViewerWidensTheScope) {
    FakeProcessSource source{{Proc(100, L"covered.exe", 5, 200), Proc(200, L"other.exe", 7, 300)}};
    FakeClock clock;
    SharedRuleList rules{RuleList{MakeRule(1, L"covered.exe")}};
    MonitorEngine engine{source, clock};
    engine.pollIntervalMs = 5;
    engine.SetRules(&rules);
    EXPECT_EQ(engine.LatestProcessTable(), nullptr);
    // Returns the first published table that meets the condition, or null after ten seconds. The
    // empty pointer is spelled out with its type because both returns of the lambda must deduce
    // the same one. The caller shares ownership, so the table outlives later polls.
    const auto waitFor = [&engine](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            if (const auto table = engine.LatestProcessTable(); table && done(*table)) return table;
            if (std::chrono::steady_clock::now() > deadline) return std::shared_ptr<const ProcessTable>{};
            std::this_thread::sleep_for(1ms);
        }
    };
    engine.Start();
    const auto first = waitFor([](const ProcessTable& t) { return t.poll >= 1; });
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->everyProcess);
    EXPECT_EQ(first->samples.size(), 2u);
    engine.AddProcessViewer();
    // Waits for the flag and not just for the next table, since a poll already under way may still
    // publish one with the narrow scope.
    const auto every = waitFor([](const ProcessTable& t) { return t.everyProcess; });
    ASSERT_TRUE(every);
    EXPECT_GT(every->poll, first->poll);
    EXPECT_EQ(every->samples[1].handleCount, 300u);
    EXPECT_EQ(first->samples[1].handleCount, 0u);  // a version once taken never changes
    engine.RemoveProcessViewer();
    // Asks for a later poll number as well as the narrow scope: the tables from before the viewer
    // came are narrow too, and a poll in progress may still publish a wide one.
    ASSERT_TRUE(waitFor([p = every->poll](const ProcessTable& t) { return t.poll > p && !t.everyProcess; }));
    engine.Stop();
}

// ---- Rows, cells and order --------------------------------------------------------------------

ProcessTable Table() {
    ProcessTable t;
    // Adds a sample and its flags together, which keeps the two lists aligned. Private bytes are a
    // third of the working set, so 1.5 MB gives 0.5 MB, and the thread count is the pid modulo 50,
    // so pid 50 has 0 threads.
    const auto add = [&t](std::uint32_t pid, std::wstring name, std::uint32_t handles, std::uint64_t ws, std::uint8_t given) {
        ProcessSample s;
        s.pid = pid;
        s.name = std::move(name);
        s.handleCount = handles;
        s.workingSetBytes = ws;
        s.privateBytes = ws / 3;
        s.threadCount = pid % 50;
        s.cpuPercent = 12.345;
        s.gdiObjects = 7;
        s.userObjects = 9;
        t.samples.push_back(s);
        t.given.push_back(given);
    };
    constexpr std::uint8_t kAll = kGivenHandles | kGivenMemory | kGivenTimes | kGivenGui;
    add(10, L"Chrome.exe", 900, 1572864, kAll);                    // 1.5 MB
    add(20, L"chrome.exe", 10000, 3u << 20, kAll);
    add(30, L"svchost.exe", 0, 0, 0);                              // could not be opened
    add(40, L"notepad.exe", 55, 123456789, kGivenHandles | kGivenMemory);
    add(50, L"skip.exe", 70, 1 << 20, kAll);                       // excluded
    // One entry per sample is needed even where there is no rate. The entries left empty become
    // blank rate cells.
    t.rates.resize(t.samples.size());
    t.rates[1] = GrowthRates{2400.4, -1.26, 0, 0};
    // Both values round to nothing: -0.2 must show as "0" without a minus sign, and 0.04 as "0.0"
    // without a plus.
    t.rates[3] = GrowthRates{-0.2, 0.04, 0, 0};
    return t;
}

// The disabled rule matches every name, so a 3 in any rules cell would show that it had been
// counted. The exclusion in rule 4 leaves notepad.exe with no rule at all.
RuleList TableRules() {
    ThresholdRule off = MakeRule(3, L"*");
    off.enabled = false;
    return {MakeRule(1, L"chrome.exe"), off, MakeRule(4, L"*.exe, ~notepad.exe"), MakeRule(7, L"s*")};
}

TEST(ProcessRows, CellsFollowTheRulesListsConventions) {
    const ProcessTable table = Table();
    const ProcessRows rows = BuildProcessRows(table, TableRules(), {L"skip.exe"});
    // Joins the texts of all columns of one row, so a column added or moved changes every expected
    // list below.
    const auto cells = [&](std::size_t i) {
        std::vector<std::wstring> texts;
        for (int c = 0; c < kProcessColumnCount; ++c) texts.push_back(ProcessCellText(rows, rows.rows[i], table, c, L"excluded"));
        return texts;
    };
    using V = std::vector<std::wstring>;
    EXPECT_EQ(cells(0), (V{L"Chrome.exe", L"10", L"900", L"1.5", L"0.5", L"12.3", L"10", L"7", L"9", L"", L"", L"1, 4"}));
    EXPECT_EQ(cells(1), (V{L"chrome.exe", L"20", L"10000", L"3.0", L"1.0", L"12.3", L"20", L"7", L"9", L"+2400", L"-1.3", L"1, 4"}));
    EXPECT_EQ(cells(2), (V{L"svchost.exe", L"30", L"-", L"-", L"-", L"-", L"30", L"-", L"-", L"", L"", L"4, 7"}));
    // 123456789 bytes are 117.7 MB, and a third of that is 39.2 MB. The times and GUI flags are
    // missing, so CPU, GDI and USER show "-" although the sample holds figures for them.
    EXPECT_EQ(cells(3), (V{L"notepad.exe", L"40", L"55", L"117.7", L"39.2", L"-", L"40", L"-", L"-", L"0", L"0.0", L""}));
    // Excluded wins over the flags: all counters were given, yet their cells are blank. The thread
    // count still shows, here 0.
    EXPECT_EQ(cells(4), (V{L"skip.exe", L"50", L"", L"", L"", L"", L"0", L"", L"", L"", L"", L"excluded"}));
}

TEST(ProcessRows, SortByNumberNameOrRulesAndReverse) {
    const ProcessTable table = Table();
    const ProcessRows built = BuildProcessRows(table, TableRules(), {L"skip.exe"});
    const auto order = [&](int column, bool descending) {
        // Sorts a fresh copy each time, so no order depends on the one before it.
        ProcessRows rows = built;
        SortProcessRows(rows, table, column, descending);
        std::vector<std::uint32_t> pids;
        // A row holds its sample's position in the table. Sorting moves rows only, and the table
        // stays as it was.
        for (const ProcessRow& row : rows.rows) pids.push_back(table.samples[row.index].pid);
        return pids;
    };
    using P = std::vector<std::uint32_t>;
    // 55 < 900 < 10000 as numbers; "-" and the excluded blank below every number, by name.
    EXPECT_EQ(order(kProcessHandles, false), (P{50, 30, 40, 10, 20}));
    // The exact mirror of the ascending order, including the rows without a number.
    EXPECT_EQ(order(kProcessHandles, true), (P{20, 10, 40, 30, 50}));
    // Names ignore case; equal names go by pid.
    EXPECT_EQ(order(kProcessName, false), (P{10, 20, 40, 50, 30}));
    // 2400.4 comes before -0.2, then the rows without a rate follow in reverse name order:
    // svchost.exe, skip.exe, Chrome.exe.
    EXPECT_EQ(order(kProcessHandlesRate, true), (P{20, 40, 30, 50, 10}));
    // Rule ids as numbers ("" < "1, 4" < "4, 7"), the excluded last.
    EXPECT_EQ(order(kProcessRules, false), (P{40, 10, 20, 30, 50}));
}

TEST(ProcessRows, TypeAheadMatchesTheStartIgnoringCase) {
    EXPECT_TRUE(NameStartsWith(L"Chrome.exe", L"chr"));
    // Typing the whole name still counts as a match.
    EXPECT_TRUE(NameStartsWith(L"chrome.exe", L"CHROME.EXE"));
    EXPECT_FALSE(NameStartsWith(L"chrome.exe", L"hro"));
    EXPECT_FALSE(NameStartsWith(L"chr", L"chrome"));
}

// ---- Prefill ----------------------------------------------------------------------------------

TEST(Prefill, OneAndAHalfTimesRoundedUpToTwoSignificantDigits) {
    const std::pair<std::uint64_t, std::uint32_t> counts[] = {
        {0, 0}, {1, 2}, {2, 3}, {7, 11}, {14, 21}, {66, 99}, {67, 110}, {100, 150}, {1234, 1900},
        {2000, 3000}, {9999, 15000}, {4294967295u, 4294967295u}, {std::uint64_t{1} << 40, 4294967295u},
    };
    // 67 gives 100.5, which rounds up to 110 because only two digits may count, while 66 gives
    // exactly 99. Results too big for 32 bits stop at the largest value instead of wrapping.
    for (const auto& [value, expected] : counts) EXPECT_EQ(PrefillCount(value), expected) << value;
    constexpr std::uint64_t kMB = 1048576;
    const std::pair<std::uint64_t, std::uint64_t> bytes[] = {
        {0, 0}, {1, 1 * kMB}, {kMB, 2 * kMB}, {100 * kMB, 150 * kMB}, {123456789, 180 * kMB},  // 117.7 MB -> 176.6
        {8 * kMB + 1, 13 * kMB}, {std::uint64_t{1} << 60, 1700000000000 * kMB},
    };
    // Bytes are rounded in whole megabytes, with 1 MB as the least for anything above zero. One
    // byte over 8 MB gives just over 12 MB and so 13, which shows that the product is not cut down
    // before it is rounded up.
    for (const auto& [value, expected] : bytes) EXPECT_EQ(PrefillBytes(value), expected) << value;
}

TEST(Prefill, TakesTheNameAndTheGivenCountersAndKeepsTheRestOfTheNewRule) {
    ThresholdRule fresh = MakeRule(9, L"");
    fresh.cooldownSeconds = 60;
    ProcessSample s;
    s.name = L"services.exe";
    s.threadCount = 7;
    s.handleCount = 1234;
    s.workingSetBytes = 100 << 20;
    s.privateBytes = 10 << 20;
    s.gdiObjects = 40;
    s.userObjects = 0;
    s.cpuPercent = 50;
    // The sample's 50 percent CPU sets no limit, even with the times given. Comparing whole rules
    // also catches any other field that changes by mistake, such as the id or the cooldown.
    const ThresholdRule full = PrefillRuleFromProcess(fresh, s, kGivenHandles | kGivenMemory | kGivenTimes | kGivenGui);
    ThresholdRule expected = fresh;
    expected.processPattern = L"services.exe";
    expected.maxThreads = 11;
    expected.maxHandles = 1900;
    expected.maxWorkingSetBytes = std::uint64_t{150} << 20;
    expected.maxPrivateBytes = std::uint64_t{15} << 20;
    expected.maxGDIObjects = 60;
    expected.maxUSERObjects = 0;  // none now: no limit
    EXPECT_EQ(full, expected);
    // A process that could not be measured gives its thread count only.
    const ThresholdRule unmeasured = PrefillRuleFromProcess(fresh, s, 0);
    // The sample still holds 1234 handles and the rest; the flags of 0 alone keep them out. The
    // thread limit stays 11, as the snapshot supplies that count without opening the process.
    expected.maxHandles = 0;
    expected.maxWorkingSetBytes = expected.maxPrivateBytes = 0;
    expected.maxGDIObjects = 0;
    EXPECT_EQ(unmeasured, expected);
}

}  // namespace
}  // namespace quenmarl
