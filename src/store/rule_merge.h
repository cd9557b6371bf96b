// Merging rules into the rule list without exact duplicates.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/rule.h"

namespace quenmarl {

// Equal in every field but the id: pattern (exact, letter case counts), enabled and every limit,
// actions, cooldown and the leak and spike fields. Limits compare as numbers, so a CPU or growth
// limit that is not a number equals nothing.
bool SameRuleSettings(const ThresholdRule& a, const ThresholdRule& b);

struct MergeCounts {
    std::uint32_t imported = 0;
    std::uint32_t duplicates = 0;
};

// Appends, in order, each incoming rule that has no equal in `list` (rules appended by this call
// included), giving it the id `takeId()` returns; the others are counted and dropped. Costs time
// linear in the two sizes (a hash index over the compared fields).
MergeCounts MergeRules(RuleList& list, RuleList incoming, const std::function<std::uint32_t()>& takeId);

// Gives each rule of `list` the id of an equal rule of `earlier` (each such id used once), and the
// others an id from `takeId()`: a rule that a reloaded file still holds keeps the id its alerts and
// cooldowns are known by.
void CarryRuleIds(RuleList& list, const RuleList& earlier, const std::function<std::uint32_t()>& takeId);

}  // namespace quenmarl
