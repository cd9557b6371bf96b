// The metrics file: the values behind each violation, the text in the Prometheus exposition format,
// the writer that keeps it current (folder read at every write, pauses at once, failures traced once
// per streak), and the engine's report at the end of each poll.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "alerts/metrics_text.h"
#include "alerts/metrics_writer.h"
#include "engine/alert_fanout.h"
#include "engine/monitor_engine.h"
#include "engine/poll.h"
#include "fake_clock.h"
#include "fake_process_source.h"
#include "recording_sink.h"
#include "rule_builder.h"
#include "trace_recorder.h"

namespace quenmarl {
namespace {

using namespace std::chrono_literals;
using test::FakeClock;
using test::FakeProcess;
using test::FakeProcessSource;
using test::MakeRule;
using test::RecordingSink;
using test::TraceRecorder;

// Builds a sample with just a pid and a name. The counters keep ProcessSample's defaults, so a
// test sets the ones it wants judged and nothing else.
ProcessSample Sample(std::uint32_t pid, std::wstring name) {
    ProcessSample s;
    s.pid = pid;
    s.name = std::move(name);
    return s;
}

// Runs one evaluation with its own clock and evaluator, so no state passes from one call to the
// next. The rules go through EnabledRules first. The list is returned by value because the
// evaluator that holds it ends with this function.
std::vector<Violation> Evaluate(const RuleList& rules, const std::vector<ProcessSample>& samples) {
    FakeClock clock;
    RuleEvaluator evaluator(clock);
    evaluator.EvaluateRules(EnabledRules(rules), samples, nullptr);
    return evaluator.Violations();
}

TEST(ViolationValues, OneValueAndLimitPerBrokenCounterInTheOrderOfTheText) {
    ProcessSample s = Sample(100, L"a.exe");
    s.handleCount = 5000;
    s.workingSetBytes = (1536ull << 20) + 7;  // exact bytes, where the text shows whole MB
    // Rule 3 does set a private bytes limit, 1024 MB, so the counter's absence from the result
    // comes from the value being within the limit and not from a limit of 0.
    s.privateBytes = 10;                      // within its limit: no value
    s.cpuPercent = 97.26;
    s.threadCount = 300;
    ThresholdRule r = MakeRule(3, L"a.exe");
    r.maxHandles = 4000;
    r.maxWorkingSetBytes = 1024ull << 20;
    r.maxPrivateBytes = 1024ull << 20;
    r.maxCPUPercent = 95;
    r.maxThreads = 200;
    // Rule 4 and process 200 are there to match nothing: "b.exe" fits neither sample and "c.exe"
    // fits neither pattern. A single violation therefore also shows that rules are paired with
    // processes by pattern.
    const std::vector<Violation> found = Evaluate({r, MakeRule(4, L"b.exe")}, {s, Sample(200, L"c.exe")});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].pid, 100u);
    EXPECT_EQ(found[0].ruleId, 3u);
    EXPECT_EQ(found[0].processName, L"a.exe");
    // The vectors are compared position by position, so the order is part of the check: handles,
    // working set, CPU, threads. Private bytes would stand between working set and CPU if it were
    // broken. The working set must be 1610612743, which a value rounded to whole MB could not
    // give.
    const std::vector<ViolationValue> want = {
        {kViolationHandles, 5000, 4000},
        {kViolationWorkingSet, static_cast<double>((1536ull << 20) + 7), static_cast<double>(1024ull << 20)},
        {kViolationCpu, 97.26, 95},
        {kViolationThreads, 300, 200},
    };
    EXPECT_EQ(found[0].values, want);
}

