// The metrics file's cost per poll, against the poll's rule evaluation measured in the same run.
// The fixture is a desktop's poll: 300 processes, 20 rules, one of which ("*", more than 50 threads)
// N processes break (N = 0, 10, 100: range(0)); the violations are the evaluation's own.
//
// BM_MetricsText: building the file's text from the writer's state. BM_MetricsPoll: all the writer
// does at a poll's end: the state update, the text, and the file written to a temporary file and
// renamed over the old one in a folder under the system's temporary folder. Counters: `x_evaluate`
// is the time as a multiple of one poll's evaluation (EvaluateRules over the same processes and
// rules, timed inside the same benchmark), `bytes` the size of the file.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "alerts/metrics_text.h"
#include "alerts/metrics_writer.h"
#include "common/utf.h"
#include "engine/evaluation.h"
#include "fake_clock.h"

namespace quenmarl {
namespace {

constexpr int kProcesses = 300;

std::vector<ProcessSample> MakeSamples(int violating) {
    const wchar_t* const common[] = {L"chrome.exe", L"svchost.exe", L"msedgewebview2.exe", L"Code.exe",
                                     L"explorer.exe", L"RuntimeBroker.exe", L"conhost.exe", L"dllhost.exe"};
    std::vector<ProcessSample> list;
    for (int i = 0; i < kProcesses; ++i) {
        ProcessSample s;
        s.pid = 1000 + 4 * static_cast<std::uint32_t>(i);
        s.name = i % 3 == 0 ? L"app" + std::to_wstring(i) + L".exe" : common[i % 8];
        s.handleCount = 200 + static_cast<std::uint32_t>(i % 900);
        s.threadCount = i < violating ? 100 : 4 + static_cast<std::uint32_t>(i % 40);
        s.workingSetBytes = (50ull + static_cast<std::uint64_t>(i % 350)) << 20;
        s.privateBytes = (40ull + static_cast<std::uint64_t>(i % 280)) << 20;
        s.cpuPercent = (i % 90) * 0.1;
        list.push_back(std::move(s));
    }
    return list;
}

RuleList MakeRules() {
    RuleList list;
    ThresholdRule all;
    all.id = 1;
    all.processPattern = L"*";
    all.maxThreads = 50;
    all.cooldownSeconds = 3600;
    list.push_back(all);
    for (const wchar_t* name : {L"chrome.exe", L"firefox.exe", L"Code.exe", L"Teams.exe", L"explorer.exe",
                                L"outlook.exe", L"winword.exe", L"excel.exe", L"slack.exe", L"zoom.exe", L"*helper*",
                                L"msedge*", L"*host.exe", L"Runtime*", L"app1??.exe", L"*, ~svchost.exe",
                                L"node.exe", L"python.exe", L"java.exe"}) {
        ThresholdRule& r = list.emplace_back();
        r.id = static_cast<std::uint32_t>(list.size());
        r.processPattern = name;
        r.maxHandles = 20000;
        r.maxWorkingSetBytes = 8000ull << 20;
        r.cooldownSeconds = 3600;
    }
    return list;
}

// The file as the program writes it, on this system: a temporary file renamed over the old one.
class PosixMetricsFile final : public IMetricsFile {
public:
    std::optional<std::wstring> Write(const std::wstring& folder, std::string_view bytes) override {
        const std::string dir = WideToUtf8(folder), temp = dir + "/quenmarl.prom.tmp", target = dir + "/quenmarl.prom";
        const int fd = open(temp.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        if (fd < 0) return std::wstring(L"open");
        const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        if (close(fd) != 0 || !written || std::rename(temp.c_str(), target.c_str()) != 0) return std::wstring(L"write");
        return std::nullopt;
    }
    std::optional<std::wstring> Remove(const std::wstring& folder) override {
        std::remove((WideToUtf8(folder) + "/quenmarl.prom").c_str());
        return std::nullopt;
    }
};

struct Fixture {
    explicit Fixture(int violating)
        : samples(MakeSamples(violating)), rules(std::make_shared<const RuleList>(MakeRules())), evaluator(clock) {
        evaluator.EvaluateRules(EnabledRules(*rules), samples, nullptr);
        violations = evaluator.Violations();
    }
    // One poll's evaluation, the baseline, in seconds.
    double EvaluationSeconds() {
        constexpr int kPolls = 300;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kPolls; ++i) evaluator.EvaluateRules(EnabledRules(*rules), samples, nullptr);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kPolls;
    }
    PollSummary Summary() const { return {kProcesses, 0.01, rules, violations}; }

    test::FakeClock clock;
    std::vector<ProcessSample> samples;
    std::shared_ptr<const RuleList> rules;
    RuleEvaluator evaluator;
    std::vector<Violation> violations;
};

template <typename Body>
void Measure(benchmark::State& state, Fixture& fixture, Body body) {
    const double evaluation = fixture.EvaluationSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) body();
    const double perPoll = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                           static_cast<double>(state.iterations());
    state.counters["x_evaluate"] = perPoll / evaluation;
    state.counters["violations"] = static_cast<double>(fixture.violations.size());
}

void BM_MetricsText(benchmark::State& state) {
    Fixture fixture(static_cast<int>(state.range(0)));
    MetricsState metrics;
    metrics.version = L"0.0.5.0";
    metrics.rules = fixture.rules;
    metrics.violations = fixture.violations;
    std::size_t bytes = 0;
    Measure(state, fixture, [&] {
        const std::string text = MetricsText(metrics);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    });
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_MetricsPoll(benchmark::State& state) {
    Fixture fixture(static_cast<int>(state.range(0)));
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "quenmarl-metrics-bench";
    std::filesystem::create_directories(folder);
    PosixMetricsFile file;
    const std::wstring folderText = Utf8ToWide(folder.native());
    MetricsWriter writer([&folderText] { return folderText; }, file, L"0.0.5.0");
    const PollSummary summary = fixture.Summary();
    Measure(state, fixture, [&] { writer.OnPollEnded(summary); });
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(folder / "quenmarl.prom"));
    std::filesystem::remove_all(folder);
}

BENCHMARK(BM_MetricsText)->Arg(0)->Arg(10)->Arg(100);
BENCHMARK(BM_MetricsPoll)->Arg(0)->Arg(10)->Arg(100);

}  // namespace
}  // namespace quenmarl
