// The metrics file's cost per poll under the live process table (run under Wine or on Windows),
// against the poll itself: each round runs one poll as the engine runs it (snapshot, measurement,
// CPU shares, evaluation) under a rule that Wine's own processes break ("*", more than 3 threads),
// then what the metrics writer does at that poll's end (state, text, the file written to a new
// temporary file and moved over the old one in a folder under %TEMP%), then the text alone. Each
// figure is the median of the rounds.
// Usage: metrics_bench [rounds]   (default 200)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <vector>

#include "alerts/metrics_file_win.h"
#include "alerts/metrics_writer.h"
#include "bench_timing_win.h"
#include "common/clock.h"
#include "engine/poll.h"
#include "engine/process_source_win.h"

namespace {

using namespace quenmarl;
using bench::Median;
using bench::NowMs;

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int rounds = argc > 1 ? std::max(10, _wtoi(argv[1])) : 200;
    ThresholdRule rule;
    rule.id = 1;
    rule.processPattern = L"*";
    rule.maxThreads = 3;
    const auto rules = std::make_shared<const RuleList>(RuleList{rule});
    const ExclusionList exclusions;
    IProcessSource& source = WindowsProcessSource();
    PollState state(SystemClock());

    const std::filesystem::path folder = std::filesystem::temp_directory_path() / L"quenmarl-metrics-bench";
    std::filesystem::create_directories(folder);
    const std::wstring folderText = folder.wstring();
    MetricsWriter writer([&folderText] { return folderText; }, SystemMetricsFile(), L"0.0.5.0");

    std::vector<double> polls, writes, texts;
    std::size_t processes = 0, violations = 0, bytes = 0;
    for (int i = 0; i < rounds; ++i) {
        double t = NowMs();
        ProcessTable table;
        PollOnce(state, {source, SystemClock(), source.ProcessorCount(), rules.get(), exclusions, {}, nullptr}, &table);
        const double pollMs = NowMs() - t;
        polls.push_back(pollMs);
        processes = table.samples.size();
        violations = state.evaluator.Violations().size();

        t = NowMs();
        writer.OnPollEnded({static_cast<std::uint32_t>(processes), pollMs / 1000, rules, state.evaluator.Violations()});
        writes.push_back(NowMs() - t);

        MetricsState text;
        text.version = L"0.0.5.0";
        text.rules = rules;
        text.violations = state.evaluator.Violations();
        t = NowMs();
        bytes = MetricsText(text).size();
        texts.push_back(NowMs() - t);
    }
    writer.Retire();
    std::filesystem::remove_all(folder);

    const double p = Median(polls), w = Median(writes), x = Median(texts);
    std::printf("poll of %zu processes, %zu in violation, a file of %zu bytes; median of %d rounds\n", processes,
                violations, bytes, rounds);
    std::printf("  the poll                          %8.3f ms\n", p);
    std::printf("  the metrics at its end, written   %8.3f ms   %.3fx the poll\n", w, w / p);
    std::printf("  of which the text                 %8.3f ms   %.3fx the poll\n", x, x / p);
    return 0;
}
