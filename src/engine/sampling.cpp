/*
 * Turns one listing of the running processes into samples with counters and a CPU share. A poll
 * runs in a fixed order: EnumerateProcesses fills the list, CollectMetrics reads counters for the
 * samples that pass its filters, and ComputeCpuPercent compares their times with those of earlier
 * polls. The snapshot's counters are matched to samples by index alone, so the list must not be
 * sorted or thinned between the first two steps. Nothing is kept here between polls: the caller
 * owns the samples and the CPU history.
 */
#include "engine/sampling.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "common/trace.h"

namespace quenmarl {
namespace {

constexpr std::uint32_t kIdleProcessId = 0;
constexpr std::uint32_t kSystemProcessId = 4;

// The counters of one process, one query each; the CounterBits read, or nothing when it cannot be
// opened.
std::optional<std::uint8_t> Measure(IProcessSource& source, ProcessSample& sample) {
    // Full access is tried first because only it gives the GUI counts; the limited handle still
    // allows the other three queries to be tried.
    bool fullRights = true;
    std::unique_ptr<IProcessHandle> process = source.Open(sample.pid, ProcessAccess::Full);
    if (!process) {
        fullRights = false;
        process = source.Open(sample.pid, ProcessAccess::Limited);
        if (!process) return std::nullopt;
    }
    // Each query may fail alone: its bit stays clear and its fields keep their 0, which tells an
    // unread counter from a real zero. Handles and times without memory give 1 | 4 = 5.
    std::uint8_t given = 0;
    if (const auto handles = process->HandleCount()) {
        sample.handleCount = *handles;
        given |= kGivenHandles;
    }
    if (const auto memory = process->Memory()) {
        sample.workingSetBytes = memory->workingSetBytes;
        sample.privateBytes = memory->privateBytes;
        given |= kGivenMemory;
    }
    if (const auto times = process->Times()) {
        sample.kernelTime = times->kernelTime;
        sample.userTime = times->userTime;
        sample.creationTime = times->creationTime;
        given |= kGivenTimes;
    }
    // GUI object counts need the full query right; a limited handle never reports them.
    if (fullRights) {
        sample.gdiObjects = process->GuiObjects(GuiObjectKind::Gdi);
        sample.userObjects = process->GuiObjects(GuiObjectKind::User);
        given |= kGivenGui;
    }
    return given;
}

// The snapshot's counters, and the GUI object counts through a handle with full rights when a rule
// needs them or every counter is wanted (a limited handle never reports them, so there is no second
// try). Returns the CounterBits read.
std::uint8_t TakeCounters(IProcessSource& source, const EnabledRules& rules, const SnapshotCounters& counters,
                          ProcessSample& sample, bool guiAlways) {
    sample.handleCount = counters.handleCount;
    sample.workingSetBytes = counters.memory.workingSetBytes;
    sample.privateBytes = counters.memory.privateBytes;
    sample.kernelTime = counters.times.kernelTime;
    sample.userTime = counters.times.userTime;
    sample.creationTime = counters.times.creationTime;
    constexpr std::uint8_t kFromSnapshot = kGivenHandles | kGivenMemory | kGivenTimes;
    // Without a rule that needs them the GUI counts stay 0 with kGivenGui clear, and the process
    // is not opened at all.
    if (!guiAlways && !rules.LimitsGuiObjects(sample.name)) return kFromSnapshot;
    const std::unique_ptr<IProcessHandle> process = source.Open(sample.pid, ProcessAccess::Full);
    // A refused open loses only the GUI counts, so on this path a process still counts as
    // measured, where Measure would return nothing.
    if (!process) return kFromSnapshot;
    sample.gdiObjects = process->GuiObjects(GuiObjectKind::Gdi);
    sample.userObjects = process->GuiObjects(GuiObjectKind::User);
    return kFromSnapshot | kGivenGui;
}

}  // namespace

bool EnumerateProcesses(IProcessSource& source, std::vector<ProcessSample>& samples, SnapshotCounterList* counters) {
    samples.clear();
    // Both outputs are emptied before the snapshot is taken, so a false return leaves no data of
    // an earlier poll behind.
    if (counters) counters->clear();
    ProcessSnapshot snapshot = source.TakeSnapshot();
    if (snapshot.status == ProcessSnapshot::Status::CreateFailed) {
        DebugTrace(L"CreateToolhelp32Snapshot failed: %u", snapshot.errorCode);
        return false;
    }
    if (snapshot.status != ProcessSnapshot::Status::Ok) return false;
    // Counters are kept for all entries or for none, which keeps index i the same process in both
    // lists.
    const bool keepCounters = counters && snapshot.hasCounters;
    samples.reserve(snapshot.entries.size());
    if (keepCounters) counters->reserve(snapshot.entries.size());
    for (ProcessEntry& entry : snapshot.entries) {
        ProcessSample& sample = samples.emplace_back();
        sample.pid = entry.pid;
        sample.name = std::move(entry.name);
        sample.threadCount = entry.threadCount;
        if (keepCounters) counters->push_back(entry.counters);
    }
    return true;
}

void CollectMetrics(IProcessSource& source, const EnabledRules& rules, const ExclusionList& exclusions,
                    std::vector<ProcessSample>& samples, const SnapshotCounterList& counters,
                    std::vector<bool>* measured, SamplingScope scope, std::vector<std::uint8_t>* given) {
    // An empty list or one of another length cannot be matched by index; every process is then
    // opened and queried instead.
    const bool fromSnapshot = !counters.empty() && counters.size() == samples.size();
    const bool every = scope == SamplingScope::Every;
    if (measured) measured->assign(samples.size(), false);
    if (given) given->assign(samples.size(), 0);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        ProcessSample& sample = samples[i];
        // The exclusion test comes before the scope test, so an excluded process stays unmeasured
        // under SamplingScope::Every too.
        if (IsExcluded(sample.name, exclusions)) continue;
        if (!every && !rules.CoversAny(sample.name)) continue;
        if (sample.pid == kIdleProcessId || sample.pid == kSystemProcessId) continue;
        std::optional<std::uint8_t> read;
        if (fromSnapshot)
            read = TakeCounters(source, rules, counters[i], sample, every);
        else
            read = Measure(source, sample);
        // A process that opened but refused every query is measured with 0 bits; one that could
        // not be opened is not measured, also with 0 bits.
        if (measured) (*measured)[i] = read.has_value();
        if (given) (*given)[i] = read.value_or(0);
    }
}

