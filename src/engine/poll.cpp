#include "engine/poll.h"

#include <vector>

namespace quenmarl {

void PollOnce(PollState& state, const PollInputs& in) {
    if (!in.rules || in.rules->empty()) {
        state.evaluator.ClearActiveAlerts(in.sink);
        state.evaluator.ResetSustained();
        state.growth.Clear();
        return;
    }
    std::vector<ProcessSample> samples;
    SnapshotCounterList counters;
    if (!EnumerateProcesses(in.source, samples, &counters)) {
        // The growth histories stay: one failed snapshot should not cost them their window.
        state.evaluator.ClearActiveAlerts(in.sink);
        state.evaluator.ResetSustained();
        return;
    }
    const EnabledRules enabled(*in.rules, in.quotas);
    std::vector<bool> measured;
    CollectMetrics(in.source, enabled, in.exclusions, samples, counters, &measured);
    ComputeCpuPercent(samples, state.cpuHistory, in.clock, in.processorCount);
    std::vector<const TrackedProcess*> tracked;
    state.growth.Update(enabled, samples, measured, in.clock.TickCount64(), tracked);
    state.evaluator.EvaluateRules(enabled, samples, in.sink, tracked);
}

}  // namespace quenmarl
