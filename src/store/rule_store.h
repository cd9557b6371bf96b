// RuleStore: the program's one rule list, its id counter, and the rules file it lives in; beside it
// the rules the machine policy sets, which are evaluated with the user's but never saved with them.
//
// The lists are published as immutable versions: the monitor thread and alert notification take one
// version of the evaluated list (Published().Get(): the user's rules, then the policy rules) and use
// it throughout, while the user interface's threads change the user's list through the operations
// below, each of which publishes a new version in one step. Rules() is the user's list alone: what
// the rules file and exports hold.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <utility>

#include "engine/rule.h"
#include "store/policy_ids.h"

namespace quenmarl {

class RuleStore {
public:
    RuleStore() = default;
    RuleStore(const RuleStore&) = delete;
    RuleStore& operator=(const RuleStore&) = delete;

    // The evaluated list (the user's rules, then the policy rules), for MonitorEngine::SetRules and
    // for readers on any thread.
    const SharedRuleList& Published() const { return evaluated_; }
    // The user's rules: what is saved and exported, and what the editing operations change.
    std::shared_ptr<const RuleList> Rules() const { return rules_.Get(); }
    // The rules the machine policy sets, with ids of their own range (IsPolicyRuleId).
    std::shared_ptr<const RuleList> PolicyRules() const { return policy_.Get(); }
    // Replaces the policy rules; their ids must lie in the policy range.
    void SetPolicyRules(RuleList rules);
    // The id the next new rule receives.
    std::uint32_t NextRuleId() const { return nextRuleId_.load(); }

    // rules.json in the Quenmarl folder of the roaming application-data folder, which is created if
    // missing; the bare name when that folder is unknown.
    static std::wstring GetRulesFilePath();

    // Replaces the list from rules.json, or once from the legacy rules.csv when rules.json cannot be
    // read (then saved as rules.json). True when a rules file was found and read.
    bool Load(const std::wstring& path);
    // Replaces the list from a legacy CSV file, keeping its ids. True when it had a header line.
    bool LoadCsv(const std::wstring& path);

    // Writes the whole list as JSON, replacing the file only once the new text is complete.
    bool ExportJson(const std::wstring& path) const;
    // Merge the rules of a JSON document into the list, skipping exact duplicates; every added rule
    // gets a fresh id. True when the document held at least one rule object.
    bool ImportJson(const std::wstring& path);
    bool ImportJsonString(std::wstring_view text);

    // A new rule with the defaults and the next id, which it takes even if it is never appended.
    ThresholdRule NewRule();
    // Appends rules as they are, ids included.
    void Append(ThresholdRule rule);
    void Append(RuleList rules);
    // Replaces the first rule with rule.id; false when there is none.
    bool Replace(const ThresholdRule& rule);
    // For each id, removes the first rule that has it; later rules keep their order. Returns how many.
    std::size_t Remove(std::span<const std::uint32_t> ids);
    // Empties the list; the id counter goes on.
    void Clear();

private:
    bool Import(std::wstring_view text, bool replaceList);
    std::uint32_t TakeId();
    // Publishes the list as `edit` leaves it, and counts the change.
    template <typename Edit>
    void Change(Edit&& edit) {
        rules_.Update([&](RuleList& list) {
            edit(list);
            changes_.fetch_add(1);
        });
        PublishEvaluated();
    }
    // Publishes the user's list and the policy rules, as they are now, as the evaluated list.
    void PublishEvaluated();
    // The current version with the number of changes that made it.
    std::pair<std::shared_ptr<const RuleList>, std::uint64_t> VersionedRules() const;

    SharedRuleList rules_;
    SharedRuleList policy_;
    SharedRuleList evaluated_;
    // Held only while the two lists are taken and the evaluated list is published, so the last
    // publication always joins the latest of both.
    std::mutex publishMutex_;
    std::atomic<std::uint32_t> nextRuleId_{1};
    std::atomic<std::uint64_t> changes_{0};
    mutable std::mutex saveMutex_;
    mutable std::map<std::wstring, std::uint64_t> savedVersions_;  // under saveMutex_
};

// The first rule with this id in list order, or null.
const ThresholdRule* FindRule(const RuleList& rules, std::uint32_t id);

}  // namespace quenmarl
