// Growth of a process's counters: per process instance a bounded ring of samples (handles, private
// bytes, GDI and USER objects with the poll's tick), and the least-squares slope of each counter
// over a rule's growth window, per hour. Only the processes that an enabled rule with a growth
// limit covers, and that were measured, have a history; it is dropped when they end or stop being
// covered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/rule.h"
#include "engine/sampling.h"

namespace quenmarl {

struct GrowthPoint {
    std::uint64_t tick = 0;  // milliseconds
    std::uint64_t privateBytes = 0;
    std::uint32_t handles = 0;
    std::uint32_t gdiObjects = 0;
    std::uint32_t userObjects = 0;
};

struct GrowthRates {
    double handlesPerHour = 0.0;
    double privateMBPerHour = 0.0;
    double gdiPerHour = 0.0;
    double userPerHour = 0.0;
};

// The samples of one process instance, oldest first.
class GrowthHistory {
public:
    static constexpr std::size_t kCapacity = 360;

    explicit GrowthHistory(std::uint64_t creationTime) : creationTime_(creationTime) {}

    // Appends the newest sample and forgets those older than `keepMs` before it. Stored samples stay
    // at least keepMs / kCapacity apart, so that a full ring spans the whole of `keepMs` however short
    // the poll interval: a sample that comes sooner after the one before the newest replaces the newest.
    void Add(const GrowthPoint& point, std::uint64_t keepMs);
    // The slopes over the samples no older than `windowMs` before the newest; nothing while those span
    // less than half the window. A window that takes every sample held (the longest window, whose
    // samples the history keeps) costs a few operations; a shorter one a pass over its samples.
    std::optional<GrowthRates> Rates(std::uint64_t windowMs) const;

    std::uint64_t CreationTime() const { return creationTime_; }
    std::size_t Size() const { return count_; }
    std::size_t CapacityInUse() const { return ring_.capacity(); }

private:
    // Where the i-th sample from the oldest sits in the ring.
    std::size_t Slot(std::size_t i) const {
        const std::size_t at = head_ + i;
        return at >= ring_.size() ? at - ring_.size() : at;
    }
    const GrowthPoint& At(std::size_t i) const { return ring_[Slot(i)]; }
    void PushBack(const GrowthPoint& point);

    // Exact sums over every sample held, kept as samples come and go: times relative to the first
    // sample of the history, values as they are. 128 bits hold them for any lifetime and value.
    struct Sums {
        __int128 n = 0, t = 0, tt = 0;
        __int128 y[4] = {}, ty[4] = {};  // handles, private bytes, GDI, USER
        void Take(const GrowthPoint& point, std::uint64_t base, int sign);
    };

    std::uint64_t creationTime_;  // tells the instance apart from a later one with the same id
    std::vector<GrowthPoint> ring_;  // grows up to kCapacity, then the oldest is overwritten
    std::size_t head_ = 0;           // index of the oldest sample
    std::size_t count_ = 0;
    std::uint64_t base_ = 0;  // tick of the first sample
    Sums sums_;
};

// A process with a history, as the evaluation sees it: the history, and which entries of the poll's
// EnabledRules cover it. A process keeps its name, so the pattern tests are made once per instance
// and again only when the rules' patterns change.
struct TrackedProcess {
    explicit TrackedProcess(std::uint64_t creationTime) : history(creationTime) {}
    GrowthHistory history;
    std::vector<std::uint32_t> covering;  // indexes of the EnabledRules entries that cover it, ascending
    std::uint8_t series = 0;   // GrowthSeriesBits that some covering rule limits
};

// The histories of one monitoring run, by process id (monitor thread only).
class GrowthTracker {
public:
    // Adds this poll's sample to the history of every measured sample that a growth rule covers (a
    // new history when the process id now belongs to another instance) and drops the histories of
    // all other processes. `tracked` receives, per sample, its tracked process or null.
    void Update(const EnabledRules& rules, const std::vector<ProcessSample>& samples,
                const std::vector<bool>& measured, std::uint64_t now, std::vector<const TrackedProcess*>& tracked);
    void Clear() { processes_.clear(); }
    std::size_t Tracked() const { return processes_.size(); }

private:
    struct Entry {
        TrackedProcess process;
        std::uint64_t poll;        // the last Update that saw the process
        std::uint64_t generation;  // the rule layout its `covering` was worked out for
    };
    // Whether the entries still have the patterns and growth limits `covering` was worked out for; when
    // not, notes the new ones under a new generation.
    void CheckLayout(const EnabledRules& rules);

    std::unordered_map<std::uint32_t, Entry> processes_;
    std::vector<std::pair<std::wstring, std::uint8_t>> layout_;  // per entry: pattern list, growth series
    std::uint64_t generation_ = 0;
    std::uint64_t poll_ = 0;
};

}  // namespace quenmarl
