// The rule store at scale: importing large JSON documents (half of their rules repeats) and saving
// large rule lists. Each figure comes with a baseline from the same run, and every benchmark runs at
// several sizes, so the per-rule and per-byte costs show whether growth stays linear.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include "common/text_file.h"
#include "common/utf.h"
#include "store/rule_json.h"
#include "store/rule_merge.h"
#include "store/rule_store.h"
#include "test_paths.h"

namespace quenmarl {
namespace {

// n rules, every distinct rule twice (the second half repeats the first).
RuleList RulesWithRepeats(std::int64_t n) {
    RuleList rules;
    for (std::int64_t i = 0; i < n; ++i) {
        const std::int64_t k = i % (n / 2);
        ThresholdRule r;
        r.processPattern = L"process" + std::to_wstring(k) + L".exe";
        r.maxHandles = static_cast<std::uint32_t>(1000 + k % 7);
        r.maxWorkingSetBytes = static_cast<std::uint64_t>(k % 100) << 20;
        r.cooldownSeconds = 60;
        rules.push_back(std::move(r));
    }
    return rules;
}

// The document as a file holds it: the writer's text with CR LF read back as LF.
std::wstring Document(std::int64_t n) { return FormatRulesJson(RulesWithRepeats(n)); }

// Rules per second and time per rule; "bytes" are characters of the (ASCII) document, one byte each in the file.
void PerRule(benchmark::State& state, std::int64_t rules, std::size_t chars) {
    state.SetItemsProcessed(state.iterations() * rules);
    if (chars > 0) state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(chars));
    state.counters["per_rule"] = benchmark::Counter(
        static_cast<double>(rules), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetComplexityN(rules);
}

// Baseline: one pass over the text finding every brace, which any reader of it must at least do.
void BM_TouchDocument(benchmark::State& state) {
    const std::wstring text = Document(state.range(0));
    for (auto _ : state) {
        std::size_t braces = 0;
        for (std::size_t p = text.find(L'{'); p != std::wstring::npos; p = text.find(L'{', p + 1)) ++braces;
        benchmark::DoNotOptimize(braces);
    }
    PerRule(state, state.range(0), text.size());
}

void BM_ImportJsonString(benchmark::State& state) {
    const std::wstring text = Document(state.range(0));
    for (auto _ : state) {
        RuleStore store;
        store.ImportJsonString(text);
        benchmark::DoNotOptimize(store.Rules()->size());
    }
    PerRule(state, state.range(0), text.size());
}

// The duplicate test alone: the hash index against comparing every new rule with every listed one.
void BM_MergeIndexed(benchmark::State& state) {
    const RuleList incoming = RulesWithRepeats(state.range(0));
    for (auto _ : state) {
        RuleList list;
        std::uint32_t next = 1;
        MergeRules(list, incoming, [&] { return next++; });
        benchmark::DoNotOptimize(list.size());
    }
    PerRule(state, state.range(0), 0);
}

void BM_MergeComparingAll(benchmark::State& state) {
    const RuleList incoming = RulesWithRepeats(state.range(0));
    for (auto _ : state) {
        RuleList list;
        std::uint32_t next = 1;
        for (const ThresholdRule& rule : incoming) {
            bool duplicate = false;
            for (const ThresholdRule& existing : list) {
                if (SameRuleSettings(existing, rule)) {
                    duplicate = true;
                    break;
                }
            }
            if (duplicate) continue;
            list.push_back(rule);
            list.back().id = next++;
        }
        benchmark::DoNotOptimize(list.size());
    }
    PerRule(state, state.range(0), 0);
}

std::wstring BenchFile() {
    static const std::wstring path = [] {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        return test::Text(std::filesystem::temp_directory_path() / ("quenmarl-bench-" + std::to_string(stamp) + ".json"));
    }();
    return path;
}

// Baseline: writing the same number of bytes through the same temporary-file-and-replace path.
void BM_WriteSameBytes(benchmark::State& state) {
    const std::wstring text = Document(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(WriteTextFileAtomic(BenchFile(), text));
    PerRule(state, state.range(0), text.size());
}

void BM_ExportJson(benchmark::State& state) {
    RuleStore store;
    store.Append(RulesWithRepeats(state.range(0)));
    const std::size_t chars = FormatRulesJson(*store.Rules()).size();
    for (auto _ : state) benchmark::DoNotOptimize(store.ExportJson(BenchFile()));
    PerRule(state, state.range(0), chars);
    std::error_code ec;
    std::filesystem::remove(BenchFile(), ec);
}

// 1,250 to 20,000 rules, doubling, with 10,000 among them.
void Sizes(benchmark::internal::Benchmark* b) {
    for (std::int64_t n = 1250; n <= 20000; n *= 2) b->Arg(n);
}

BENCHMARK(BM_TouchDocument)->Apply(Sizes)->Complexity(benchmark::oN);
BENCHMARK(BM_ImportJsonString)->Apply(Sizes)->Complexity(benchmark::oN);
BENCHMARK(BM_MergeIndexed)->Apply(Sizes)->Complexity(benchmark::oN);
BENCHMARK(BM_MergeComparingAll)->Apply(Sizes)->Complexity(benchmark::oNSquared);
BENCHMARK(BM_WriteSameBytes)->Apply(Sizes)->Complexity(benchmark::oN);
BENCHMARK(BM_ExportJson)->Apply(Sizes)->Complexity(benchmark::oN);

}  // namespace
}  // namespace quenmarl
