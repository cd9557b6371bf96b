// The cost of one handle breakdown (run under Wine or on Windows): the program's census reading a
// child process's handles by type, as a poll with a handle alert does, against the system-wide
// handle list call alone into a kept buffer, for a child holding 50, 500 and 5000 events. Rounds
// alternate the two, and each figure is the median of one call.
// Usage: handle_census_bench [rounds]   (default 100)
//        handle_census_bench --hold N <ready event> <stop event>   (the child, started by the bench)
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "bench_timing_win.h"
#include "common/format.h"
#include "common/system_library_win.h"
#include "common/unique_handle_win.h"
#include "engine/growing_query_win.h"
#include "engine/handle_census_win.h"

namespace {

using namespace quenmarl;
using bench::Median;
using bench::NowMs;

using QuerySystem = LONG(WINAPI*)(int, void*, ULONG, ULONG*);

// The child: N unnamed events, held until the bench says stop.
int Hold(unsigned count, const wchar_t* readyName, const wchar_t* stopName) {
    std::vector<UniqueKernelHandle> events;
    for (unsigned i = 0; i < count; ++i) {
        events.emplace_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!events.back()) return 1;
    }
    const UniqueKernelHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, readyName));
    const UniqueKernelHandle stop(OpenEventW(SYNCHRONIZE, FALSE, stopName));
    if (!ready || !stop) return 1;
    SetEvent(ready.get());
    WaitForSingleObject(stop.get(), 120000);
    return 0;
}

struct Child {
    UniqueKernelHandle process;
    UniqueKernelHandle stop;
    std::uint32_t pid = 0;
};

bool StartChild(unsigned count, Child& child) {
    const std::wstring tag = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(count);
    const std::wstring readyName = L"Local\\QuenmarlCensusBenchReady-" + tag;
    const std::wstring stopName = L"Local\\QuenmarlCensusBenchStop-" + tag;
    const UniqueKernelHandle ready(CreateEventW(nullptr, TRUE, FALSE, readyName.c_str()));
    child.stop.reset(CreateEventW(nullptr, TRUE, FALSE, stopName.c_str()));
    if (!ready || !child.stop) return false;
    wchar_t self[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine = Format(L"\"%s\" --hold %u %s %s", self, count, readyName, stopName);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        return false;
    }
    CloseHandle(info.hThread);
    child.process.reset(info.hProcess);
    child.pid = info.dwProcessId;
    const HANDLE both[] = {ready.get(), child.process.get()};
    return WaitForMultipleObjects(2, both, FALSE, 60000) == WAIT_OBJECT_0;
}

void StopChild(Child& child) {
    SetEvent(child.stop.get());
    WaitForSingleObject(child.process.get(), 10000);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 5 && std::wcscmp(argv[1], L"--hold") == 0) {
        return Hold(static_cast<unsigned>(std::wcstoul(argv[2], nullptr, 10)), argv[3], argv[4]);
    }
    const int rounds = argc > 1 ? std::max(1, _wtoi(argv[1])) : 100;
    const auto query = ModuleFunction<QuerySystem>(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation");
    if (!query) return 1;
    std::vector<std::uint64_t> bareBuffer;
    const auto bareCall = [&] {
        return QueryIntoGrowingBuffer(bareBuffer, 1024 * 1024, 8, [&](void* data, ULONG size, ULONG* needed) {
            return query(64, data, size, needed);
        });
    };

    std::printf("one handle breakdown of a child process against the system-wide handle list call alone, "
                "median of %d rounds\n",
                rounds);
    std::printf("%8s %10s %14s %14s %8s %12s\n", "handles", "listed", "call ms", "breakdown ms", "ratio", "events seen");
    for (const unsigned count : {50u, 500u, 5000u}) {
        Child child;
        if (!StartChild(count, child)) {
            std::printf("the child holding %u events could not be started\n", count);
            return 1;
        }
        SystemHandleCensus census;
        const std::uint32_t pids[] = {child.pid};
        std::vector<std::vector<HandleTypeCount>> byPid;
        census.Read(pids, byPid);  // the names and the buffer, as after the first alert
        bareCall();
        std::vector<double> call, breakdown;
        AlertEvidence evidence;
        for (int round = 0; round < rounds; ++round) {
            double start = NowMs();
            if (bareCall() < 0) return 1;
            call.push_back(NowMs() - start);
            start = NowMs();
            if (!census.Read(pids, byPid) || byPid.empty()) return 1;
            evidence = GroupHandleTypes(std::move(byPid.front()));
            breakdown.push_back(NowMs() - start);
        }
        std::uint32_t events = 0;
        for (const HandleTypeCount& type : evidence.handleTypes) {
            if (type.typeName == L"Event") events = type.count;
        }
        const double callMs = Median(call), breakdownMs = Median(breakdown);
        const auto listed = static_cast<unsigned long long>(*reinterpret_cast<const std::uint64_t*>(bareBuffer.data()));
        std::printf("%8u %10llu %14.3f %14.3f %8.2f %12u\n", count, listed, callMs, breakdownMs,
                    callMs > 0 ? breakdownMs / callMs : 0.0, events);
        StopChild(child);
    }
    return 0;
}
