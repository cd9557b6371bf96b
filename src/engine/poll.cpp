#include "engine/poll.h"

#include <vector>

namespace quenmarl {
namespace {

// The rates each tracked process shows: over the window of the first rule that covers it with a
// growth limit, which is the rate that rule judges.
std::vector<std::optional<GrowthRates>> RatesOf(const EnabledRules& rules,
                                                const std::vector<const TrackedProcess*>& tracked) {
    std::vector<std::optional<GrowthRates>> rates;
    const auto& entries = rules.Entries();
    for (std::size_t i = 0; i < tracked.size(); ++i) {
        const TrackedProcess* process = tracked[i];
        if (!process) continue;
        for (const std::uint32_t k : process->covering) {
            if (entries[k].growthSeries == 0) continue;
            if (rates.empty()) rates.resize(tracked.size());
            rates[i] = process->history.Rates(GrowthWindowMs(*entries[k].rule));
            break;
        }
    }
    return rates;
}

}  // namespace

bool PollOnce(PollState& state, const PollInputs& in, ProcessTable* table) {
    const bool every = in.scope == SamplingScope::Every;
    const bool noRules = !in.rules || in.rules->empty();
    if (noRules) {
        state.evaluator.ClearActiveAlerts(in.sink);
        state.evaluator.ResetSustained();
        state.growth.Clear();
        // Without rules nothing is enumerated, unless the process table is being looked at: a user
        // with no rule yet makes the first one from it.
        if (!every || !table) return false;
    }
    std::vector<ProcessSample> samples;
    SnapshotCounterList counters;
    if (!EnumerateProcesses(in.source, samples, &counters)) {
        // The growth histories stay: one failed snapshot should not cost them their window.
        state.evaluator.ClearActiveAlerts(in.sink);
        state.evaluator.ResetSustained();
        return false;
    }
    static const RuleList kNoRules;
    const EnabledRules enabled(noRules ? kNoRules : *in.rules, in.quotas);
    std::vector<bool> measured;
    std::vector<std::uint8_t> given;
    CollectMetrics(in.source, enabled, in.exclusions, samples, counters, &measured, in.scope, table ? &given : nullptr);
    ComputeCpuPercent(samples, state.cpuHistory, in.clock, in.processorCount);
    if (!noRules) {
        std::vector<const TrackedProcess*> tracked;
        state.growth.Update(enabled, samples, measured, in.clock.TickCount64(), tracked);
        state.evaluator.EvaluateRules(enabled, samples, in.sink, tracked, in.handleCensus);
        if (table && every) table->rates = RatesOf(enabled, tracked);
    }
    if (!table) return false;
    table->samples = std::move(samples);
    table->given = std::move(given);
    table->everyProcess = every;
    return true;
}

}  // namespace quenmarl
