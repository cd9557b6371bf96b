#include "engine/evaluation.h"

#include <algorithm>

#include "common/trace.h"

namespace quenmarl {
namespace {

// Short names for the violation bits.
enum LimitBit : unsigned {
    kHandles = kViolationHandles,
    kWorkingSet = kViolationWorkingSet,
    kPrivateBytes = kViolationPrivateBytes,
    kCpu = kViolationCpu,
    kThreads = kViolationThreads,
    kGdiObjects = kViolationGdiObjects,
    kUserObjects = kViolationUserObjects,
    kGdiQuota = kViolationGdiQuota,
    kUserQuota = kViolationUserQuota,
    kHandlesGrowth = kViolationHandlesGrowth,
    kPrivateBytesGrowth = kViolationPrivateBytesGrowth,
    kGdiGrowth = kViolationGdiGrowth,
    kUserGrowth = kViolationUserGrowth,
};

// Which fixed limits and quota shares the sample breaks, without building any text and without
// branches: the common case of a pair within its limits costs nine comparisons.
unsigned ExceededLimits(const EnabledRules::Limits& l, const ProcessSample& s) {
    return (s.handleCount > l.handles ? kHandles : 0u) | (s.workingSetBytes > l.workingSetBytes ? kWorkingSet : 0u) |
           (s.privateBytes > l.privateBytes ? kPrivateBytes : 0u) | (s.cpuPercent > l.cpuPercent ? kCpu : 0u) |
           (s.threadCount > l.threads ? kThreads : 0u) | (s.gdiObjects > l.gdiObjects ? kGdiObjects : 0u) |
           (s.userObjects > l.userObjects ? kUserObjects : 0u) | (s.gdiObjects > l.gdiQuotaCount ? kGdiQuota : 0u) |
           (s.userObjects > l.userQuotaCount ? kUserQuota : 0u);
}

// Which growth limits of the rule the rates are above.
unsigned ExceededGrowth(const ThresholdRule& r, const GrowthRates& g) {
    unsigned bits = 0;
    if (r.maxHandlesGrowthPerHour != 0 && g.handlesPerHour > r.maxHandlesGrowthPerHour) bits |= kHandlesGrowth;
    if (r.maxPrivateBytesGrowthMBPerHour > 0.0 && g.privateMBPerHour > r.maxPrivateBytesGrowthMBPerHour) {
        bits |= kPrivateBytesGrowth;
    }
    if (r.maxGDIGrowthPerHour != 0 && g.gdiPerHour > r.maxGDIGrowthPerHour) bits |= kGdiGrowth;
    if (r.maxUSERGrowthPerHour != 0 && g.userPerHour > r.maxUSERGrowthPerHour) bits |= kUserGrowth;
    return bits;
}

// A count's share of its quota in whole percent, truncated (so never above the share it reached).
std::uint64_t SharePercent(std::uint32_t count, std::uint32_t quota) {
    return quota == 0 ? 0 : std::uint64_t{count} * 100 / quota;
}

std::wstring ViolationTextFor(unsigned bits, const ThresholdRule& r, const ProcessSample& s, const GuiQuotas& q,
                              const GrowthRates& g) {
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
    if (bits & kGdiQuota) {
        add(Format(L"GDI: %u (%llu%% of %u) > %u%%", s.gdiObjects, SharePercent(s.gdiObjects, q.gdi), q.gdi,
                   r.maxGDIQuotaPercent));
    }
    if (bits & kUserQuota) {
        add(Format(L"USER: %u (%llu%% of %u) > %u%%", s.userObjects, SharePercent(s.userObjects, q.user), q.user,
                   r.maxUSERQuotaPercent));
    }
    if (bits & kHandlesGrowth) add(Format(L"Handles growth: +%.0f/h > %u/h", g.handlesPerHour, r.maxHandlesGrowthPerHour));
    if (bits & kPrivateBytesGrowth) {
        add(Format(L"Private Bytes growth: +%.1f MB/h > %.1f MB/h", g.privateMBPerHour,
                   r.maxPrivateBytesGrowthMBPerHour));
    }
    if (bits & kGdiGrowth) add(Format(L"GDI Objects growth: +%.0f/h > %u/h", g.gdiPerHour, r.maxGDIGrowthPerHour));
    if (bits & kUserGrowth) add(Format(L"USER Objects growth: +%.0f/h > %u/h", g.userPerHour, r.maxUSERGrowthPerHour));
    return text;
}

// The values behind the violation text, one per counter. A quota share folds into its object count
// with the lower of the two limits, the share's limit being the count that reaches it.
std::vector<ViolationValue> ViolationValuesFor(unsigned bits, const ThresholdRule& r, const EnabledRules::Limits& l,
                                               const ProcessSample& s, const GrowthRates& g) {
    std::vector<ViolationValue> values;
    auto add = [&values](std::uint32_t counter, double value, double limit) {
        values.push_back({counter, value, limit});
    };
    auto objects = [&add, bits](unsigned fixedBit, unsigned quotaBit, std::uint32_t count, std::uint32_t fixedLimit,
                                std::uint32_t belowShare) {
        if (!(bits & (fixedBit | quotaBit))) return;
        const double share = static_cast<double>(std::uint64_t{belowShare} + 1);
        const double fixed = static_cast<double>(fixedLimit);
        const double limit = !(bits & quotaBit) ? fixed : !(bits & fixedBit) ? share : std::min(fixed, share);
        add(fixedBit, count, limit);
    };
    if (bits & kHandles) add(kHandles, s.handleCount, r.maxHandles);
    auto bytes = [](std::uint64_t b) { return static_cast<double>(b); };
    if (bits & kWorkingSet) add(kWorkingSet, bytes(s.workingSetBytes), bytes(r.maxWorkingSetBytes));
    if (bits & kPrivateBytes) add(kPrivateBytes, bytes(s.privateBytes), bytes(r.maxPrivateBytes));
    if (bits & kCpu) add(kCpu, s.cpuPercent, r.maxCPUPercent);
    if (bits & kThreads) add(kThreads, s.threadCount, r.maxThreads);
    objects(kGdiObjects, kGdiQuota, s.gdiObjects, r.maxGDIObjects, l.gdiQuotaCount);
    objects(kUserObjects, kUserQuota, s.userObjects, r.maxUSERObjects, l.userQuotaCount);
    if (bits & kHandlesGrowth) add(kHandlesGrowth, g.handlesPerHour, r.maxHandlesGrowthPerHour);
    if (bits & kPrivateBytesGrowth) add(kPrivateBytesGrowth, g.privateMBPerHour, r.maxPrivateBytesGrowthMBPerHour);
    if (bits & kGdiGrowth) add(kGdiGrowth, g.gdiPerHour, r.maxGDIGrowthPerHour);
    if (bits & kUserGrowth) add(kUserGrowth, g.userPerHour, r.maxUSERGrowthPerHour);
    return values;
}

// The growth rates of one process over each window its rules ask for, fitted once per window per poll
// (rules mostly share one window).
class RatesByWindow {
public:
    explicit RatesByWindow(const TrackedProcess* process) : process_(process) {}
    const std::optional<GrowthRates>& For(std::uint64_t windowMs) {
        if (!fitted_ || windowMs != windowMs_) {
            rates_ = process_->history.Rates(windowMs);
            windowMs_ = windowMs;
            fitted_ = true;
        }
        return rates_;
    }

private:
    const TrackedProcess* process_;
    bool fitted_ = false;
    std::uint64_t windowMs_ = 0;
    std::optional<GrowthRates> rates_;
};

}  // namespace

std::wstring ViolationText(const ThresholdRule& rule, const ProcessSample& sample, GuiQuotas quotas,
                           const std::optional<GrowthRates>& rates) {
    const EnabledRules::Limits limits = EnabledRules::LimitsOf(rule, quotas);
    const unsigned bits = ExceededLimits(limits, sample) | (rates ? ExceededGrowth(rule, *rates) : 0u);
    return ViolationTextFor(bits, rule, sample, quotas, rates.value_or(GrowthRates{}));
}

void RuleEvaluator::EvaluateRules(const EnabledRules& rules, const std::vector<ProcessSample>& samples,
                                  IAlertSink* sink, std::span<const TrackedProcess* const> tracked,
                                  IHandleCensus* census) {
    ActiveAlertMap next;
    std::vector<AlertRecord> raised;  // handed to the sink once the evidence is gathered
    std::map<AlertKey, Sustained> sustained;
    std::vector<Violation> violations;
    const bool withTracked = tracked.size() == samples.size();
    const std::vector<EnabledRules::Entry>& entries = rules.Entries();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const ProcessSample& sample = samples[i];
        const TrackedProcess* const process = withTracked ? tracked[i] : nullptr;
        // Within every fixed limit and quota share of every rule, and no growth to judge: nothing to do.
        if (!process && ExceededLimits(rules.Lowest(), sample) == 0) continue;
        RatesByWindow rates(process);
        // A tracked process knows which rules cover it; any other is tried against every rule.
        const std::size_t visits = process ? process->covering.size() : entries.size();
        for (std::size_t v = 0; v < visits; ++v) {
            const EnabledRules::Entry& entry = entries[process ? process->covering[v] : v];
            const ThresholdRule& rule = *entry.rule;
            unsigned exceeded = ExceededLimits(entry.limits, sample);
            const std::optional<GrowthRates>* growth = nullptr;
            if (process) {
                if (entry.growthSeries != 0) {
                    growth = &rates.For(GrowthWindowMs(rule));
                    if (growth->has_value()) exceeded |= ExceededGrowth(rule, **growth);
                }
            } else if (exceeded == 0 || !entry.patterns.Matches(sample.name)) {
                // Both must hold; the few comparisons of the limits go first, so the pattern test
                // runs only for the rare pair that is over a limit.
                continue;
            }
            if (exceeded == 0) continue;

            const AlertKey key{sample.pid, rule.id};
            if (rule.sustainPolls > 1) {
                // Counted per process instance: a recycled process id starts from one.
                std::uint32_t polls = 1;
                const auto before = sustained_.find(key);
                if (before != sustained_.end() && before->second.creationTime == sample.creationTime) {
                    polls = std::min(before->second.polls, rule.sustainPolls - 1) + 1;
                }
                sustained.insert_or_assign(key, Sustained{sample.creationTime, polls});
                if (polls < rule.sustainPolls) continue;  // not yet in violation
            }

            const GrowthRates rates = growth && growth->has_value() ? **growth : GrowthRates{};
            std::wstring violation = ViolationTextFor(exceeded, rule, sample, rules.Quotas(), rates);
            ActiveAlert active;
            active.pid = sample.pid;
            active.ruleId = rule.id;
            active.processName = sample.name;
            active.violation = violation;
            active.lastSeen = clock_.LocalNow();
            const bool added = next.insert_or_assign(key, std::move(active)).second;
            Violation found{sample.pid, rule.id, sample.name,
                            ViolationValuesFor(exceeded, rule, entry.limits, sample, rates)};
            if (added) {
                violations.push_back(std::move(found));
            } else {
                // A pair seen twice (a rule id listed twice): the later one stands, as in the active set.
                *std::find_if(violations.begin(), violations.end(), [&key](const Violation& v) {
                    return v.pid == key.first && v.ruleId == key.second;
                }) = std::move(found);
            }

            const std::uint64_t now = clock_.TickCount64();
            const auto last = cooldowns_.find(key);
            if (last != cooldowns_.end() && now - last->second < std::uint64_t{rule.cooldownSeconds} * 1000) continue;
            cooldowns_.insert_or_assign(key, now);
            AlertRecord alert = MakeAlert(sample.pid, sample.name, rule.id, violation, exceeded);
            if (sink) raised.push_back(std::move(alert));
        }
    }
    if (sink) {
        AttachHandleTypes(raised, census);
        for (const AlertRecord& alert : raised) sink->OnAlert(alert);
    }
    // A pair that kept within its limits at this poll is not carried over: its count starts again.
    sustained_ = std::move(sustained);
    violations_ = std::move(violations);
    UpdateActiveAlerts(std::move(next), sink);
}

void RuleEvaluator::RaiseAlert(std::uint32_t pid, std::wstring_view processName, std::uint32_t ruleId,
                               std::wstring_view violation, IAlertSink* sink, std::uint32_t violationBits) {
    AlertRecord alert = MakeAlert(pid, processName, ruleId, violation, violationBits);
    if (sink) sink->OnAlert(alert);
}

AlertRecord RuleEvaluator::MakeAlert(std::uint32_t pid, std::wstring_view processName, std::uint32_t ruleId,
                                     std::wstring_view violation, std::uint32_t violationBits) const {
    DebugTrace(L"ALERT: PID %u (%s) Rule %u: %s", pid, processName, ruleId, violation);
    AlertRecord alert;
    alert.time = clock_.LocalNow();
    alert.pid = pid;
    alert.processName = processName;
    alert.ruleId = ruleId;
    alert.violationBits = violationBits;
    alert.violation = violation;
    return alert;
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
