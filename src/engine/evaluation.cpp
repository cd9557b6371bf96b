#include "engine/evaluation.h"

#include "common/trace.h"

namespace quenmarl {
namespace {

enum LimitBit : unsigned {
    kHandles = 1 << 0,
    kWorkingSet = 1 << 1,
    kPrivateBytes = 1 << 2,
    kCpu = 1 << 3,
    kThreads = 1 << 4,
    kGdiObjects = 1 << 5,
    kUserObjects = 1 << 6,
};

// Which limits the sample exceeds, without building any text and without branches: the common
// case of a pair within its limits costs seven comparisons.
unsigned ExceededLimits(const EnabledRules::Limits& l, const ProcessSample& s) {
    return (s.handleCount > l.handles ? kHandles : 0u) | (s.workingSetBytes > l.workingSetBytes ? kWorkingSet : 0u) |
           (s.privateBytes > l.privateBytes ? kPrivateBytes : 0u) | (s.cpuPercent > l.cpuPercent ? kCpu : 0u) |
           (s.threadCount > l.threads ? kThreads : 0u) | (s.gdiObjects > l.gdiObjects ? kGdiObjects : 0u) |
           (s.userObjects > l.userObjects ? kUserObjects : 0u);
}

std::wstring ViolationTextFor(unsigned bits, const ThresholdRule& r, const ProcessSample& s) {
    std::wstring text;
    auto add = [&text](const std::wstring& part) {
        if (!text.empty()) text += L"; ";
        text += part;
    };
    if (bits & kHandles) add(Format(L"Handles: %u > %u", s.handleCount, r.maxHandles));
    if (bits & kWorkingSet) {
        add(Format(L"Working Set: %llu MB > %llu MB", BytesToWholeMegabytes(s.workingSetBytes),
                   BytesToWholeMegabytes(r.maxWorkingSetBytes)));
    }
    if (bits & kPrivateBytes) {
        add(Format(L"Private Bytes: %llu MB > %llu MB", BytesToWholeMegabytes(s.privateBytes),
                   BytesToWholeMegabytes(r.maxPrivateBytes)));
    }
    if (bits & kCpu) add(Format(L"CPU: %.1f%% > %.1f%%", s.cpuPercent, r.maxCPUPercent));
    if (bits & kThreads) add(Format(L"Threads: %u > %u", s.threadCount, r.maxThreads));
    if (bits & kGdiObjects) add(Format(L"GDI Objects: %u > %u", s.gdiObjects, r.maxGDIObjects));
    if (bits & kUserObjects) add(Format(L"USER Objects: %u > %u", s.userObjects, r.maxUSERObjects));
    return text;
}

}  // namespace

std::wstring ViolationText(const ThresholdRule& rule, const ProcessSample& sample) {
    return ViolationTextFor(ExceededLimits(EnabledRules::LimitsOf(rule), sample), rule, sample);
}

void RuleEvaluator::EvaluateRules(const EnabledRules& rules, const std::vector<ProcessSample>& samples,
                                  IAlertSink* sink) {
    ActiveAlertMap next;
    for (const ProcessSample& sample : samples) {
        if (ExceededLimits(rules.Lowest(), sample) == 0) continue;  // within every limit of every rule
        for (const EnabledRules::Entry& entry : rules.Entries()) {
            const ThresholdRule& rule = *entry.rule;
            // Both must hold; the few comparisons of the limits go first, so the pattern test runs
            // only for the rare pair that is over a limit.
            const unsigned exceeded = ExceededLimits(entry.limits, sample);
            if (exceeded == 0 || !entry.patterns.Matches(sample.name)) continue;

            const AlertKey key{sample.pid, rule.id};
            std::wstring violation = ViolationTextFor(exceeded, rule, sample);
            ActiveAlert active;
            active.pid = sample.pid;
            active.ruleId = rule.id;
            active.processName = sample.name;
            active.violation = violation;
            active.lastSeen = clock_.LocalNow();
            next.insert_or_assign(key, std::move(active));

            const std::uint64_t now = clock_.TickCount64();
            const auto last = cooldowns_.find(key);
            if (last != cooldowns_.end() && now - last->second < std::uint64_t{rule.cooldownSeconds} * 1000) continue;
            cooldowns_.insert_or_assign(key, now);
            RaiseAlert(sample.pid, sample.name, rule.id, violation, sink);
        }
    }
    UpdateActiveAlerts(std::move(next), sink);
}

void RuleEvaluator::RaiseAlert(std::uint32_t pid, std::wstring_view processName, std::uint32_t ruleId,
                               std::wstring_view violation, IAlertSink* sink) {
    DebugTrace(L"ALERT: PID %u (%s) Rule %u: %s", pid, processName, ruleId, violation);
    if (!sink) return;
    AlertRecord alert;
    alert.time = clock_.LocalNow();
    alert.pid = pid;
    alert.processName = processName;
    alert.ruleId = ruleId;
    alert.violation = violation;
    sink->OnAlert(alert);
}

void RuleEvaluator::UpdateActiveAlerts(ActiveAlertMap next, IAlertSink* sink) {
    bool changed = false;
    ActiveAlertList list;
    {
        std::lock_guard guard(lock_);
        // Both maps are in key order: one side-by-side walk carries firstSeen over. The keys changed
        // when the sizes differ or some new key was not there before.
        changed = next.size() != activeAlerts_.size();
        auto old = activeAlerts_.begin();
        for (auto& [key, alert] : next) {
            while (old != activeAlerts_.end() && old->first < key) ++old;
            if (old != activeAlerts_.end() && old->first == key) {
                alert.firstSeen = old->second.firstSeen;
            } else {
                alert.firstSeen = alert.lastSeen;
                changed = true;
            }
        }
        activeAlerts_ = std::move(next);
        if (changed) {
            list.reserve(activeAlerts_.size());
            for (const auto& item : activeAlerts_) list.push_back(item.second);
        }
    }
    if (changed && sink) sink->OnActiveAlertsChanged(list);
}

void RuleEvaluator::ClearActiveAlerts(IAlertSink* sink) {
    std::size_t held = 0;
    {
        std::lock_guard guard(lock_);
        held = activeAlerts_.size();
        activeAlerts_.clear();
    }
    if (held != 0 && sink) sink->OnActiveAlertsChanged({});
}

}  // namespace quenmarl