// An object count can be limited by a fixed number and by a share of the quota, yet it yields one
// value with one limit. With a share of 50% the limit is 10000 * 50 / 100 = 5000. If 7000 objects
// break both 6000 and 5000, the reported limit is 5000; with a fixed limit of 4000 it is 4000. The
// fixed limit must be exceeded (6001 over 6000), while the share is broken as soon as it is
// reached (5000, but not 4999).
TEST(ViolationValues, AQuotaShareFoldsIntoItsObjectCountWithTheLowerLimit) {
    struct Case {
        std::uint32_t maxObjects, sharePercent, count;
        double limit;  // 0: no violation
    };
    // Quotas of 10000: a share of 50% is reached at 5000 objects.
    const Case cases[] = {
        {6000, 0, 6001, 6000},   // the fixed limit alone
        {0, 50, 5000, 5000},     // the share alone: its limit is the count that reaches it
        {6000, 50, 7000, 5000},  // both broken: the lower limit
        {4000, 50, 7000, 4000},
        {6000, 50, 5500, 5000},  // only the share broken
        {0, 50, 4999, 0},
    };
    for (const Case& c : cases) {
        // The flag picks the same kind in the rule, the sample and the expected counter, so both
        // kinds must follow the same table. The kind not picked keeps its defaults, and the exact
        // comparison below would show a value reported under the wrong counter.
        for (const bool gdi : {true, false}) {
            ThresholdRule r = MakeRule(1, L"*");
            ProcessSample s = Sample(7, L"a.exe");
            (gdi ? r.maxGDIObjects : r.maxUSERObjects) = c.maxObjects;
            (gdi ? r.maxGDIQuotaPercent : r.maxUSERQuotaPercent) = c.sharePercent;
            (gdi ? s.gdiObjects : s.userObjects) = c.count;
            const std::vector<Violation> found = Evaluate({r}, {s});
            const auto label = testing::Message() << (gdi ? "GDI " : "USER ") << c.maxObjects << "/" << c.sharePercent
                                                  << "% with " << c.count;
            // A limit of 0 in the table marks the row that expects no violation. It has to leave
            // the loop here, since the assertion below requires exactly one.
            if (c.limit == 0) {
                EXPECT_TRUE(found.empty()) << label;
                continue;
            }
            ASSERT_EQ(found.size(), 1u) << label;
            const ViolationValue want{gdi ? kViolationGdiObjects : kViolationUserObjects, static_cast<double>(c.count),
                                      c.limit};
            EXPECT_EQ(found[0].values, std::vector<ViolationValue>{want}) << label;
        }
    }
}

// Growth needs a history, which lives in PollState, so this test goes through PollOnce with one
// state for all polls instead of the Evaluate helper.
TEST(ViolationValues, GrowthRatesAreTheFittedRatesOfThePoll) {
    FakeProcessSource source;
    FakeClock clock;
    PollState state{clock};
    ThresholdRule rule = MakeRule(1, L"a.exe");
    rule.maxHandlesGrowthPerHour = 1000;
    rule.maxPrivateBytesGrowthMBPerHour = 0.5;  // the private bytes stay: no violation
    const RuleList rules{rule};
    const ExclusionList exclusions;
    // 31 polls leave 30 gaps of 30 s, a span of 15 minutes in which the handles go from 300 to
    // 3300. That is 3000 in a quarter of an hour, or 12000 per hour against a limit of 1000. Pid,
    // name, memory and times stay the same throughout.
    for (std::uint32_t poll = 0; poll < 31; ++poll) {  // 100 handles more every 30 s: 12000 per hour
        FakeProcess p;
        p.pid = 100;
        p.name = L"a.exe";
        p.handles = 300 + 100 * poll;
        p.memory = MemoryCounters{1u << 20, 1u << 20};
        p.times = ProcessTimes{5000, 10, 10};
        source.SetProcesses({p});
        clock.Advance(30000);
        PollOnce(state, {source, clock, 4, &rules, exclusions, {}, nullptr});
    }
    // This refers to the evaluator's own list, not a copy. The poll further down changes that
    // list, so the checks on found have to come before it, and the last check asks the evaluator
    // again.
    const std::vector<Violation>& found = state.evaluator.Violations();
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0].values.size(), 1u);
    EXPECT_EQ(found[0].values[0].counter, kViolationHandlesGrowth);
    // The rate comes out of a floating-point fit, so it is compared with a tolerance. The limit is
    // the rule's own number and must match exactly.
    EXPECT_NEAR(found[0].values[0].value, 12000.0, 1e-6);
    EXPECT_EQ(found[0].values[0].limit, 1000.0);

    // A poll that judges nothing leaves no violation behind.
    const RuleList none;
    PollOnce(state, {source, clock, 4, &none, exclusions, {}, nullptr});
    EXPECT_TRUE(state.evaluator.Violations().empty());
}

