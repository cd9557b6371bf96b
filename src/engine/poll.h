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
#include "engine/process_table.h"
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
    // Every: the whole process table is being looked at, so every process that is not excluded is
    // measured (and enumerated even without rules); the rules are judged as ever.
    SamplingScope scope = SamplingScope::Covered;
    // Reads the handles by type of the processes whose alerts broke a handle limit; null: not read.
    IHandleCensus* handleCensus = nullptr;
};

// One poll. With `table`, a poll that enumerated processes moves its samples there, with the
// counters each had and, with SamplingScope::Every, the growth rates, and returns true; the poll
// costs the same either way, as the samples are dropped otherwise.
bool PollOnce(PollState& state, const PollInputs& in, ProcessTable* table = nullptr);

}  // namespace quenmarl
