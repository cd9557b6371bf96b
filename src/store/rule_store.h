// RuleStore: the program's one rule list, its id counter, and the rules file it lives in.
//
// The list is published as immutable versions: the monitor thread and alert notification take one
// version (Published().Get()) and use it throughout, while the user interface's threads change the
// list through the operations below, each of which publishes a new version in one step.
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

namespace quenmarl {

class RuleStore {
public:
    RuleStore() = default;
    RuleStore(const RuleStore&) = delete;
    RuleStore& operator=(const RuleStore&) = delete;

    // The published list, for MonitorEngine::SetRules and for readers on any thread.
    const SharedRuleList& Published() const { return rules_; }
    std::shared_ptr<const RuleList> Rules() const { return rules_.Get(); }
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
    std::uint32_t TakeId() { return nextRuleId_.fetch_add(1); }
    // Publishes the list as `edit` leaves it, and counts the change.
    template <typename Edit>
    void Change(Edit&& edit) {
        rules_.Update([&](RuleList& list) {
            edit(list);
            changes_.fetch_add(1);
        });
    }
    // The current version with the number of changes that made it.
    std::pair<std::shared_ptr<const RuleList>, std::uint64_t> VersionedRules() const;

    SharedRuleList rules_;
    std::atomic<std::uint32_t> nextRuleId_{1};
    std::atomic<std::uint64_t> changes_{0};
    mutable std::mutex saveMutex_;
    mutable std::map<std::wstring, std::uint64_t> savedVersions_;  // under saveMutex_
};

// The first rule with this id in list order, or null.
const ThresholdRule* FindRule(const RuleList& rules, std::uint32_t id);

}  // namespace quenmarl