// Ten threads break both rules, over 1 and over 2, but the pair of pid 9 and rule id 5 may appear
// once. The values kept are those of the later rule, hence the limit 2.
TEST(ViolationValues, ARuleIdListedTwiceGivesOnePairAsTheActiveSetDoes) {
    ThresholdRule first = MakeRule(5, L"*");
    first.maxThreads = 1;
    ThresholdRule second = MakeRule(5, L"*");
    second.maxThreads = 2;
    ProcessSample s = Sample(9, L"a.exe");
    s.threadCount = 10;
    const std::vector<Violation> found = Evaluate({first, second}, {s});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].values, (std::vector<ViolationValue>{{kViolationThreads, 10, 2}}));
}

// Compares the whole text, so the order of families, the order of lines within them and the HELP
// and TYPE lines are all fixed. A change to any wording or order in MetricsText has to be made
// here too.
TEST(MetricsText, EveryFamilyWithEscapedLabelsInTheExpositionFormat) {
    MetricsState state;
    state.version = L"0.0.5.0";
    state.polls = 7;
    state.lastPollSeconds = 0.0125;
    state.lastPollProcesses = 42;
    // Id 1 is listed twice on purpose. It must give one line per family, under the first pattern
    // "*", because two samples for the same rule id would count the rule twice. The second pattern
    // holds a backslash, a quote and a line break, the three characters that label values must
    // escape.
    state.rules = std::make_shared<const RuleList>(
        RuleList{MakeRule(1, L"*"), MakeRule(2, L"a\\b\"c\nd"), MakeRule(1, L"repeated id")});
    // Each entry holds a count and the pattern last known for the rule. Rule 9 is not in the list
    // above, so it shows in the alert totals, after the current rules and with its stored pattern,
    // but has no line among the active alerts.
    state.alertsByRule[1] = {5, L"*"};
    state.alertsByRule[9] = {2, L"gone.exe"};  // a rule since removed
    // Two processes break rule 1, so its active alerts are 2, although there are three broken
    // counters: the second process gives two lines in the value family and two in the limit
    // family. Its name must come out as UTF-8, so U+00FC becomes the bytes C3 BC.
    state.violations = {
        {100, 1, L"services.exe", {{kViolationThreads, 12, 3}}},
        {200, 1, L"\u00fc\u4e2d.exe", {{kViolationHandles, 5000, 4000}, {kViolationCpu, 97.26, 95}}},
    };
    const std::string want =
        "# HELP quenmarl_info The version of the program writing this file, as a label.\n"
        "# TYPE quenmarl_info gauge\n"
        "quenmarl_info{version=\"0.0.5.0\"} 1\n"
        "# HELP quenmarl_monitoring_paused 1 while monitoring is paused, 0 while it runs.\n"
        "# TYPE quenmarl_monitoring_paused gauge\n"
        "quenmarl_monitoring_paused 0\n"
        "# HELP quenmarl_polls_total Polls of the process table since the program started.\n"
        "# TYPE quenmarl_polls_total counter\n"
        "quenmarl_polls_total 7\n"
        "# HELP quenmarl_poll_duration_seconds How long the latest poll took.\n"
        "# TYPE quenmarl_poll_duration_seconds gauge\n"
        "quenmarl_poll_duration_seconds 0.0125\n"
        "# HELP quenmarl_processes Processes sampled in the latest poll.\n"
        "# TYPE quenmarl_processes gauge\n"
        "quenmarl_processes 42\n"
        "# HELP quenmarl_active_alerts Processes in violation of the rule at the latest poll.\n"
        "# TYPE quenmarl_active_alerts gauge\n"
        "quenmarl_active_alerts{rule_id=\"1\",pattern=\"*\"} 2\n"
        "quenmarl_active_alerts{rule_id=\"2\",pattern=\"a\\\\b\\\"c\\nd\"} 0\n"
        "# HELP quenmarl_alerts_total Alerts the rule raised since the program started.\n"
        "# TYPE quenmarl_alerts_total counter\n"
        "quenmarl_alerts_total{rule_id=\"1\",pattern=\"*\"} 5\n"
        "quenmarl_alerts_total{rule_id=\"2\",pattern=\"a\\\\b\\\"c\\nd\"} 0\n"
        "quenmarl_alerts_total{rule_id=\"9\",pattern=\"gone.exe\"} 2\n"
        "# HELP quenmarl_violation_value The process's value of a counter that is over the rule's limit.\n"
        "# TYPE quenmarl_violation_value gauge\n"
        "quenmarl_violation_value{rule_id=\"1\",pattern=\"*\",process=\"services.exe\",pid=\"100\",counter=\"threads\"} 12\n"
        "quenmarl_violation_value{rule_id=\"1\",pattern=\"*\",process=\"\xc3\xbc\xe4\xb8\xad.exe\",pid=\"200\",counter=\"handles\"} 5000\n"
        "quenmarl_violation_value{rule_id=\"1\",pattern=\"*\",process=\"\xc3\xbc\xe4\xb8\xad.exe\",pid=\"200\",counter=\"cpu_percent\"} 97.26\n"
        "# HELP quenmarl_violation_limit The rule's limit that the process's counter is over.\n"
        "# TYPE quenmarl_violation_limit gauge\n"
        "quenmarl_violation_limit{rule_id=\"1\",pattern=\"*\",process=\"services.exe\",pid=\"100\",counter=\"threads\"} 3\n"
        "quenmarl_violation_limit{rule_id=\"1\",pattern=\"*\",process=\"\xc3\xbc\xe4\xb8\xad.exe\",pid=\"200\",counter=\"handles\"} 4000\n"
        "quenmarl_violation_limit{rule_id=\"1\",pattern=\"*\",process=\"\xc3\xbc\xe4\xb8\xad.exe\",pid=\"200\",counter=\"cpu_percent\"} 95\n";
    EXPECT_EQ(MetricsText(state), want);
}

