// Process sampling: one snapshot of all processes per poll, counters read for the processes that
// an enabled rule covers and the exclusion list does not keep out, and CPU shares between polls.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/clock.h"
#include "engine/process_source.h"
#include "engine/rule.h"

namespace quenmarl {

// One process in one poll. Counters that were not read stay 0.
struct ProcessSample {
    std::uint32_t pid = 0;
    std::wstring name;
    double cpuPercent = 0.0;  // share of the whole machine, 0 to 100
    std::uint64_t workingSetBytes = 0;
    std::uint64_t privateBytes = 0;
    std::uint32_t handleCount = 0;
    std::uint32_t threadCount = 0;
    std::uint32_t gdiObjects = 0;
    std::uint32_t userObjects = 0;
    std::uint64_t kernelTime = 0;    // 100 ns
    std::uint64_t userTime = 0;      // 100 ns
    std::uint64_t creationTime = 0;  // 100 ns since 1601-01-01 UTC
};

// A process's times at the last poll that measured them.
struct CpuHistoryEntry {
    std::uint64_t kernelTime = 0;
    std::uint64_t userTime = 0;
    std::uint64_t creationTime = 0;
    std::uint64_t tick = 0;  // millisecond tick count of that poll
};

using CpuHistory = std::unordered_map<std::uint32_t, CpuHistoryEntry>;

// The counters a snapshot carried, by sample index; empty when the snapshot carried none.
using SnapshotCounterList = std::vector<SnapshotCounters>;

// Which counters of a sample the platform gave, as bits (a counter not given stays 0 in the sample).
enum CounterBits : std::uint8_t {
    kGivenHandles = 1,
    kGivenMemory = 2,  // working set and private bytes
    kGivenTimes = 4,   // kernel, user and creation time, and so the CPU share
    kGivenGui = 8,     // GDI and USER objects
};

// Which processes a poll measures: those that an enabled rule covers (what the rules need), or
// every one that is not excluded (while someone looks at the whole process table).
enum class SamplingScope { Covered, Every };

// Replaces the list with the processes of a new snapshot (pid, name, thread count; all else 0), in
// the platform's order. False when no snapshot could be taken or it had no first entry. When the
// snapshot carries counters and `counters` is given, they are kept there for CollectMetrics: only
// the samples that pass its filter take them.
bool EnumerateProcesses(IProcessSource& source, std::vector<ProcessSample>& samples,
                        SnapshotCounterList* counters = nullptr);

// Fills the counters of every sample that is not excluded, that some enabled rule covers, and that
// is not the idle (0) or system (4) process. Others stay unmeasured. With the snapshot's counters,
// a process is opened only for its GDI and USER counts, and only when an enabled rule covering it
// limits them (a fixed limit, a quota share or a growth limit); without, each process is opened and queried counter by counter. Each handle is
// closed before the next process is opened. `measured`, when given, receives per sample whether its
// counters were read. With SamplingScope::Every the rules' cover is not asked: every process that is
// not excluded is measured, its GDI and USER counts included. `given`, when given, receives per
// sample the CounterBits that were read.
void CollectMetrics(IProcessSource& source, const EnabledRules& rules, const ExclusionList& exclusions,
                    std::vector<ProcessSample>& samples, const SnapshotCounterList& counters = {},
                    std::vector<bool>* measured = nullptr, SamplingScope scope = SamplingScope::Covered,
                    std::vector<std::uint8_t>* given = nullptr);

// Sets cpuPercent from each measured sample's times against its history entry, then updates the
// history and drops the entries of processes that are gone.
void ComputeCpuPercent(std::vector<ProcessSample>& samples, CpuHistory& cpuHistory, const IClock& clock,
                       std::uint32_t processorCount);

}  // namespace quenmarl
