#include "store/policy_rules.h"

#include <algorithm>

#include "common/text_file.h"
#include "common/trace.h"
#include "common/utf.h"
#include "settings/app_settings.h"
#include "store/rule_json.h"
#include "store/rule_merge.h"
#include "store/rule_store.h"

namespace quenmarl {

bool AnyPolicyRule(std::span<const std::uint32_t> ids) { return std::any_of(ids.begin(), ids.end(), IsPolicyRuleId); }

bool PolicyWatch::Check() {
    if (checking_.exchange(true)) {
        DebugTrace(L"PolicyWatch::Check - The last check is still running; none started");
        return false;
    }
    PolicyValues now = ReadPolicyValues(machinePolicy_);
    const std::shared_ptr<const PolicyValues> before = values_.Get();
    if (now != *before) {
        ApplyPolicySettings(now, *before, userStore_, settings_);
        DebugTrace(L"PolicyWatch::Check - Policy values changed (rules file %s)",
                   now.rulesFile ? PathText(*now.rulesFile) : std::wstring(L"none"));
        values_.Set(now);
        changes_.fetch_add(1);
    }
    CheckFile(now.rulesFile);
    checking_.store(false);
    return true;
}

void PolicyWatch::CheckFile(const std::optional<std::wstring>& path) {
    if (!path || !reader_) {
        if (!rules_.PolicyRules()->empty()) {
            rules_.SetPolicyRules({});
            DebugTrace(L"PolicyWatch::CheckFile - No policy rules file; policy rules removed");
            changes_.fetch_add(1);
        }
        path_.clear();
        seen_.reset();
        failing_ = PolicyFailure::None;
        return;
    }
    if (*path != path_) {  // another file: read it whatever its stamp, keeping the old rules until then
        path_ = *path;
        seen_.reset();
        failing_ = PolicyFailure::None;
    }
    const std::optional<FileStamp> stamp = reader_->Stamp(path_);
    if (!stamp) {
        seen_.reset();  // read again as soon as it is back
        Fail(PolicyFailure::Unreadable, std::nullopt);
        return;
    }
    if (seen_ && *seen_ == *stamp) return;

    const PolicyFileContent content = reader_->Read(path_, kMaxPolicyFileBytes);
    switch (content.status) {
    case PolicyFileContent::Status::Unreadable:
        seen_.reset();  // locked, say: try again at the next check
        Fail(PolicyFailure::Unreadable, stamp);
        return;
    case PolicyFileContent::Status::TooLarge:
        seen_ = content.stamp;
        Fail(PolicyFailure::TooLarge, content.stamp);
        return;
    case PolicyFileContent::Status::Read:
        seen_ = content.stamp;
        if (!Load(content.bytes)) Fail(PolicyFailure::Damaged, content.stamp);
        return;
    }
}

bool PolicyWatch::Load(const std::string& bytes) {
    const std::wstring text = DecodeTextBytes(bytes);
    // A copy caught half way may already hold whole rule objects: a document that does not end in
    // its closing brace is damaged, not a policy with fewer rules.
    const std::size_t last = text.find_last_not_of(L" \t\r\n");
    if (last == std::wstring::npos || text[last] != L'}') return false;
    JsonRuleScan scan = ScanJsonRules(text);
    // An empty rules array is a policy without rules; any other text without rules is damaged.
    if (!scan.rulesKeyFound || (scan.rules.empty() && !HoldsNothingToLose(text))) return false;
    RuleList rules;
    MergeRules(rules, std::move(scan.rules), [] { return 0u; });  // a repeated rule counts once
    // Rules the file still holds keep their ids, so their cooldowns and active alerts go on.
    CarryRuleIds(rules, *rules_.PolicyRules(), [this] {
        const std::uint32_t id = nextPolicyId_++;
        if (nextPolicyId_ == 0) nextPolicyId_ = kFirstPolicyRuleId;
        return id;
    });
    const std::size_t count = rules.size();
    rules_.SetPolicyRules(std::move(rules));
    failing_ = PolicyFailure::None;
    failedStamp_.reset();
    changes_.fetch_add(1);
    DebugTrace(L"PolicyWatch::CheckFile - Loaded %u policy rules from %s", count, PathText(path_));
    return true;
}

std::optional<PolicyNotice> PolicyWatch::TakeUnshownNotice() {
    const std::shared_ptr<const PolicyNotice> notice = notice_.Get();
    std::uint64_t shown = shownNotice_.load();
    if (notice->serial <= shown || !shownNotice_.compare_exchange_strong(shown, notice->serial)) return std::nullopt;
    return *notice;
}

void PolicyWatch::Fail(PolicyFailure failure, std::optional<FileStamp> stamp) {
    if (failure == failing_ && stamp == failedStamp_) return;  // told already
    failing_ = failure;
    failedStamp_ = stamp;
    const wchar_t* why = failure == PolicyFailure::TooLarge ? L"is larger than 16 MB"
                         : failure == PolicyFailure::Damaged ? L"holds no rules"
                                                             : L"cannot be read";
    DebugTrace(L"PolicyWatch::CheckFile - %s %s; the last policy rules stay (%u)", PathText(path_), why,
               rules_.PolicyRules()->size());
    const std::shared_ptr<const PolicyNotice> last = notice_.Get();
    notice_.Set(PolicyNotice{last->serial + 1, failure, path_});
    changes_.fetch_add(1);
}

}  // namespace quenmarl
