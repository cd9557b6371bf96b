// One poll's rule evaluation: 2000 processes against 50 rules (exact names, wildcard lists, "~"
// exclusions, a few disabled, limits that differ from rule to rule), as the monitor thread runs it
// at every poll. A few processes break rules that cover them; after the first poll those pairs
// stay active and in cooldown (an hour), as on a machine under watch, so each poll rebuilds their
// entries but raises nothing.
//
// Measured in the same run: BM_WalkPairs, a loop that only visits every (process, enabled rule)
// pair and touches both (the floor for any evaluation), and BM_EvaluatePoll, the whole evaluation
// including cutting the patterns into terms. Counters: `per_pair` is the time per pair, and
// `x_walk` the evaluation's time as a multiple of the bare walk, timed inside the same benchmark.
// BM_EvaluatePoll/low_floor:1 adds a rule that covers nothing but has a thread limit of 1, so that
// no process is within every rule's limits and every pair goes through the limit tests.
//
// BM_EvaluatePollGrowth: the same rules with growth limits on half of them, which cover every
// process, so that all 2000 keep a sample history (a poll every 30 s: 61 samples each over the
// default 30-minute window, the full ring of 360 over three hours) and are judged at every poll;
// four of them leak handles. One poll is the history update and
// the evaluation. Counters: `x_plain` is its time as a multiple of the same poll over the rules
// without growth limits (history update included, which then has nothing to do), timed inside the
// same benchmark; `bytes_per_process` is the heap the histories take per tracked process, as malloc
// counts it; `tracked` the processes with a history.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/evaluation.h"
#include "engine/growth.h"
#include "fake_clock.h"

