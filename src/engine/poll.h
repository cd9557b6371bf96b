// One monitoring cycle over the state a monitoring run keeps from poll to poll: the snapshot, the
// measurement of the covered processes, CPU shares, growth histories, and the evaluation with its
// alerts. The monitor thread runs it at each time-out; tests run it directly, poll by poll.
#pragma once

#include <cstdint>

#include "common/clock.h"
#include "engine/alert_sink.h"
#include "engine/evaluation.h"
#include "engine/growth.h"
#include "engine/process_source.h"
#include "engine/rule.h"
#include "engine/sampling.h"

namespace quenmarl {

struct PollState {
    explicit PollState(const IClock& clock) : evaluator(clock) {}
    CpuHistory cpuHistory;    // monitor thread only
    GrowthTracker growth;     // monitor thread only
    RuleEvaluator evaluator;  // cooldowns and sustained counts (monitor thread), active alerts (own lock)
};

struct PollInputs {
    IProcessSource& source;
    const IClock& clock;
    std::uint32_t processorCount;
    const RuleList* rules;  // null or empty: nothing is enumerated and the active alerts are cleared
    const ExclusionList& exclusions;
    GuiQuotas quotas;
    IAlertSink* sink;
};

void PollOnce(PollState& state, const PollInputs& in);

}  // namespace quenmarl
