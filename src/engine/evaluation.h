// Rule evaluation: every sampled process against every enabled rule that covers it, one violation
// text per (process, rule) pair, alerts held back by the rule's cooldown, and the set of pairs in
// violation at the latest poll.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "engine/alert_sink.h"
#include "engine/growth.h"
#include "engine/handle_types.h"
#include "engine/rule.h"
#include "engine/sampling.h"

namespace quenmarl {

using AlertKey = std::pair<std::uint32_t, std::uint32_t>;  // (process id, rule id)
using ActiveAlertMap = std::map<AlertKey, ActiveAlert>;

// The fixed limits and quota shares of the rule that the sample breaks, as "Handles: 5000 > 4000;
// Threads: 300 > 200"; empty when it keeps within all of them. With growth rates, the growth limits
// they exceed follow.
std::wstring ViolationText(const ThresholdRule& rule, const ProcessSample& sample, GuiQuotas quotas = {},
                           const std::optional<GrowthRates>& rates = std::nullopt);

// The evaluation state of one monitoring run: the cooldowns (monitor thread only) and the active
// alerts (under their own lock, because Pause clears them from another thread). The sink is passed
// in per call and never called with the lock held.
class RuleEvaluator {
public:
    explicit RuleEvaluator(const IClock& clock) : clock_(clock) {}
    RuleEvaluator(const RuleEvaluator&) = delete;
    RuleEvaluator& operator=(const RuleEvaluator&) = delete;

    // `tracked` holds, per sample, its tracked process or null (GrowthTracker::Update with the same
    // rules); empty when no process has a history. The poll's alerts reach the sink after the
    // evaluation, in the order raised; with a census, those that broke a handle limit first get
    // their process's handles by type, from one read for the whole poll.
    void EvaluateRules(const EnabledRules& rules, const std::vector<ProcessSample>& samples, IAlertSink* sink,
                       std::span<const TrackedProcess* const> tracked = {}, IHandleCensus* census = nullptr);
    // Writes the alert trace line and hands the alert to the sink.
    void RaiseAlert(std::uint32_t pid, std::wstring_view processName, std::uint32_t ruleId,
                    std::wstring_view violation, IAlertSink* sink, std::uint32_t violationBits = 0);
    // Replaces the active set; tells the sink (in key order) when the set of keys changed.
    void UpdateActiveAlerts(ActiveAlertMap next, IAlertSink* sink);
    // Empties the active set; tells the sink with an empty list if it held anything.
    void ClearActiveAlerts(IAlertSink* sink);
    // Forgets the polls in a row of every pair and the latest violations (monitor thread): after a
    // poll that evaluated nothing, a sustained violation counts from its next poll again.
    void ResetSustained() {
        sustained_.clear();
        violations_.clear();
    }
    // The pairs in violation at the latest evaluation with their values (monitor thread only).
    const std::vector<Violation>& Violations() const { return violations_; }

private:
    // The alert record, with its trace line written.
    AlertRecord MakeAlert(std::uint32_t pid, std::wstring_view processName, std::uint32_t ruleId,
                          std::wstring_view violation, std::uint32_t violationBits) const;

    const IClock& clock_;
    std::map<AlertKey, std::uint64_t> cooldowns_;  // tick of the last alert per pair
    // Polls in a row over a limit, per pair of a rule with sustainPolls above 1 that broke it at the
    // latest poll, for the process instance of that creation time.
    struct Sustained {
        std::uint64_t creationTime;
        std::uint32_t polls;
    };
    std::map<AlertKey, Sustained> sustained_;  // monitor thread only
    std::vector<Violation> violations_;        // monitor thread only
    std::mutex lock_;                              // guards activeAlerts_ and nothing else
    ActiveAlertMap activeAlerts_;
};

}  // namespace quenmarl
