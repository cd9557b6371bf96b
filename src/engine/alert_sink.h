// The records the engine reports and the sink interface it reports through.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/clock.h"
#include "engine/rule.h"

namespace quenmarl {

// The limits a violation breaks, as bits: the fixed limits, the quota shares, the growth limits.
enum ViolationBits : std::uint32_t {
    kViolationHandles = 1u << 0,
    kViolationWorkingSet = 1u << 1,
    kViolationPrivateBytes = 1u << 2,
    kViolationCpu = 1u << 3,
    kViolationThreads = 1u << 4,
    kViolationGdiObjects = 1u << 5,
    kViolationUserObjects = 1u << 6,
    kViolationGdiQuota = 1u << 7,
    kViolationUserQuota = 1u << 8,
    kViolationHandlesGrowth = 1u << 9,
    kViolationPrivateBytesGrowth = 1u << 10,
    kViolationGdiGrowth = 1u << 11,
    kViolationUserGrowth = 1u << 12,
};
// The fixed limits (as against the quota shares and the growth limits).
inline constexpr std::uint32_t kViolationFixedLimits = kViolationHandles | kViolationWorkingSet |
                                                       kViolationPrivateBytes | kViolationCpu | kViolationThreads |
                                                       kViolationGdiObjects | kViolationUserObjects;
// The limits on handles, fixed or growth: an alert that breaks one of them has its handles read by type.
inline constexpr std::uint32_t kViolationHandleLimits = kViolationHandles | kViolationHandlesGrowth;

// One object type among a process's handles.
struct HandleTypeCount {
    std::wstring typeName;
    std::uint32_t count = 0;

    friend bool operator==(const HandleTypeCount&, const HandleTypeCount&) = default;
};

// What was gathered about the process when its alert was raised. Immutable once shared: a change
// (a dump that ended) is a new object that replaces the old one in the alert history.
struct AlertEvidence {
    // The process's handles by object type at the alert's poll, most numerous first, at most
    // kKeptHandleTypes of them; the types beyond those are only counted. Empty: not read.
    static constexpr std::size_t kKeptHandleTypes = 16;
    std::vector<HandleTypeCount> handleTypes;
    std::uint32_t otherHandleTypes = 0;  // types left out of handleTypes
    std::uint32_t otherHandles = 0;      // their handles

    enum class Dump : std::uint8_t {
        None,     // no dump was asked for
        Pending,  // asked for, not written yet
        Written,  // dumpPath is the file
        Failed,   // dumpText holds the reason
        Skipped,  // dumpText holds why
    };
    Dump dump = Dump::None;
    std::wstring dumpPath;
    std::wstring dumpText;

    friend bool operator==(const AlertEvidence&, const AlertEvidence&) = default;
};

// One raised alert.
struct AlertRecord {
    LocalDateTime time;
    std::uint32_t pid = 0;
    std::uint32_t ruleId = 0;
    std::uint32_t violationBits = 0;  // ViolationBits of the violation; 0 for a record read back from a file
    std::wstring processName;
    std::wstring violation;
    // Null for most alerts: only an alert with evidence pays for it.
    std::shared_ptr<const AlertEvidence> evidence;

    // Evidence compares by content, so that a copy equals its original.
    friend bool operator==(const AlertRecord& a, const AlertRecord& b) {
        return a.time == b.time && a.pid == b.pid && a.ruleId == b.ruleId && a.violationBits == b.violationBits &&
               a.processName == b.processName && a.violation == b.violation &&
               (a.evidence == b.evidence || (a.evidence && b.evidence && *a.evidence == *b.evidence));
    }
};

// One (process, rule) pair in violation at the latest poll.
struct ActiveAlert {
    std::uint32_t pid = 0;
    std::uint32_t ruleId = 0;
    std::wstring processName;
    std::wstring violation;
    LocalDateTime firstSeen;
    LocalDateTime lastSeen;

    friend bool operator==(const ActiveAlert&, const ActiveAlert&) = default;
};

using ActiveAlertList = std::vector<ActiveAlert>;

// One counter over its limit: the counter as its ViolationBits bit, the process's value and the
// rule's limit. A quota share counts as its object count (kViolationGdiObjects, kViolationUserObjects),
// so each counter of a violation appears once.
struct ViolationValue {
    std::uint32_t counter = 0;
    double value = 0.0;
    double limit = 0.0;

    friend bool operator==(const ViolationValue&, const ViolationValue&) = default;
};

// One (process, rule) pair in violation at a poll, with the value of every counter it breaks, in
// the order of its violation text.
struct Violation {
    std::uint32_t pid = 0;
    std::uint32_t ruleId = 0;
    std::wstring processName;
    std::vector<ViolationValue> values;

    friend bool operator==(const Violation&, const Violation&) = default;
};

// What one poll did, told at its end.
struct PollSummary {
    std::uint32_t processes = 0;  // processes the poll enumerated; 0 when it enumerated none
    double durationSeconds = 0.0;
    std::shared_ptr<const RuleList> rules;  // the rules it judged (null or empty: none)
    // The pairs in violation, in evaluation order; only valid during the call.
    std::span<const Violation> violations;
};

class IAlertSink {
public:
    virtual void OnAlert(const AlertRecord& alert) = 0;
    // The whole active set, in key order (pid, then rule id), whenever its keys changed.
    virtual void OnActiveAlertsChanged(const ActiveAlertList& alerts) { (void)alerts; }
    // Monitoring was paused or resumed (called on the thread that did it, after the change).
    virtual void OnPausedChanged(bool paused) { (void)paused; }
    // A poll ended, after its alerts and its active-set notice (monitor thread).
    virtual void OnPollEnded(const PollSummary& poll) { (void)poll; }
    virtual ~IAlertSink() = default;
};

}  // namespace quenmarl
