// One full poll's sampling under the live process table (run under Wine or on Windows): the
// per-process method and the one-call sampler through the program's own code, against a bare loop
// of the per-process method's platform calls; and the one-call sampler under a rule that covers one
// process, as the poll runs with the Processes tab hidden (that process measured) and shown (every
// process measured). Rounds alternate them all, and each figure is the median time of one poll.
// Usage: poll_bench [rounds]   (default 200)
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <vector>

#include "bench_timing_win.h"
#include "common/clock.h"
#include "engine/process_source_win.h"
#include "engine/rule.h"
#include "engine/sampling.h"

namespace {

using namespace quenmarl;
using bench::Median;
using bench::NowMs;

// The per-process method's platform calls with nothing around them: the snapshot walk, and for each
// process the two-level open, the handle count, the memory counters, the times and the GUI counts.
std::uint64_t BarePoll() {
    std::uint64_t sum = 0;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == 0 || entry.th32ProcessID == 4) continue;
        bool full = true;
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID);
        if (!process) {
            full = false;
            process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID);
            if (!process) continue;
        }
        DWORD handles = 0;
        GetProcessHandleCount(process, &handles);
        PROCESS_MEMORY_COUNTERS_EX memory{};
        K32GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory);
        FILETIME creation, exit, kernel, user;
        GetProcessTimes(process, &creation, &exit, &kernel, &user);
        if (full) sum += GetGuiResources(process, GR_GDIOBJECTS) + GetGuiResources(process, GR_USEROBJECTS);
        sum += handles + memory.WorkingSetSize + kernel.dwLowDateTime + entry.cntThreads;
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return sum;
}

// One poll's sampling as the engine runs it.
struct ProgramPoll {
    IProcessSource& source;
    const EnabledRules& rules;
    CpuHistory history;
    std::size_t measured = 0;
    SamplingScope scope = SamplingScope::Covered;

    void operator()() {
        const ExclusionList none;
        std::vector<ProcessSample> samples;
        SnapshotCounterList counters;
        if (!EnumerateProcesses(source, samples, &counters)) return;
        CollectMetrics(source, rules, none, samples, counters, nullptr, scope);
        ComputeCpuPercent(samples, history, SystemClock(), source.ProcessorCount());
        measured = samples.size();
    }
};

RuleList OneRule(std::uint32_t maxGdiObjects, const wchar_t* pattern = L"*") {
    ThresholdRule rule;
    rule.id = 1;
    rule.processPattern = pattern;
    rule.maxThreads = 1000;
    rule.maxGDIObjects = maxGdiObjects;
    return {rule};
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int rounds = argc > 1 ? std::max(10, _wtoi(argv[1])) : 200;
    const RuleList threadsOnly = OneRule(0), withGdiLimit = OneRule(5000);
    const EnabledRules threadRules(threadsOnly), gdiRules(withGdiLimit);
    SystemProcessSource oneCall;
    ProgramPoll perProcess{ToolhelpProcessSource(), threadRules, {}};
    ProgramPoll system{oneCall, threadRules, {}};
    ProgramPoll systemGdi{oneCall, gdiRules, {}};
    // The Processes tab: a rule that covers one process, the poll with the tab hidden (that process
    // measured) and shown (every process measured, GDI and USER counts included).
    const RuleList oneProcess = OneRule(0, L"explorer.exe");
    const EnabledRules oneProcessRules(oneProcess);
    ProgramPoll covered{oneCall, oneProcessRules, {}};
    ProgramPoll every{oneCall, oneProcessRules, {}, 0, SamplingScope::Every};

    std::vector<double> bare, program, fast, fastGdi, coveredOnly, everyProcess;
    volatile std::uint64_t sink = 0;
    for (int i = 0; i < rounds; ++i) {
        double t = NowMs();
        sink = sink + BarePoll();
        bare.push_back(NowMs() - t);
        t = NowMs();
        perProcess();
        program.push_back(NowMs() - t);
        t = NowMs();
        system();
        fast.push_back(NowMs() - t);
        t = NowMs();
        systemGdi();
        fastGdi.push_back(NowMs() - t);
        t = NowMs();
        covered();
        coveredOnly.push_back(NowMs() - t);
        t = NowMs();
        every();
        everyProcess.push_back(NowMs() - t);
    }
    const double b = Median(bare), p = Median(program), f = Median(fast), g = Median(fastGdi);
    std::printf("poll of %zu processes, median of %d rounds\n", perProcess.measured, rounds);
    std::printf("  bare platform calls (per-process)   %8.3f ms\n", b);
    std::printf("  per-process method                  %8.3f ms   %.2fx the bare calls\n", p, p / b);
    std::printf("  one-call sampler                    %8.3f ms   %.2fx the per-process method\n", f, f / p);
    std::printf("  one-call sampler, a GDI limit on *  %8.3f ms   %.2fx the per-process method\n", g, g / p);
    const double c = Median(coveredOnly), e = Median(everyProcess);
    std::printf("  one-call sampler, one process covered (Processes tab hidden)  %8.3f ms\n", c);
    std::printf("  one-call sampler, every process (Processes tab shown)         %8.3f ms   %.2fx the covered-only poll\n", e, e / c);
    return 0;
}