void ComputeCpuPercent(std::vector<ProcessSample>& samples, CpuHistory& cpuHistory, const IClock& clock,
                       std::uint32_t processorCount) {
    const std::uint64_t now = clock.TickCount64();
    const double processors = processorCount == 0 ? 1.0 : static_cast<double>(processorCount);
    std::unordered_set<std::uint32_t> seen;
    seen.reserve(samples.size());
    for (ProcessSample& sample : samples) {
        // Noted before the skip below, so a process that is listed but unmeasured in this poll
        // keeps its history; its next share then spans the longer gap.
        seen.insert(sample.pid);
        if (sample.kernelTime == 0 && sample.userTime == 0) continue;  // unmeasured or times unreadable
        const auto [found, fresh] = cpuHistory.try_emplace(sample.pid);
        CpuHistoryEntry& entry = found->second;
        // A first measurement shows 0 %, and so does the first one of a process that reuses the id
        // of an earlier one (another creation time).
        if (!fresh && entry.creationTime == sample.creationTime && entry.tick != now) {
            const std::uint64_t busy = (sample.userTime - entry.userTime) + (sample.kernelTime - entry.kernelTime);
            // Milliseconds become 100 ns units. With 4 processors, 2000 ms between polls and
            // 10,000,000 units (1 s) of busy time: 10,000,000 / (4 x 20,000,000) x 100 = 12.5 %.
            const double elapsed = static_cast<double>(now - entry.tick) * 10000.0;
            const double percent = static_cast<double>(busy) / (processors * elapsed) * 100.0;
            sample.cpuPercent = std::clamp(percent, 0.0, 100.0);
        }
        entry = {sample.kernelTime, sample.userTime, sample.creationTime, now};
    }
    // An empty sample list, as a failed EnumerateProcesses leaves it, clears the whole history,
    // and each process then starts again at 0 %.
    std::erase_if(cpuHistory, [&seen](const auto& item) { return !seen.contains(item.first); });
}

}  // namespace quenmarl
