/*
 * Finds rules with equal settings through hashing, so that lists can be joined or reloaded without
 * comparing each pair. SettingsHash narrows the search and SameRuleSettings decides; rules that
 * compare equal must hash equal, so a field may enter the hash only if the comparison covers it
 * too. MergeRules uses both through an index of list positions, while CarryRuleIds looks up the
 * earlier list by hash. Ids take no part in either, so they can be assigned afterwards.
 */
#include "store/rule_merge.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quenmarl {
namespace {

std::size_t SettingsHash(const ThresholdRule& r) {
    std::size_t h = std::hash<std::wstring_view>{}(r.processPattern);
    // The running hash feeds each step, so the order of the calls matters and equal values in
    // swapped fields normally hash differently.
    auto mix = [&h](std::uint64_t v) { h ^= static_cast<std::size_t>(v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2)); };
    mix(r.enabled);
    mix(r.maxHandles);
    mix(r.maxWorkingSetBytes);
    mix(r.maxPrivateBytes);
    mix(r.maxCPUPercent == 0.0 ? 0 : std::bit_cast<std::uint64_t>(r.maxCPUPercent));  // 0.0 == -0.0
    mix(r.maxThreads);
    mix(r.maxGDIObjects);
    mix(r.maxUSERObjects);
    mix(r.alertActions);
    mix(r.cooldownSeconds);
    mix(r.sustainPolls);
    mix(r.maxHandlesGrowthPerHour);
    mix(r.maxPrivateBytesGrowthMBPerHour == 0.0 ? 0 : std::bit_cast<std::uint64_t>(r.maxPrivateBytesGrowthMBPerHour));
    mix(r.maxGDIGrowthPerHour);
    mix(r.maxUSERGrowthPerHour);
    mix(r.growthWindowMinutes);
    mix(r.maxGDIQuotaPercent);
    mix(r.maxUSERQuotaPercent);
    return h;
}

// The index holds positions in the list, so it stays valid while the list grows.
struct PositionHash {
    const RuleList* list;
    std::size_t operator()(std::size_t i) const { return SettingsHash((*list)[i]); }
};
struct PositionEqual {
    const RuleList* list;
    bool operator()(std::size_t a, std::size_t b) const { return SameRuleSettings((*list)[a], (*list)[b]); }
};

}  // namespace

bool SameRuleSettings(const ThresholdRule& a, const ThresholdRule& b) {
    // A new field of ThresholdRule must be compared here, or rules that differ only in it count as
    // duplicates and MergeRules drops one.
    return a.processPattern == b.processPattern && a.enabled == b.enabled && a.maxHandles == b.maxHandles &&
           a.maxWorkingSetBytes == b.maxWorkingSetBytes && a.maxPrivateBytes == b.maxPrivateBytes &&
           a.maxCPUPercent == b.maxCPUPercent && a.maxThreads == b.maxThreads &&
           a.maxGDIObjects == b.maxGDIObjects && a.maxUSERObjects == b.maxUSERObjects &&
           a.alertActions == b.alertActions && a.cooldownSeconds == b.cooldownSeconds &&
           a.sustainPolls == b.sustainPolls && a.maxHandlesGrowthPerHour == b.maxHandlesGrowthPerHour &&
           a.maxPrivateBytesGrowthMBPerHour == b.maxPrivateBytesGrowthMBPerHour &&
           a.maxGDIGrowthPerHour == b.maxGDIGrowthPerHour && a.maxUSERGrowthPerHour == b.maxUSERGrowthPerHour &&
           a.growthWindowMinutes == b.growthWindowMinutes && a.maxGDIQuotaPercent == b.maxGDIQuotaPercent &&
           a.maxUSERQuotaPercent == b.maxUSERQuotaPercent;
}

MergeCounts MergeRules(RuleList& list, RuleList incoming, const std::function<std::uint32_t()>& takeId) {
    MergeCounts counts;
    // A rule whose CPU or private-bytes growth limit is not a number equals no rule, itself included:
    // it never enters the index (which needs an equality that holds for each element with itself) and
    // is never a duplicate.
    auto comparable = [](const ThresholdRule& r) {
        return !std::isnan(r.maxCPUPercent) && !std::isnan(r.maxPrivateBytesGrowthMBPerHour);
    };
    std::unordered_set<std::size_t, PositionHash, PositionEqual> index(
        list.size() + incoming.size(), PositionHash{&list}, PositionEqual{&list});
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Equal rules already in the list all stay; only the first gets into the index.
        if (comparable(list[i])) index.insert(i);
    }
    list.reserve(list.size() + incoming.size());
    for (ThresholdRule& rule : incoming) {
        // The rule is appended before the test because the index hashes and compares by position.
        // If the insert fails, the index does not hold that position, so the rule can be popped
        // again.
        list.push_back(std::move(rule));
        const std::size_t at = list.size() - 1;
        if (comparable(list[at]) && !index.insert(at).second) {
            list.pop_back();
            ++counts.duplicates;
            continue;
        }
        // Ids are taken only for rules that stay, so duplicates use none up.
        list[at].id = takeId();
        ++counts.imported;
    }
    return counts;
}

void CarryRuleIds(RuleList& list, const RuleList& earlier, const std::function<std::uint32_t()>& takeId) {
    std::unordered_multimap<std::size_t, std::size_t> byHash(earlier.size());  // settings hash to position
    for (std::size_t i = 0; i < earlier.size(); ++i) byHash.emplace(SettingsHash(earlier[i]), i);
    for (ThresholdRule& rule : list) {
        auto [first, last] = byHash.equal_range(SettingsHash(rule));
        // Different settings can share a hash, so each candidate is compared in full.
        auto match = std::find_if(first, last, [&](const auto& entry) { return SameRuleSettings(earlier[entry.second], rule); });
        if (match == last) {
            rule.id = takeId();
            continue;
        }
        rule.id = earlier[match->second].id;
        // An id is handed out once: if two equal rules meet one earlier rule with id 7, the first
        // gets 7 and the second a new id.
        byHash.erase(match);
    }
}

}  // namespace quenmarl
