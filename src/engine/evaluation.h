// Rule evaluation: every sampled process against every enabled rule that covers it, one violation
// text per (process, rule) pair, alerts held back by the rule's cooldown, and the set of pairs in
// violation at the latest poll.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "engine/alert_sink.h"
#include "engine/rule.h"
#include "engine/sampling.h"

namespace quenmarl {

using AlertKey = std::pair<std::uint32_t, std::uint32_t>;  // (process id, rule id)
using ActiveAlertMap = std::map<AlertKey, ActiveAlert>;

// The limits of the rule that the sample exceeds, as "Handles: 5000 > 4000; Threads: 300 > 200";
// empty when it keeps within all of them.
std::wstring ViolationText(const ThresholdRule& rule, const ProcessSample& sample);

// The evaluation state of one monitoring run: the cooldowns (monitor thread only) and the active
// alerts (under their own lock, because Pause clears them from another thread). The sink is passed
// in per call and never called with the lock held.
class RuleEvaluator {
public:
    explicit RuleEvaluator(const IClock& clock) : clock_(clock) {}
    RuleEvaluator(const RuleEvaluator&) = delete;
    RuleEvaluator& operator=(const RuleEvaluator&) = delete;

    void EvaluateRules(const EnabledRules& rules, const std::vector<ProcessSample>& samples, IAlertSink* sink);
    // Writes the alert trace line and hands the alert to the sink.
    void RaiseAlert(std::uint32_t pid, std::wstring_view processName, std::uint32_t ruleId,
                    std::wstring_view violation, IAlertSink* sink);
    // Replaces the active set; tells the sink (in key order) when the set of keys changed.
    void UpdateActiveAlerts(ActiveAlertMap next, IAlertSink* sink);
    // Empties the active set; tells the sink with an empty list if it held anything.
    void ClearActiveAlerts(IAlertSink* sink);

private:
    const IClock& clock_;
    std::map<AlertKey, std::uint64_t> cooldowns_;  // tick of the last alert per pair
    std::mutex lock_;                              // guards activeAlerts_ and nothing else
    ActiveAlertMap activeAlerts_;
};

}  // namespace quenmarl
