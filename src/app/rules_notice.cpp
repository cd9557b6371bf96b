/*
 * Reads the stored settings and the loaded rules to reach a decision, then acts on it and records
 * it, so later starts stop at the flag. StartSequence must call this before it writes
 * LastRunVersion; otherwise the comparison would see the running version, not the previous one.
 */
#include "app/rules_notice.h"

#include <algorithm>

#include "app/application.h"
#include "app/message_box.h"
#include "common/string_resources.h"
#include "resource.h"
#include "update/version_number.h"

namespace quenmarl {
namespace {

constexpr wchar_t kNoticeShownValue[] = L"RulesDisabledNoticeShown";
constexpr wchar_t kLastRunVersionValue[] = L"LastRunVersion";
constexpr wchar_t kLastDefectiveVersion[] = L"0.0.3.7";
constexpr std::size_t kVersionValueChars = 63;
constexpr std::size_t kMinVersionChars = 7;
constexpr UINT kNoticeStyle = MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND | MB_TOPMOST;
static_assert(kNoticeStyle == 0x50040);

}  // namespace

RulesNotice DecideRulesDisabledNotice(ISettingsStore& store, bool rulesFromDisk, const RuleList& rules) {
    const std::unique_ptr<ISettingsKey> key = store.OpenKey(KeyAccess::Read);
    if (key && key->ReadNumber(kNoticeShownValue).value_or(0) != 0) return RulesNotice::AlreadyDecided;
    if (!rulesFromDisk) return RulesNotice::Skip;  // a fresh installation

    // Stays 0 when the key or a usable version is missing, which leaves the decision to the rules.
    std::uint32_t lastRun = 0;
    if (key) {
        const std::optional<std::wstring> version = key->ReadString(kLastRunVersionValue, kVersionValueChars);
        if (version && version->size() >= kMinVersionChars) lastRun = VersionToNumber(*version);
    }
    if (lastRun != 0 && lastRun > VersionToNumber(kLastDefectiveVersion)) return RulesNotice::Skip;

    const bool anyEnabled = std::any_of(rules.begin(), rules.end(), [](const ThresholdRule& r) { return r.enabled; });
    // any_of is false for an empty list, so without the empty test a user with no rules would get
    // the notice.
    if (rules.empty() || anyEnabled) return RulesNotice::Skip;
    return RulesNotice::Show;
}

void ShowRulesDisabledNotice(Application& app, bool rulesFromDisk) {
    const RulesNotice decision = DecideRulesDisabledNotice(app.settingsStore, rulesFromDisk, *app.rules.Rules());
    if (decision == RulesNotice::AlreadyDecided) return;
    if (decision == RulesNotice::Show) {
        ShowMessageBox(nullptr, LoadStringResource(IDS_RULES_DISABLED_NOTICE), LoadStringResource(IDS_APP_TITLE),
                       kNoticeStyle);
    }
    // Skip is recorded too, so rules the user disables later don't bring up the notice.
    if (const std::unique_ptr<ISettingsKey> key = app.settingsStore.CreateKey()) key->WriteNumber(kNoticeShownValue, 1);
}

}  // namespace quenmarl