namespace quenmarl {
namespace {

constexpr int kProcesses = 2000;

std::vector<ProcessSample> MakeSamples() {
    const wchar_t* const common[] = {L"chrome.exe", L"svchost.exe", L"msedgewebview2.exe", L"Code.exe",
                                     L"explorer.exe", L"RuntimeBroker.exe", L"conhost.exe", L"System",
                                     L"firefox.exe", L"Teams.exe", L"dllhost.exe", L"SearchHost.exe"};
    std::vector<ProcessSample> list;
    for (int i = 0; i < kProcesses; ++i) {
        ProcessSample s;
        s.pid = 1000 + 4 * static_cast<std::uint32_t>(i);
        s.name = i % 3 == 0 ? L"app" + std::to_wstring(i) + L".exe" : common[i % 12];
        s.handleCount = 200 + static_cast<std::uint32_t>(i % 900);
        s.threadCount = 4 + static_cast<std::uint32_t>(i % 60);
        s.workingSetBytes = (50ull + static_cast<std::uint64_t>(i % 350)) << 20;
        s.privateBytes = (40ull + static_cast<std::uint64_t>(i % 280)) << 20;
        s.cpuPercent = (i % 90) * 0.1;
        s.gdiObjects = static_cast<std::uint32_t>(i % 300);
        s.userObjects = static_cast<std::uint32_t>(i % 200);
        if (i % 400 == 1) {  // five chrome.exe processes over several rules' limits
            s.name = L"chrome.exe";
            s.handleCount = 10500;
            s.threadCount = 600;
        }
        list.push_back(std::move(s));
    }
    return list;
}

RuleList MakeRules(bool lowFloor) {
    RuleList list;
    auto add = [&list](std::wstring pattern, bool enabled = true) -> ThresholdRule& {
        ThresholdRule& r = list.emplace_back();
        r.id = static_cast<std::uint32_t>(list.size());
        r.processPattern = std::move(pattern);
        r.enabled = enabled;
        // Limits as users set them: different per rule, some counters without a limit.
        const std::uint32_t k = r.id;
        r.maxHandles = k % 4 == 3 ? 0 : 1500 + (k * 700) % 8500;
        r.maxWorkingSetBytes = k % 3 == 2 ? 0 : (400ull + (k * 97) % 1700) << 20;
        r.maxPrivateBytes = k % 5 == 4 ? 0 : (320ull + (k * 61) % 1500) << 20;
        r.maxCPUPercent = k % 2 ? 0.0 : 9.5 + k % 40;
        r.maxThreads = 70 + (k * 13) % 400;
        r.maxGDIObjects = k % 6 == 5 ? 0 : 300 + (k * 37) % 5000;
        r.maxUSERObjects = k % 7 == 6 ? 0 : 200 + (k * 41) % 5000;
        return r;
    };
    for (const wchar_t* name : {L"chrome.exe", L"firefox.exe", L"Code.exe", L"Teams.exe", L"explorer.exe",
                                L"outlook.exe", L"winword.exe", L"excel.exe", L"slack.exe", L"zoom.exe",
                                L"spotify.exe", L"discord.exe", L"steam.exe", L"obs64.exe", L"notepad.exe",
                                L"devenv.exe", L"node.exe", L"python.exe", L"java.exe", L"svchost.exe"}) {
        add(name);
    }
    for (const wchar_t* pattern : {L"msedge*", L"*helper*", L"*.tmp, note*", L"app1??.exe", L"Search*.exe",
                                   L"chrome.exe, firefox.exe, msedge.exe", L"*host.exe", L"Runtime*", L"*.scr",
                                   L"vs*.exe, *code*", L"a*b*c*.exe", L"game?.exe, launcher*",
                                   L"*updater*, *update.exe", L"con*.exe", L"*32.exe"}) {
        add(pattern);
    }
    for (const wchar_t* pattern : {L"*, ~svchost.exe, ~System", L"~chrome.exe", L"*.exe, ~app*", L"app*, ~app1*",
                                   L"*, ~*host*", L"~System, ~Idle", L"*edge*, ~msedge.exe",
                                   L"*.exe, ~explorer.exe, ~dllhost.exe", L"*, ~Code.exe", L"~*.exe"}) {
        add(pattern);
    }
    for (int i = 0; i < 4; ++i) add(L"*", false);
    for (ThresholdRule& r : list) r.cooldownSeconds = 3600;  // alerts stay in cooldown, as on a machine under watch
    if (lowFloor) add(L"~*").maxThreads = 1;
    return list;
}

// The rules with growth limits on every second one, all with one window: handle rates of
// 5000/h (which the leakers' 12000/h breaks) or 20000/h, private bytes, and on some GDI and USER.
RuleList MakeGrowthRules(std::uint32_t windowMinutes) {
    RuleList list = MakeRules(false);
    for (ThresholdRule& r : list) {
        if (r.id % 2 != 0) continue;
        r.growthWindowMinutes = windowMinutes;
        r.maxHandlesGrowthPerHour = r.id % 4 == 0 ? 5000 : 20000;
        r.maxPrivateBytesGrowthMBPerHour = 200.0;
        r.maxGDIGrowthPerHour = r.id % 6 == 0 ? 500 : 0;
        r.maxUSERGrowthPerHour = r.id % 8 == 0 ? 500 : 0;
    }
    return list;
}

const std::vector<ProcessSample>& Samples() {
    static const std::vector<ProcessSample> samples = MakeSamples();
    return samples;
}

const RuleList& Rules(bool lowFloor) {
    static const RuleList plain = MakeRules(false), low = MakeRules(true);
    return lowFloor ? low : plain;
}

class CountingSink final : public IAlertSink {
public:
    void OnAlert(const AlertRecord&) override { ++alerts; }
    void OnActiveAlertsChanged(const ActiveAlertList&) override { ++changes; }
    int alerts = 0;
    int changes = 0;
};

// The floor: every (process, enabled rule) pair visited, both sides read.
std::uint64_t WalkPairs(const EnabledRules& enabled, const std::vector<ProcessSample>& samples) {
    std::uint64_t sum = 0;
    for (const ProcessSample& s : samples) {
        for (const EnabledRules::Entry& e : enabled.Entries()) {
            sum += s.name.size() ^ e.rule->maxThreads;
            benchmark::DoNotOptimize(sum);
        }
    }
    return sum;
}

void SetPerPair(benchmark::State& state, const EnabledRules& enabled) {
    const double pairs = static_cast<double>(Samples().size()) * static_cast<double>(enabled.Entries().size());
    state.counters["per_pair"] =
        benchmark::Counter(pairs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_WalkPairs(benchmark::State& state) {
    const EnabledRules enabled(Rules(false));
    for (auto _ : state) benchmark::DoNotOptimize(WalkPairs(enabled, Samples()));
    SetPerPair(state, enabled);
}

void BM_EvaluatePoll(benchmark::State& state) {
    const RuleList& rules = Rules(state.range(0) != 0);
    test::FakeClock clock;
    CountingSink sink;
    RuleEvaluator evaluator(clock);
    evaluator.EvaluateRules(EnabledRules(rules), Samples(), &sink);  // the first poll raises the alerts
    const int firstAlerts = sink.alerts;

    using Clock = std::chrono::steady_clock;
    const EnabledRules walkRules(rules);
    constexpr int kWalks = 200;
    const auto walkStart = Clock::now();
    for (int i = 0; i < kWalks; ++i) benchmark::DoNotOptimize(WalkPairs(walkRules, Samples()));
    const double walkPerPoll = std::chrono::duration<double>(Clock::now() - walkStart).count() / kWalks;

    const auto start = Clock::now();
    for (auto _ : state) evaluator.EvaluateRules(EnabledRules(rules), Samples(), &sink);
    const double perPoll =
        std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(state.iterations());

    // Later polls find the same pairs, still in cooldown: no new alerts, no change of the active set.
    if (firstAlerts == 0 || sink.alerts != firstAlerts || sink.changes != 1) state.SkipWithError("the fixture is off");
    SetPerPair(state, walkRules);
    state.counters["x_walk"] = perPoll / walkPerPoll;
    state.counters["violating_pairs"] = firstAlerts;
}

// One poll as the monitor thread runs it after sampling: the history update, then the evaluation.
struct GrowthPoll {
    explicit GrowthPoll(const RuleList& rules, const IClock& clock) : rules(rules), evaluator(clock) {}
    void Run(const std::vector<ProcessSample>& samples, const std::vector<bool>& measured, std::uint64_t tick,
             IAlertSink& sink) {
        const EnabledRules enabled(rules);
        tracker.Update(enabled, samples, measured, tick, histories);
        evaluator.EvaluateRules(enabled, samples, &sink, histories);
    }
    const RuleList& rules;
    GrowthTracker tracker;
    RuleEvaluator evaluator;
    std::vector<const TrackedProcess*> histories;
};

void BM_EvaluatePollGrowth(benchmark::State& state) {
    constexpr std::uint64_t kPollMs = 30000;
    const auto windowMinutes = static_cast<std::uint32_t>(state.range(0));
    const int fill = static_cast<int>(windowMinutes * 2 + 1);  // a full window of polls
    const RuleList growthRules = MakeGrowthRules(windowMinutes);
    test::FakeClock clock;
    CountingSink sink, plainSink;
    std::vector<ProcessSample> samples = Samples();
    const std::vector<bool> measured(samples.size(), true);
    std::uint64_t tick = clock.TickCount64();
    // Four processes leak 100 handles per poll (12000/h).
    auto next = [&] {
        tick += kPollMs;
        clock.SetTick(tick);
        for (std::size_t i = 7; i < samples.size(); i += 500) samples[i].handleCount += 100;
    };

    const std::size_t heapBefore = mallinfo2().uordblks;
    GrowthPoll growth(growthRules, clock);
    for (int i = 0; i < fill; ++i) {
        next();
        growth.Run(samples, measured, tick, sink);
    }
    const std::size_t heapAfter = mallinfo2().uordblks;
    const int firstAlerts = sink.alerts;

    GrowthPoll plain(Rules(false), clock);
    plain.Run(samples, measured, tick, plainSink);
    using Clock = std::chrono::steady_clock;
    constexpr int kPlainPolls = 200;
    const auto plainStart = Clock::now();
    for (int i = 0; i < kPlainPolls; ++i) plain.Run(samples, measured, tick, plainSink);
    const double plainPerPoll = std::chrono::duration<double>(Clock::now() - plainStart).count() / kPlainPolls;

    const auto start = Clock::now();
    for (auto _ : state) {
        next();
        growth.Run(samples, measured, tick, sink);
    }
    const double perPoll =
        std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(state.iterations());

    const std::size_t tracked = growth.tracker.Tracked();
    if (tracked != samples.size() || firstAlerts == 0) state.SkipWithError("the fixture is off");
    state.counters["tracked"] = static_cast<double>(tracked);
    state.counters["x_plain"] = perPoll / plainPerPoll;
    state.counters["bytes_per_process"] = static_cast<double>(heapAfter - heapBefore) / static_cast<double>(tracked);
    state.counters["growth_alerts"] = firstAlerts;
}

BENCHMARK(BM_WalkPairs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvaluatePoll)->ArgName("low_floor")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
// The default window (61 samples per process) and one of three hours (a full ring of 360).
BENCHMARK(BM_EvaluatePollGrowth)->ArgName("window_minutes")->Arg(30)->Arg(180)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quenmarl
