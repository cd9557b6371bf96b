#include "store/rule_store.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/known_folders.h"
#include "common/text_file.h"
#include "common/trace.h"
#include "common/utf.h"
#include "store/legacy_csv.h"
#include "store/number_scan.h"
#include "store/rule_json.h"
#include "store/rule_merge.h"

namespace quenmarl {
namespace {

std::optional<std::wstring> DataFolder() {
    std::optional<std::wstring> appData = RoamingAppDataFolder();
    if (!appData) return std::nullopt;
    return JoinPath(*appData, L"Quenmarl");
}

// Keeps a file that yielded no rules beside it as "<name>.bad" before a save can replace it.
void KeepUnreadableCopy(const std::wstring& path) {
    const std::wstring copy = path + L".bad";
    if (!CopyFileOver(path, copy)) {
        DebugTrace(L"RuleStore::Load - Could not keep a copy of %s as %s", PathText(path), PathText(copy));
    } else {
        DebugTrace(L"RuleStore::Load - No rules read from %s, kept a copy as %s", PathText(path), PathText(copy));
    }
}

// Legacy ids in the policy range (only a file edited by hand has them) are renumbered after the
// others, so that no user rule shares an id with a policy rule.
void KeepIdsBelowPolicyRange(LegacyCsv& csv) {
    if (csv.nextRuleId != 0 && !IsPolicyRuleId(csv.nextRuleId)) return;
    std::uint32_t next = 1;
    for (const ThresholdRule& rule : csv.rules) {
        if (!IsPolicyRuleId(rule.id) && rule.id >= next) next = rule.id + 1;
    }
    for (ThresholdRule& rule : csv.rules) {
        if (IsPolicyRuleId(rule.id)) rule.id = next++;
    }
    csv.nextRuleId = next;
}

}  // namespace

const ThresholdRule* FindRule(const RuleList& rules, std::uint32_t id) {
    auto it = std::find_if(rules.begin(), rules.end(), [id](const ThresholdRule& r) { return r.id == id; });
    return it == rules.end() ? nullptr : &*it;
}

std::wstring RuleStore::GetRulesFilePath() {
    std::optional<std::wstring> folder = DataFolder();
    if (!folder) return L"rules.json";
    CreateFolder(*folder);  // exists already, or cannot be made: either way go on
    return JoinPath(*folder, L"rules.json");
}

bool RuleStore::Load(const std::wstring& path) {
    if (std::optional<std::wstring> text = ReadTextFile(path)) {
        Import(*text, true);
        const std::size_t count = Rules()->size();
        if (count == 0 && !HoldsNothingToLose(*text)) KeepUnreadableCopy(path);
        DebugTrace(L"RuleStore::Load - Loaded %u rules from %s", count, PathText(path));
        return true;
    }
    // A rules file that exists but cannot be read (locked, say) is not replaced by the legacy rules:
    // migrating would write older rules over the current ones.
    if (PathExists(path)) {
        DebugTrace(L"RuleStore::Load - Could not read %s; legacy rules not migrated", PathText(path));
        Change([&](RuleList& list) {
            list.clear();
            nextRuleId_.store(1);
        });
        return false;
    }
    const std::optional<std::wstring> folder = DataFolder();
    const std::wstring legacy = folder ? JoinPath(*folder, L"rules.csv") : std::wstring(L"rules.csv");
    if (LoadCsv(legacy)) {
        DebugTrace(L"RuleStore::Load - Migrated %u rules from legacy %s", Rules()->size(), PathText(legacy));
        ExportJson(path);
        return true;
    }
    DebugTrace(L"RuleStore::Load - No rules file found at %s", PathText(path));
    return false;
}

bool RuleStore::LoadCsv(const std::wstring& path) {
    std::optional<LegacyCsv> csv;
    const std::optional<std::wstring> text = ReadTextFile(path);
    if (text) csv = ReadLegacyCsv(*text);
    if (csv) KeepIdsBelowPolicyRange(*csv);
    Change([&](RuleList& list) {
        list = csv ? std::move(csv->rules) : RuleList{};
        nextRuleId_.store(csv ? csv->nextRuleId : 1);
    });
    if (!text) {
        DebugTrace(L"RuleStore::LoadCsv - Could not open %s", PathText(path));
        return false;
    }
    if (!csv) return false;  // no header line
    DebugTrace(L"RuleStore::LoadCsv - Loaded %u rules from %s", Rules()->size(), PathText(path));
    return true;
}

std::pair<std::shared_ptr<const RuleList>, std::uint64_t> RuleStore::VersionedRules() const {
    // Changes count themselves while they hold the list's lock, so an unchanged count around the
    // read means the version read is the one with that number.
    for (;;) {
        const std::uint64_t before = changes_.load();
        std::shared_ptr<const RuleList> rules = rules_.Get();
        if (changes_.load() == before) return {std::move(rules), before};
    }
}

bool RuleStore::ExportJson(const std::wstring& path) const {
    const auto [rules, version] = VersionedRules();
    bool written = true;
    {
        // One save at a time (they share the temporary file), and never an older list over a newer
        // one that a save on another thread has just written to the same file.
        std::lock_guard lock(saveMutex_);
        auto saved = savedVersions_.find(path);
        if (saved == savedVersions_.end() || saved->second <= version) {
            written = WriteTextFileAtomic(path, FormatRulesJson(*rules));
            if (written) savedVersions_[path] = version;
        }
    }
    if (!written) {
        DebugTrace(L"RuleStore::ExportJson - Could not open %s for writing", PathText(path));
        return false;
    }
    DebugTrace(L"RuleStore::ExportJson - Exported %u rules to %s", rules->size(), PathText(path));
    return true;
}

bool RuleStore::ImportJson(const std::wstring& path) {
    const std::optional<std::wstring> text = ReadTextFile(path);
    if (!text) {
        DebugTrace(L"RuleStore::ImportJson - Could not open %s", PathText(path));
        return false;
    }
    return ImportJsonString(*text);
}

bool RuleStore::ImportJsonString(std::wstring_view text) { return Import(text, false); }

// The scanner's work for ImportJsonString, and for Load, which first empties the list and restarts
// the ids (in the same published step, so no reader sees the list half loaded).
bool RuleStore::Import(std::wstring_view text, bool replaceList) {
    JsonRuleScan scan = ScanJsonRules(text);
    const bool found = !scan.rules.empty();
    MergeCounts counts;
    if (found || replaceList) {
        Change([&](RuleList& list) {
            if (replaceList) {
                list.clear();
                nextRuleId_.store(1);
            }
            counts = MergeRules(list, std::move(scan.rules), [this] { return TakeId(); });
        });
    }
    if (!scan.rulesKeyFound) {
        DebugTrace(L"RuleStore::ImportJsonString - No 'rules' array found");
        return false;
    }
    if (!found) {
        DebugTrace(L"RuleStore::ImportJsonString - No valid rules found");
        return false;
    }
    DebugTrace(L"RuleStore::ImportJsonString - Imported %u rules, skipped %u duplicate(s)", counts.imported,
               counts.duplicates);
    return true;
}

std::uint32_t RuleStore::TakeId() {
    // The user's ids stay below the policy range: past its end they start again at 1 (ids are
    // meaningful within one run, and no run comes near 2^31 new rules).
    const std::uint32_t id = nextRuleId_.fetch_add(1);
    if (id != 0 && !IsPolicyRuleId(id)) return id;
    nextRuleId_.store(2);
    return 1;
}

void RuleStore::SetPolicyRules(RuleList rules) {
    policy_.Set(std::move(rules));
    PublishEvaluated();
}

void RuleStore::PublishEvaluated() {
    std::lock_guard lock(publishMutex_);
    const std::shared_ptr<const RuleList> user = rules_.Get();
    const std::shared_ptr<const RuleList> policy = policy_.Get();
    RuleList all;
    all.reserve(user->size() + policy->size());
    all.insert(all.end(), user->begin(), user->end());
    all.insert(all.end(), policy->begin(), policy->end());
    evaluated_.Set(std::move(all));
}

ThresholdRule RuleStore::NewRule() {
    ThresholdRule rule;
    rule.id = TakeId();
    return rule;
}

void RuleStore::Append(ThresholdRule rule) {
    Change([&](RuleList& list) { list.push_back(std::move(rule)); });
}

void RuleStore::Append(RuleList rules) {
    Change([&](RuleList& list) {
        list.insert(list.end(), std::make_move_iterator(rules.begin()), std::make_move_iterator(rules.end()));
    });
}

bool RuleStore::Replace(const ThresholdRule& rule) {
    bool replaced = false;
    Change([&](RuleList& list) {
        auto it = std::find_if(list.begin(), list.end(), [&](const ThresholdRule& r) { return r.id == rule.id; });
        if (it == list.end()) return;
        *it = rule;
        replaced = true;
    });
    return replaced;
}

std::size_t RuleStore::Remove(std::span<const std::uint32_t> ids) {
    // Removing the first rule with each id in turn is the same as dropping, in one pass, as many of
    // the first rules with an id as the id occurs in `ids`.
    std::unordered_map<std::uint32_t, std::size_t> pending;
    for (std::uint32_t id : ids) ++pending[id];
    std::size_t removed = 0;
    Change([&](RuleList& list) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            auto it = pending.find(list[i].id);
            if (it != pending.end() && it->second > 0) {
                --it->second;
                ++removed;
                continue;
            }
            if (kept != i) list[kept] = std::move(list[i]);
            ++kept;
        }
        list.resize(kept);
    });
    return removed;
}

void RuleStore::Clear() {
    Change([](RuleList& list) { list.clear(); });
}

}  // namespace quenmarl