// With no rule list set, the rule families vanish completely, their HELP and TYPE lines included,
// while the program's own families are still written with 0.
TEST(MetricsText, AStateWithoutRulesShowsOnlyTheProgramsOwnFamilies) {
    MetricsState state;
    state.version = L"1.2.3.4";
    state.paused = true;
    EXPECT_EQ(MetricsText(state),
              "# HELP quenmarl_info The version of the program writing this file, as a label.\n"
              "# TYPE quenmarl_info gauge\n"
              "quenmarl_info{version=\"1.2.3.4\"} 1\n"
              "# HELP quenmarl_monitoring_paused 1 while monitoring is paused, 0 while it runs.\n"
              "# TYPE quenmarl_monitoring_paused gauge\n"
              "quenmarl_monitoring_paused 1\n"
              "# HELP quenmarl_polls_total Polls of the process table since the program started.\n"
              "# TYPE quenmarl_polls_total counter\n"
              "quenmarl_polls_total 0\n"
              "# HELP quenmarl_poll_duration_seconds How long the latest poll took.\n"
              "# TYPE quenmarl_poll_duration_seconds gauge\n"
              "quenmarl_poll_duration_seconds 0\n"
              "# HELP quenmarl_processes Processes sampled in the latest poll.\n"
              "# TYPE quenmarl_processes gauge\n"
              "quenmarl_processes 0\n");
}

