// Loading the alert log at start-up: whatever the file's size, the history keeps 1000 records, so
// the cost should grow with the bytes read and not much beyond. Each size is measured three ways in
// the same run: the bare read of the file's bytes (the baseline no loader can beat), the text decode
// (byte-order mark, UTF-8, line ends), and the whole load into the history. The counter
// `per_byte` is the time per byte of the file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <unistd.h>

#include "alerts/alert_log.h"
#include "common/text_file.h"
#include "common/utf.h"
#include "test_paths.h"

namespace quenmarl {
namespace {

namespace fs = std::filesystem;

// A log of `lines` alerts as the program writes it: mark, CR LF, varied names and violations.
const fs::path& LogFile(int lines) {
    static std::map<int, fs::path> files;
    auto it = files.find(lines);
    if (it != files.end()) return it->second;
    const fs::path path = fs::temp_directory_path() / ("quenmarl-bench-" + std::to_string(::getpid()) + "-" +
                                                       std::to_string(lines) + ".log");
    std::string text = "\xEF\xBB\xBF";
    const char* const names[] = {"chrome.exe", "msedgewebview2.exe", "Code.exe", "svchost.exe", "explorer.exe"};
    char line[256];
    for (int i = 0; i < lines; ++i) {
        const int n = std::snprintf(line, sizeof line, "2026-%02d-%02d %02d:%02d:%02d\t%d\t%s\tHandles: %d > 4000\r\n",
                                    1 + i % 12, 1 + i % 28, i % 24, i % 60, (i * 7) % 60, 1000 + (i * 4) % 60000,
                                    names[i % 5], 4001 + i % 5000);
        text.append(line, static_cast<std::size_t>(n));
    }
    std::ofstream(path, std::ios::binary) << text;
    return files.emplace(lines, path).first->second;
}

void SetPerByte(benchmark::State& state, const fs::path& path) {
    const auto size = static_cast<double>(fs::file_size(path));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
    state.counters["per_byte"] =
        benchmark::Counter(size, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["file_kB"] = size / 1024;
}

void BM_ReadBytes(benchmark::State& state) {
    const fs::path& path = LogFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        std::string bytes;
        char buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
        std::fclose(f);
        benchmark::DoNotOptimize(bytes.data());
    }
    SetPerByte(state, path);
}

void BM_ReadTextFile(benchmark::State& state) {
    const fs::path& path = LogFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto text = ReadTextFile(test::Text(path));
        benchmark::DoNotOptimize(text->data());
    }
    SetPerByte(state, path);
}

void BM_LoadAlertLog(benchmark::State& state) {
    const fs::path& path = LogFile(static_cast<int>(state.range(0)));
    const std::wstring name = PathText(path);
    AlertHistory history;
    for (auto _ : state) {
        LoadAlertLog(name, history);
        benchmark::DoNotOptimize(history.Size());
    }
    if (history.Size() != std::min<std::size_t>(AlertHistory::kCapacity, static_cast<std::size_t>(state.range(0)))) {
        state.SkipWithError("the history does not hold the last records");
    }
    SetPerByte(state, path);
}

#define LOG_SIZES ->Arg(1000)->Arg(10000)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_ReadBytes) LOG_SIZES;
BENCHMARK(BM_ReadTextFile) LOG_SIZES;
BENCHMARK(BM_LoadAlertLog) LOG_SIZES;

struct RemoveFiles {
    ~RemoveFiles() {
        std::error_code ec;
        for (int lines : {1000, 10000, 100000, 400000}) {
            fs::remove(fs::temp_directory_path() /
                           ("quenmarl-bench-" + std::to_string(::getpid()) + "-" + std::to_string(lines) + ".log"),
                       ec);
        }
    }
} removeFiles;

}  // namespace
}  // namespace quenmarl
