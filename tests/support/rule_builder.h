// A rule with the defaults of a new rule, an id and a pattern: the start of most test rules.
#pragma once

#include <cstdint>
#include <string>

#include "engine/rule.h"

namespace quenmarl::test {

inline ThresholdRule MakeRule(std::uint32_t id, std::wstring pattern) {
    ThresholdRule rule;
    rule.id = id;
    rule.processPattern = std::move(pattern);
    return rule;
}

// One change per leak and spike field, each setting that field alone, to the least value that is
// set (sustainPolls 1 alerts at once as 0 does, yet it is a setting that is saved and shown).
inline void (*const kLeakAndSpikeFieldChanges[])(ThresholdRule&) = {
    [](ThresholdRule& r) { r.sustainPolls = 1; },
    [](ThresholdRule& r) { r.maxHandlesGrowthPerHour = 1; },
    [](ThresholdRule& r) { r.maxPrivateBytesGrowthMBPerHour = 0.5; },
    [](ThresholdRule& r) { r.maxGDIGrowthPerHour = 1; },
    [](ThresholdRule& r) { r.maxUSERGrowthPerHour = 1; },
    [](ThresholdRule& r) { r.growthWindowMinutes = 1; },
    [](ThresholdRule& r) { r.maxGDIQuotaPercent = 1; },
    [](ThresholdRule& r) { r.maxUSERQuotaPercent = 1; },
};

}  // namespace quenmarl::test
