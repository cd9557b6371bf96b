// The one-call sampler against the per-process method on the live process table, its kept buffer,
// and its fall-back when the system call fails.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>

#include "engine/process_source_win.h"
#include "engine/sampling.h"
#include "trace_recorder.h"

namespace quenmarl {
namespace {

std::map<std::uint32_t, ProcessEntry> ByPid(const ProcessSnapshot& snapshot) {
    std::map<std::uint32_t, ProcessEntry> result;
    for (const ProcessEntry& e : snapshot.entries) result[e.pid] = e;
    return result;
}

template <typename T>
void ExpectWithin(T value, T a, T b, const std::wstring& what) {
    EXPECT_GE(value, std::min(a, b)) << what;
    EXPECT_LE(value, std::max(a, b)) << what;
}

// For a value that may go up and down (other tests run beside this one): compared only where both
// one-call snapshots agree. True when it was compared.
template <typename T>
bool ExpectEqualWhereSteady(T value, T a, T b, const std::wstring& what) {
    if (a != b) return false;
    EXPECT_EQ(value, a) << what;
    return true;
}

// A thread count that differed although both one-call snapshots agreed: a short-lived thread may
// have come and gone between the readings (Wine's services start them for their calls). Both methods
// must then agree in one of a few fresh readings taken back to back.
bool ThreadCountsAgreeSoon(std::uint32_t pid) {
    SystemProcessSource oneCall;
    for (int attempt = 0; attempt < 20; ++attempt) {
        const auto a = ByPid(oneCall.TakeSnapshot());
        const auto listed = ByPid(ToolhelpProcessSource().TakeSnapshot());
        const auto b = ByPid(oneCall.TakeSnapshot());
        const auto x = a.find(pid), t = listed.find(pid), y = b.find(pid);
        if (x == a.end() || t == listed.end() || y == b.end()) return true;  // it has ended
        if (x->second.threadCount == y->second.threadCount && t->second.threadCount == x->second.threadCount) return true;
        Sleep(50);
    }
    return false;
}

// Every process both methods see, field by field, for the fields that both read and that Wine
// fills: the name, the thread count, the creation time and the working set of every process, and
// the CPU times of this one (Wine's GetProcessTimes reports the caller's times for any process). The
// per-process readings are taken between two one-call snapshots: the CPU times must lie between
// them, and creation times, thread counts and working sets must match wherever the two snapshots
// agree.
TEST(SystemProcessSource, ReportsWhatThePerProcessMethodReads) {
    SystemProcessSource oneCall;
    const ProcessSnapshot before = oneCall.TakeSnapshot();
    const ProcessSnapshot toolhelp = ToolhelpProcessSource().TakeSnapshot();
    struct Reading {
        std::optional<MemoryCounters> memory;
        std::optional<ProcessTimes> times;
    };
    std::map<std::uint32_t, Reading> readings;
    for (const ProcessEntry& e : toolhelp.entries) {
        auto process = ToolhelpProcessSource().Open(e.pid, ProcessAccess::Full);
        if (!process) process = ToolhelpProcessSource().Open(e.pid, ProcessAccess::Limited);
        if (process) readings[e.pid] = {process->Memory(), process->Times()};
    }
    const ProcessSnapshot after = oneCall.TakeSnapshot();

    ASSERT_TRUE(before.hasCounters);
    ASSERT_TRUE(after.hasCounters);
    ASSERT_EQ(toolhelp.status, ProcessSnapshot::Status::Ok);
    const auto first = ByPid(before), last = ByPid(after);
    int compared = 0, steady = 0;
    for (const ProcessEntry& listed : toolhelp.entries) {
        const auto a = first.find(listed.pid), b = last.find(listed.pid);
        if (a == first.end() || b == last.end()) continue;  // started or ended meanwhile
        const ProcessEntry &x = a->second, &y = b->second;
        const std::wstring what = listed.name + L" (PID " + std::to_wstring(listed.pid) + L")";
        // A process that is still starting may have no name yet in the first snapshot.
        ExpectEqualWhereSteady(listed.name, x.name, y.name, what + L": name");
        if (x.threadCount == y.threadCount && listed.threadCount != x.threadCount) {
            EXPECT_TRUE(ThreadCountsAgreeSoon(listed.pid)) << what << L": threads " << listed.threadCount << L" against "
                                                           << x.threadCount;
        }
        const auto reading = readings.find(listed.pid);
        if (reading == readings.end()) continue;
        ++compared;
        if (const auto& times = reading->second.times) {
            // A process that is still starting may show Wine's fill pattern in the first snapshot.
            ExpectEqualWhereSteady(times->creationTime, x.counters.times.creationTime, y.counters.times.creationTime,
                                   what + L": creation time");
            if (listed.pid == GetCurrentProcessId()) {
                ExpectWithin(times->kernelTime, x.counters.times.kernelTime, y.counters.times.kernelTime, what + L": kernel");
                ExpectWithin(times->userTime, x.counters.times.userTime, y.counters.times.userTime, what + L": user");
            }
        }
        if (const auto& memory = reading->second.memory; memory && listed.pid != GetCurrentProcessId()) {
            if (ExpectEqualWhereSteady(memory->workingSetBytes, x.counters.memory.workingSetBytes,
                                       y.counters.memory.workingSetBytes, what + L": working set"))
                ++steady;
        }
    }
    EXPECT_GE(compared, 2) << "this process and at least one of Wine's";
    EXPECT_GE(steady, 1) << "Wine's idle services keep their working sets";

    // What only the one call fills under Wine: handle counts (GetProcessHandleCount gives 0).
    const ProcessEntry& own = first.at(GetCurrentProcessId());
    EXPECT_GT(own.counters.handleCount, 0u);
    EXPECT_GT(own.counters.memory.workingSetBytes, 0u);
}

// A query that answers "too small", naming g_needed bytes, until the buffer holds that much; it
// counts its calls.
int g_calls = 0;
ULONG g_needed = 0;
LONG WINAPI NeedsGivenSize(int informationClass, void* buffer, ULONG size, ULONG* needed) {
    ++g_calls;
    if (size < g_needed) {
        *needed = g_needed;
        return static_cast<LONG>(0xC0000004);  // STATUS_INFO_LENGTH_MISMATCH
    }
    static const auto real = reinterpret_cast<SystemProcessSource::QueryFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    return real(informationClass, buffer, size, needed);
}

TEST(SystemProcessSource, SizesItsBufferByWhatTheTableNeedsAndKeepsIt) {
    // A large table, and one smaller than any fixed first guess would be (Wine's own table, read
    // into it at the end, takes less than either).
    for (const ULONG needed : {1u << 20, 96u << 10}) {
        SystemProcessSource source(&NeedsGivenSize);
        g_needed = needed;
        g_calls = 0;
        const ProcessSnapshot snapshot = source.TakeSnapshot();
        EXPECT_TRUE(snapshot.hasCounters) << needed;
        EXPECT_GE(snapshot.entries.size(), 2u);
        EXPECT_GE(source.BufferBytes(), needed);
        EXPECT_LE(source.BufferBytes(), needed + needed / 4 + sizeof(std::uint64_t)) << "a quarter more at most";
        EXPECT_EQ(g_calls, 2) << "one call asks the size, the next fills the table";
        EXPECT_TRUE(source.TakeSnapshot().hasCounters);
        EXPECT_EQ(g_calls, 3) << "the kept buffer fits at the first call";
    }
}

LONG WINAPI Fails(int, void*, ULONG, ULONG*) { return static_cast<LONG>(0xC0000001); }  // STATUS_UNSUCCESSFUL

TEST(SystemProcessSource, FallsBackToThePerProcessMethodAndTracesOnce) {
    test::TraceRecorder traces;
    SystemProcessSource source(&Fails);
    const ProcessSnapshot snapshot = source.TakeSnapshot();
    EXPECT_EQ(snapshot.status, ProcessSnapshot::Status::Ok);
    EXPECT_FALSE(snapshot.hasCounters);
    EXPECT_GE(snapshot.entries.size(), 2u);
    source.TakeSnapshot();
    EXPECT_EQ(traces.lines(), std::vector<std::wstring>{L"SystemProcessSource::TakeSnapshot - NtQuerySystemInformation "
                                                        L"failed: 0xC0000001; processes are read one by one"});

    // And the poll measures process by process: this process's counters come through its handle.
    std::vector<ProcessSample> samples;
    SnapshotCounterList counters;
    ASSERT_TRUE(EnumerateProcesses(source, samples, &counters));
    EXPECT_TRUE(counters.empty());
    ThresholdRule all;
    all.processPattern = L"*";
    const RuleList rules{all};
    CollectMetrics(source, EnabledRules(rules), {}, samples, counters);
    const auto own = std::find_if(samples.begin(), samples.end(),
                                  [](const ProcessSample& s) { return s.pid == GetCurrentProcessId(); });
    ASSERT_NE(own, samples.end());
    EXPECT_GT(own->workingSetBytes, 0u);
    EXPECT_GT(own->creationTime, 0u);
}

}  // namespace
}  // namespace quenmarl
