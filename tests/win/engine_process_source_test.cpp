// The Windows process source against the process table Wine runs.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "common/unique_handle_win.h"
#include "engine/process_source_win.h"
#include "engine/sampling.h"
#include "own_process_win.h"

namespace quenmarl {
namespace {

using test::OwnExecutableName;

// Takes a new snapshot on each call, so successive calls show threads coming and going. The status
// is checked with EXPECT because gtest's ASSERT macros need a function that returns void.
std::optional<ProcessEntry> FindOwnProcess() {
    const ProcessSnapshot snapshot = WindowsProcessSource().TakeSnapshot();
    EXPECT_EQ(snapshot.status, ProcessSnapshot::Status::Ok);
    for (const ProcessEntry& e : snapshot.entries) {
        if (e.pid == GetCurrentProcessId()) return e;
    }
    return std::nullopt;
}

// The threads of this process, counted from a thread snapshot.
std::uint32_t CountOwnThreads() {
    // A thread snapshot covers the whole system whatever pid is passed, which is why the loop
    // below compares the owner of each entry.
    UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    std::uint32_t count = 0;
    THREADENTRY32 entry{};
    // Thread32First fails unless the size is set beforehand, and the count would then be 0.
    entry.dwSize = sizeof entry;
    for (BOOL ok = Thread32First(snapshot.get(), &entry); ok; ok = Thread32Next(snapshot.get(), &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    }
    return count;
}

TEST(WindowsProcessSource, FindsThisProcessByPidAndNameWithItsThreadCount) {
    const ProcessSnapshot snapshot = WindowsProcessSource().TakeSnapshot();
    ASSERT_EQ(snapshot.status, ProcessSnapshot::Status::Ok);
    EXPECT_GT(snapshot.entries.size(), 1u);  // Wine runs its services beside us

    const auto own = FindOwnProcess();
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own->name, OwnExecutableName());
    // The two numbers come from separate snapshots, so they match only while no thread of this
    // process starts or ends in between.
    EXPECT_EQ(own->threadCount, CountOwnThreads());

    // Four more threads show in the next snapshot, and leave it again when they end.
    std::atomic<bool> release{false};
    std::vector<std::thread> extra;
    for (int i = 0; i < 4; ++i) {
        extra.emplace_back([&release] {
            while (!release) Sleep(5);
        });
    }
    // No start signal is needed: once the std::thread constructor has returned, the system thread
    // exists and is listed.
    const auto busy = FindOwnProcess();
    // Release and join come before the next assertion that can leave the test. Returning with a
    // joinable std::thread would end the whole program through std::terminate.
    release = true;
    for (auto& t : extra) t.join();
    const auto after = FindOwnProcess();
    ASSERT_TRUE(busy && after);
    // With 3 threads at first, the busy snapshot must show 7 and the last one 3 again.
    EXPECT_EQ(busy->threadCount, own->threadCount + 4);
    EXPECT_EQ(after->threadCount, own->threadCount);
}

TEST(WindowsProcessSource, OpensThisProcessAndReadsItsCounters) {
    IProcessSource& source = WindowsProcessSource();
    EXPECT_GE(source.ProcessorCount(), 1u);
    const auto full = source.Open(GetCurrentProcessId(), ProcessAccess::Full);
    ASSERT_NE(full, nullptr);
    const auto memory = full->Memory();
    ASSERT_TRUE(memory.has_value());
    EXPECT_GT(memory->workingSetBytes, 0u);
    const auto times = full->Times();
    ASSERT_TRUE(times.has_value());
    FILETIME creation, exit, kernel, user;
    ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user));
    // Joins the two 32-bit halves, widening the high one before the shift so that its bits are not
    // lost. A creation time never changes, so two separate readings must be equal to the last bit.
    EXPECT_EQ(times->creationTime, (std::uint64_t{creation.dwHighDateTime} << 32) | creation.dwLowDateTime);
    EXPECT_TRUE(full->HandleCount().has_value());

    EXPECT_NE(source.Open(GetCurrentProcessId(), ProcessAccess::Limited), nullptr);
    // Failure to open is reported as a null pointer, and callers have to test for it.
    EXPECT_EQ(source.Open(0xFFFFFFF0u, ProcessAccess::Full), nullptr);  // no such process
}

// Records every open on its way to the real source.
class RecordingSource final : public IProcessSource {
public:
    ProcessSnapshot TakeSnapshot() override { return WindowsProcessSource().TakeSnapshot(); }
    // The pid is noted before the real open, so attempts that fail are counted too.
    std::unique_ptr<IProcessHandle> Open(std::uint32_t pid, ProcessAccess access) override {
        opened.push_back(pid);
        return WindowsProcessSource().Open(pid, access);
    }
    std::uint32_t ProcessorCount() override { return WindowsProcessSource().ProcessorCount(); }
    std::vector<std::uint32_t> opened;
};

TEST(WindowsProcessSource, APollOverEveryProcessNeverOpensIdleOrSystem) {
    RecordingSource source;
    std::vector<ProcessSample> samples;
    // The samples listed here are filled in by CollectMetrics below, so this call has to come
    // first.
    ASSERT_TRUE(EnumerateProcesses(source, samples));
    ThresholdRule everything;
    everything.processPattern = L"";
    const RuleList rules = {everything};
    CollectMetrics(source, EnabledRules(rules), {}, samples);

    // On Windows, pid 0 is the idle process and pid 4 is System.
    EXPECT_EQ(std::count(source.opened.begin(), source.opened.end(), 0u), 0);
    EXPECT_EQ(std::count(source.opened.begin(), source.opened.end(), 4u), 0);
    // Exactly one open: a poll that opened the process again for another counter, or with lesser
    // access, would record the pid twice.
    EXPECT_EQ(std::count(source.opened.begin(), source.opened.end(), GetCurrentProcessId()), 1);
    const auto own = std::find_if(samples.begin(), samples.end(),
                                  [](const ProcessSample& s) { return s.pid == GetCurrentProcessId(); });
    // Has to be fatal, because the lines below dereference the iterator.
    ASSERT_NE(own, samples.end());
    EXPECT_GT(own->workingSetBytes, 0u);
    EXPECT_NE(own->creationTime, 0u);
}

}  // namespace
}  // namespace quenmarl