// Up to 17 significant digits are needed for a double to read back unchanged, but a shorter text
// is preferred where it is exact: 0.1 stays "0.1", while 1.0 / 3 needs all 17. The largest 64-bit
// value is not representable as a double and rounds to 2^64, which is what the exponent form
// shows. The comparison is on text, so NaN can sit in the same table although it equals nothing,
// itself included.
TEST(MetricsText, ValuesReadBackAsTheSameDouble) {
    struct Case {
        double value;
        const wchar_t* text;
    };
    const Case cases[] = {
        {0, L"0"},
        {4000, L"4000"},
        {18446744073709551615.0, L"1.8446744073709552e+19"},
        {static_cast<double>(1ull << 52), L"4503599627370496"},
        {0.1, L"0.1"},
        {97.26, L"97.26"},
        {1.0 / 3, L"0.33333333333333331"},
        {-2.5, L"-2.5"},
        {1e-7, L"1e-07"},
        {std::numeric_limits<double>::infinity(), L"+Inf"},
        {-std::numeric_limits<double>::infinity(), L"-Inf"},
        {std::nan(""), L"NaN"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatMetricValue(c.value), c.text) << c.text;
}

// The file as a fake: every write and removal in order, and failures on request.
class FakeMetricsFile final : public IMetricsFile {
public:
    // One request as it arrived. For a removal, write is false and text is empty.
    struct Call {
        bool write;
        std::wstring folder;
        std::string text;
    };
    // The call is recorded before the failure is decided, so tests can count failed attempts. A
    // failed write leaves the folder's earlier file as it was. No value means success; otherwise
    // the string is the reason that ends up in the trace.
    std::optional<std::wstring> Write(const std::wstring& folder, std::string_view bytes) override {
        std::lock_guard lock(mutex_);
        calls_.push_back({true, folder, std::string(bytes)});
        if (failWrites_) return std::wstring(L"disk full");
        files_[folder] = bytes;
        return std::nullopt;
    }
    // Recorded even when the folder has no file, so a needless removal shows up in calls(). It
    // always succeeds.
    std::optional<std::wstring> Remove(const std::wstring& folder) override {
        std::lock_guard lock(mutex_);
        calls_.push_back({false, folder, {}});
        files_.erase(folder);
        return std::nullopt;
    }
    void FailWrites(bool fail) {
        std::lock_guard lock(mutex_);
        failWrites_ = fail;
    }
    // Returns a copy taken under the lock, because in the engine test the monitor thread may be
    // adding calls while the test thread reads.
    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // The folders with a file, and the file of one.
    std::map<std::wstring, std::string> files() const {
        std::lock_guard lock(mutex_);
        return files_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::map<std::wstring, std::string> files_;
    bool failWrites_ = false;
};

// The added line break makes the match run to the end of the line: "quenmarl_polls_total 1" is not
// found in "quenmarl_polls_total 10". The start of the line is not checked.
bool Shows(const std::string& text, const std::string& line) { return text.find(line + "\n") != std::string::npos; }

// Plays the engine's part by calling the writer directly on the test's thread. The writer keeps a
// reference to file and its callback reads folder and folderMutex, so those three must stay
// declared before it: they are then built earlier and destroyed later.
class MetricsWriterTest : public ::testing::Test {
protected:
    // Reports a poll of 0.5 s with whatever rules points to at that moment, so a test changes the
    // rules by replacing the pointer before the next call.
    void PollEnded(std::vector<Violation> violations = {}, std::uint32_t processes = 3) {
        const PollSummary poll{processes, 0.5, rules, violations};
        writer.OnPollEnded(poll);
    }
    // Works on a copy of the files, so the text must be returned by value. A folder without a file
    // gives "(none)", which makes a failed check readable.
    std::string Latest(const std::wstring& in) const {
        const auto files = file.files();
        const auto it = files.find(in);
        return it == files.end() ? std::string("(none)") : it->second;
    }
    // The writer is not told of the change. It learns the folder through its callback the next
    // time it has something to write.
    void SetFolder(std::wstring f) {
        std::lock_guard lock(folderMutex);
        folder = std::move(f);
    }

    std::mutex folderMutex;
    std::wstring folder;
    FakeMetricsFile file;
    MetricsWriter writer{[this] {
                             std::lock_guard lock(folderMutex);
                             return folder;
                         },
                         file, L"0.0.5.0"};
    std::shared_ptr<const RuleList> rules = std::make_shared<const RuleList>(RuleList{MakeRule(1, L"*")});
    const std::vector<Violation> oneViolation{{100, 1, L"a.exe", {{kViolationThreads, 9, 3}}}};
};

// The folder is empty from the start. Checking calls() instead of files() also rules out removals,
// which would leave no trace among the files.
TEST_F(MetricsWriterTest, OffTheFileIsNeverTouched) {
    PollEnded(oneViolation);
    writer.OnPausedChanged(true);
    writer.OnPausedChanged(false);
    writer.Retire();
    EXPECT_TRUE(file.calls().empty());
}

TEST_F(MetricsWriterTest, EachPollWritesToTheFolderOfTheMomentAndAFolderLeftLosesItsFile) {
    SetFolder(L"C:\\one");
    // The alert comes before the poll ends, and its count must appear in the file written for that
    // poll.
    writer.OnAlert({{}, 100, 1, kViolationThreads, L"a.exe", L"Threads: 9 > 3", nullptr});
    PollEnded(oneViolation, 57);
    std::string text = Latest(L"C:\\one");
    EXPECT_TRUE(Shows(text, "quenmarl_polls_total 1")) << text;
    EXPECT_TRUE(Shows(text, "quenmarl_processes 57")) << text;
    EXPECT_TRUE(Shows(text, "quenmarl_poll_duration_seconds 0.5")) << text;
    EXPECT_TRUE(Shows(text, "quenmarl_active_alerts{rule_id=\"1\",pattern=\"*\"} 1")) << text;
    EXPECT_TRUE(Shows(text, "quenmarl_alerts_total{rule_id=\"1\",pattern=\"*\"} 1")) << text;
    EXPECT_TRUE(Shows(text,
                      "quenmarl_violation_value{rule_id=\"1\",pattern=\"*\",process=\"a.exe\",pid=\"100\",counter=\"threads\"} 9"))
        << text;

    // The violation ended; the count stays, and follows the rule's new pattern.
    rules = std::make_shared<const RuleList>(RuleList{MakeRule(1, L"b*")});
    PollEnded();
    text = Latest(L"C:\\one");
    EXPECT_TRUE(Shows(text, "quenmarl_polls_total 2")) << text;
    EXPECT_TRUE(Shows(text, "quenmarl_active_alerts{rule_id=\"1\",pattern=\"b*\"} 0")) << text;
    EXPECT_TRUE(Shows(text, "quenmarl_alerts_total{rule_id=\"1\",pattern=\"b*\"} 1")) << text;
    EXPECT_EQ(text.find("quenmarl_violation"), std::string::npos) << text;

    // Another folder: the file moves there. No folder: it goes, and nothing more is written.
    SetFolder(L"D:\\two");
    PollEnded();
    // One file in total proves both halves of the move: the new folder has its file, and the one
    // in C:\one is gone.
    EXPECT_EQ(file.files().size(), 1u);
    EXPECT_TRUE(Shows(Latest(L"D:\\two"), "quenmarl_polls_total 3"));
    SetFolder(L"");
    PollEnded();
    writer.OnPausedChanged(true);
    EXPECT_TRUE(file.files().empty());
    // Counted after the removal has happened, so an equal count later means the next poll neither
    // writes nor tries to remove the file again.
    const std::size_t calls = file.calls().size();
    PollEnded();
    EXPECT_EQ(file.calls().size(), calls);

    // Monitoring ends: the file goes, and a late report writes nothing.
    SetFolder(L"C:\\one");
    PollEnded();
    EXPECT_EQ(file.files().size(), 1u);
    writer.Retire();
    EXPECT_TRUE(file.files().empty());
    // Retiring is final: the folder is still set, yet neither a resume nor another poll may bring
    // the file back.
    writer.OnPausedChanged(false);
    PollEnded();
    EXPECT_TRUE(file.files().empty());
}

TEST_F(MetricsWriterTest, APauseShowsAtOnceWithNothingInViolation) {
    SetFolder(L"C:\\m");
    PollEnded(oneViolation);
    // No poll follows, so the new file comes from the state the writer kept: the poll count stays
    // 1 and the rule keeps its line, but its active alerts drop to 0.
    writer.OnPausedChanged(true);
    std::string text = Latest(L"C:\\m");
    EXPECT_TRUE(Shows(text, "quenmarl_monitoring_paused 1")) << text;
    EXPECT_TRUE(Shows(text, "quenmarl_active_alerts{rule_id=\"1\",pattern=\"*\"} 0")) << text;
    EXPECT_EQ(text.find("quenmarl_violation_value"), std::string::npos) << text;
    EXPECT_TRUE(Shows(text, "quenmarl_polls_total 1")) << text;

    // A poll that was under way when the pause came shows no violation either.
    PollEnded(oneViolation);
    text = Latest(L"C:\\m");
    EXPECT_TRUE(Shows(text, "quenmarl_monitoring_paused 1")) << text;
    EXPECT_EQ(text.find("quenmarl_violation_value"), std::string::npos) << text;

    writer.OnPausedChanged(false);
    EXPECT_TRUE(Shows(Latest(L"C:\\m"), "quenmarl_monitoring_paused 0"));
    PollEnded(oneViolation);
    EXPECT_NE(Latest(L"C:\\m").find("quenmarl_violation_value"), std::string::npos);
}

TEST_F(MetricsWriterTest, AFailedWriteIsTracedOncePerStreakAndTriedAgainAtEachPoll) {
    TraceRecorder traces;
    SetFolder(L"C:\\m");
    file.FailWrites(true);
    PollEnded();
    PollEnded();
    PollEnded();
    EXPECT_EQ(file.calls().size(), 3u);
    // Three attempts failed but one line is traced: the comparison with a one-element list fails
    // on any repeat as well as on a different text.
    EXPECT_EQ(traces.lines(),
              std::vector<std::wstring>{L"MetricsWriter::Write - Cannot write the file in C:\\m: disk full"});
    SetFolder(L"C:\\other");  // a new folder starts a new streak
    PollEnded();
    EXPECT_EQ(traces.Count(L"MetricsWriter::Write - Cannot write the file in C:\\other: disk full"), 1u);
    file.FailWrites(false);
    PollEnded();
    PollEnded();
    EXPECT_EQ(traces.Count(L"MetricsWriter::Write - Written to C:\\other again"), 1u);
    // The three lines are the failure in C:\m, the failure in C:\other and the recovery there. The
    // second good write adds none.
    EXPECT_EQ(traces.lines().size(), 3u);
    // 3 + 1 + 2 polls: those whose write failed are counted too, so the total is right once
    // writing works again.
    EXPECT_TRUE(Shows(Latest(L"C:\\other"), "quenmarl_polls_total 6"));
}

TEST(AlertFanOut, EveryReportReachesBothSinksInTurn) {
    RecordingSink first, second;
    AlertFanOut fan(first, second);
    fan.OnAlert({{}, 1, 2, 0, L"a.exe", L"x", nullptr});
    fan.OnActiveAlertsChanged({});
    fan.OnPausedChanged(true);
    FakeMetricsFile file;
    MetricsWriter writer([] { return std::wstring(L"C:\\m"); }, file, L"v");
    // The poll's end is checked through a real writer as the second sink: the one call on the fake
    // file shows that the report was passed on. The first sink is shared with the other fan-out,
    // but its counts below stay at 1 because this one forwards nothing but the poll.
    AlertFanOut toWriter(first, writer);
    toWriter.OnPollEnded({1, 0.0, nullptr, {}});
    for (const RecordingSink* sink : {&first, &second}) {
        EXPECT_EQ(sink->alerts().size(), 1u);
        EXPECT_EQ(sink->activeLists().size(), 1u);
        EXPECT_EQ(sink->pausedChanges(), std::vector<bool>{true});
    }
    EXPECT_EQ(file.calls().size(), 1u);
}

// The engine reports each poll's end to the writer, and the last file matches the last state
// however polls and pauses interleave (the pause on this thread, polls on the monitor thread).
TEST(MetricsFromTheEngine, EachPollEndsWithItsSummaryAndPausesWinRaces) {
    FakeProcess worker;
    worker.pid = 100;
    worker.name = L"a.exe";
    worker.threads = 50;
    FakeProcess other = worker;
    other.pid = 200;
    other.name = L"b.exe";
    other.threads = 2;
    FakeProcessSource source{{worker, other}};
    FakeClock clock;
    ThresholdRule rule = MakeRule(1, L"*");
    rule.maxThreads = 40;
    SharedRuleList rules{RuleList{rule}};
    RecordingSink tray;
    FakeMetricsFile file;
    MetricsWriter writer([] { return std::wstring(L"C:\\m"); }, file, L"v");
    AlertFanOut fan(tray, writer);
    // The engine is declared last and so destroyed first, before the rules, the fan-out, the
    // writer and the file that its monitor thread uses.
    MonitorEngine engine(source, clock);
    // A poll every millisecond makes it likely that some of the pauses below fall in the middle of
    // a poll or a write.
    engine.pollIntervalMs = 1;
    engine.SetRules(&rules);
    engine.SetSink(&fan);
    engine.Start();

    auto latest = [&file] {
        const auto files = file.files();
        return files.empty() ? std::string() : files.begin()->second;
    };
    const std::string violationLine =
        "quenmarl_violation_value{rule_id=\"1\",pattern=\"*\",process=\"a.exe\",pid=\"100\",counter=\"threads\"} 50";
    // The monitor thread runs in real time, so the wait uses the steady clock and not the fake
    // one. If the line never appears, the loop ends after 10 s and the checks below fail instead
    // of the test hanging.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!Shows(latest(), violationLine) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    // One copy serves all three checks, since the file may be rewritten between two reads. The
    // alert total must be 1 however many polls have run: a violation that lasts is not a new alert
    // at each poll.
    const std::string text = latest();
    EXPECT_TRUE(Shows(text, violationLine)) << text;
    EXPECT_TRUE(Shows(text, "quenmarl_processes 2")) << text;
    EXPECT_TRUE(Shows(text, "quenmarl_alerts_total{rule_id=\"1\",pattern=\"*\"} 1")) << text;

    // A pause is written by the thread that paused, or, when the monitor thread is writing just
    // then, by that thread right after: never only at a later poll (none comes while paused).
    auto showsPaused = [&] {
        // Each call gets its own 10 s. Running out returns false, so the assertion fails in the
        // round where the pause got lost.
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!Shows(latest(), "quenmarl_monitoring_paused 1")) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::yield();
        }
        return true;
    };
    for (int i = 0; i < 50; ++i) {
        engine.Pause();
        ASSERT_TRUE(showsPaused());
        engine.Resume();
        std::this_thread::sleep_for(1ms);
    }
    engine.Pause();
    engine.Stop();  // the monitor thread ends its writes with it
    // Read after Stop, when no further write can come. Whatever was under way when the pause
    // arrived, the file left behind must show the pause and no violation.
    const std::string last = latest();
    EXPECT_TRUE(Shows(last, "quenmarl_monitoring_paused 1")) << last;
    EXPECT_EQ(last.find("quenmarl_violation_value"), std::string::npos) << last;
}

}  // namespace
}  // namespace quenmarl
