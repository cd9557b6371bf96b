// The hash index of MergeRules against the plain rule: compare every new rule with every rule in
// the list, field by field.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "rule_builder.h"
#include "store/rule_merge.h"

namespace quenmarl {
namespace {

// The list is taken by value, so the caller can hand the same starting list to MergeRules
// afterwards. Kept rules join the list at once, which lets a repeat within incoming be caught as
// well.
RuleList MergeByComparingAll(RuleList list, const RuleList& incoming, std::uint32_t nextId) {
    for (const ThresholdRule& rule : incoming) {
        bool duplicate = false;
        for (const ThresholdRule& existing : list) duplicate = duplicate || SameRuleSettings(existing, rule);
        if (duplicate) continue;
        list.push_back(rule);
        // Only kept rules take a number: new, duplicate, new starting from 100 gives the ids 100
        // and 101.
        list.back().id = nextId++;
    }
    return list;
}

// Rules drawn from a small space, so that repeats are common, including the values where numbers
// compare unlike their bits: 0.0 and -0.0 are equal, a NaN equals nothing.
RuleList RandomRules(std::mt19937& random, int count) {
    const double cpu[] = {0.0, -0.0, 12.5, std::numeric_limits<double>::quiet_NaN()};
    RuleList rules;
    for (int i = 0; i < count; ++i) {
        ThresholdRule r;
        // The two patterns differ in letter case alone, and that must count as a difference.
        r.processPattern = random() % 2 ? L"a.exe" : L"A.exe";
        r.enabled = random() % 2;
        r.maxHandles = random() % 2;
        // The low 32 bits of 1 << 40 are all zero, so a comparison or hash that dropped the upper
        // half would confuse it with 0.
        r.maxWorkingSetBytes = random() % 2 ? 0 : 1ull << 40;
        r.maxCPUPercent = cpu[random() % 4];
        r.cooldownSeconds = random() % 2 ? 60 : 61;
        r.sustainPolls = random() % 2 ? 0 : 3;
        r.maxPrivateBytesGrowthMBPerHour = cpu[random() % 4];
        r.id = random();  // ids never take part
        rules.push_back(r);
    }
    return rules;
}

TEST(MergeRules, SameResultAsComparingEveryPair) {
    // A fixed seed makes a failing round repeatable.
    std::mt19937 random(5);
    for (int round = 0; round < 300; ++round) {
        RuleList list = RandomRules(random, static_cast<int>(random() % 20));
        const RuleList incoming = RandomRules(random, static_cast<int>(random() % 40));
        const RuleList expected = MergeByComparingAll(list, incoming, 100);

        std::uint32_t next = 100;
        const MergeCounts counts = MergeRules(list, incoming, [&] { return next++; });
        ASSERT_EQ(list.size(), expected.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            // A rule holding a NaN is not equal even to its own copy, so such rows are let through
            // here and pinned by their id alone.
            ASSERT_TRUE(SameRuleSettings(list[i], expected[i]) || std::isnan(list[i].maxCPUPercent) ||
                        std::isnan(list[i].maxPrivateBytesGrowthMBPerHour));
            ASSERT_EQ(list[i].id, expected[i].id);
        }
        EXPECT_EQ(counts.imported + counts.duplicates, incoming.size());
        // The id source must be called once per imported rule and not for a duplicate.
        EXPECT_EQ(next, 100 + counts.imported);
    }
}

TEST(SameRuleSettings, EveryLeakAndSpikeFieldTakesPart) {
    const auto& change = test::kLeakAndSpikeFieldChanges;
    for (std::size_t i = 0; i < std::size(change); ++i) {
        ThresholdRule base;
        base.processPattern = L"a.exe";
        ThresholdRule other = base;
        change[i](other);
        RuleList list{base};
        std::uint32_t next = 2;
        // The changed rule goes in twice. The first must be new beside base and the second a
        // repeat of the first. Were the field left out of the comparison, the counts would be 0
        // imported and 2 duplicates.
        const MergeCounts counts = MergeRules(list, {other, other}, [&] { return next++; });
        EXPECT_EQ(counts.imported, 1u) << "field " << i;
        EXPECT_EQ(counts.duplicates, 1u) << "field " << i;
    }
}

}  // namespace
}  // namespace quenmarl
