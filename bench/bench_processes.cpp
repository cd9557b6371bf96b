// The Processes tab's cost: to the poll, and to the main window's thread.
//
// BM_PollTableHidden: one poll of 2000 processes (the fake source's snapshot carries the counters,
// as the one-call sampler's does) under 30 rules, with the tab hidden. Each iteration times the
// poll as it was before the tab (its samples dropped at the end) and as the engine runs it now (its
// samples moved into a new published table, the previous table released); `x_without` is the second
// over the first, timed in the same iterations.
//
// BM_PollTableShown: the same poll while the tab is shown (every process measured, GDI and USER
// counts read); `x_hidden` is its time over the hidden poll's.
//
// BM_ProcessRows: the window-free part of one refresh of the tab: the rows of a 2000-process table
// with the rules that cover each, sorted by handles.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/poll.h"
#include "engine/process_table.h"
#include "fake_clock.h"
#include "fake_process_source.h"

namespace quenmarl {
namespace {

constexpr int kProcesses = 2000;

std::vector<test::FakeProcess> MakeProcesses() {
    const wchar_t* const common[] = {L"chrome.exe", L"svchost.exe", L"msedgewebview2.exe", L"Code.exe",
                                     L"explorer.exe", L"RuntimeBroker.exe", L"conhost.exe", L"dllhost.exe"};
    std::vector<test::FakeProcess> list;
    for (int i = 0; i < kProcesses; ++i) {
        test::FakeProcess p;
        p.pid = 1000 + 4 * static_cast<std::uint32_t>(i);
        p.name = i % 3 == 0 ? L"app" + std::to_wstring(i) + L".exe" : common[i % 8];
        p.threads = 4 + static_cast<std::uint32_t>(i % 60);
        p.handles = 200 + static_cast<std::uint32_t>(i % 900);
        p.memory = MemoryCounters{(50ull + i % 350) << 20, (40ull + i % 280) << 20};
        p.times = ProcessTimes{1000 + static_cast<std::uint64_t>(i), 10ull * i, 20ull * i};
        p.gdi = static_cast<std::uint32_t>(i % 300);
        p.user = static_cast<std::uint32_t>(i % 200);
        list.push_back(std::move(p));
    }
    return list;
}

// 30 rules: exact names of the common processes, a few wildcard lists; none covers the "app" ones.
RuleList MakeRules() {
    const wchar_t* const patterns[] = {L"chrome.exe", L"svchost.exe", L"Code.exe", L"explorer.exe, conhost.exe",
                                       L"msedge*.exe", L"Runtime*"};
    RuleList rules;
    for (std::uint32_t id = 1; id <= 30; ++id) {
        ThresholdRule r;
        r.id = id;
        r.processPattern = patterns[id % 6];
        r.maxHandles = 100000 + id;
        r.maxThreads = 1000;
        rules.push_back(std::move(r));
    }
    return rules;
}

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Polls {
    test::FakeProcessSource source{MakeProcesses()};
    test::FakeClock clock;
    PollState withoutState{clock}, withState{clock};
    RuleList rules = MakeRules();
    ExclusionList exclusions{L"dllhost.exe"};
    std::shared_ptr<const ProcessTable> published;
    Polls() { source.CarryCounters(true); }

    PollInputs Inputs(SamplingScope scope) { return {source, clock, 8, &rules, exclusions, {}, nullptr, scope}; }
    void Without() { PollOnce(withoutState, Inputs(SamplingScope::Covered)); }
    void With(SamplingScope scope) {
        auto table = std::make_shared<ProcessTable>();
        if (PollOnce(withState, Inputs(scope), table.get())) published = std::move(table);
    }
};

void BM_PollTableHidden(benchmark::State& state) {
    Polls polls;
    double without = 0, with = 0;
    for (auto _ : state) {
        polls.clock.Advance(30000);
        auto t = std::chrono::steady_clock::now();
        polls.Without();
        without += Ms(std::chrono::steady_clock::now() - t);
        t = std::chrono::steady_clock::now();
        polls.With(SamplingScope::Covered);
        with += Ms(std::chrono::steady_clock::now() - t);
    }
    state.counters["ms_without"] = without / static_cast<double>(state.iterations());
    state.counters["ms_with"] = with / static_cast<double>(state.iterations());
    state.counters["x_without"] = with / without;
}
BENCHMARK(BM_PollTableHidden)->Unit(benchmark::kMillisecond);

void BM_PollTableShown(benchmark::State& state) {
    Polls polls;
    double hidden = 0, shown = 0;
    for (auto _ : state) {
        polls.clock.Advance(30000);
        auto t = std::chrono::steady_clock::now();
        polls.With(SamplingScope::Covered);
        hidden += Ms(std::chrono::steady_clock::now() - t);
        t = std::chrono::steady_clock::now();
        polls.With(SamplingScope::Every);
        shown += Ms(std::chrono::steady_clock::now() - t);
    }
    state.counters["x_hidden"] = shown / hidden;
}
BENCHMARK(BM_PollTableShown)->Unit(benchmark::kMillisecond);

void BM_ProcessRows(benchmark::State& state) {
    Polls polls;
    polls.With(SamplingScope::Every);
    const ProcessTable& table = *polls.published;
    for (auto _ : state) {
        ProcessRows rows = BuildProcessRows(table, polls.rules, polls.exclusions);
        SortProcessRows(rows, table, kProcessHandles, true);
        benchmark::DoNotOptimize(rows.rows.data());
    }
}
BENCHMARK(BM_ProcessRows)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quenmarl
