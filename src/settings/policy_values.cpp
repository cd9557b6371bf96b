/*
 * Takes a snapshot of the machine's policy values and lays them over the user's own. A value that
 * cannot be read stays empty in the snapshot, which the other functions take as not set.
 * ApplyPolicySettings compares two snapshots, so its caller has to keep the previous one.
 */
#include "settings/policy_values.h"

#include <memory>

#include "settings/app_settings.h"

namespace quenmarl {
namespace {

// As long as the user's UpdateServerUrl may be.
constexpr std::size_t kMaxPolicyUrlChars = 2048;

std::optional<std::wstring> NonEmpty(std::optional<std::wstring> text) {
    if (text && text->empty()) return std::nullopt;
    return text;
}

}  // namespace

PolicyValues ReadPolicyValues(ISettingsStore* policyStore) {
    PolicyValues values;
    if (!policyStore) return values;
    const std::unique_ptr<ISettingsKey> key = policyStore->OpenKey(KeyAccess::Read);
    if (!key) return values;
    values.rulesFile = NonEmpty(key->ReadString(kPolicyRulesFile, kMaxPolicyPathChars));
    values.updateChecksDisabled = key->ReadNumber(kPolicyUpdateChecksDisabled);
    values.updateServerUrl = NonEmpty(key->ReadString(kPolicyUpdateServerUrl, kMaxPolicyUrlChars));
    // Not passed through NonEmpty: an empty folder is a setting of its own and must still override
    // the user's.
    values.metricsFolder = key->ReadString(kPolicyMetricsFolder, kMaxSettingPathChars);
    return values;
}

bool UpdateChecksDisabled(const PolicyValues& policy, ISettingsKey* userKey) {
    if (policy.updateChecksDisabled) return *policy.updateChecksDisabled != 0;
    return userKey && userKey->ReadNumber(kPolicyUpdateChecksDisabled).value_or(0) != 0;
}

void ApplyPolicySettings(const PolicyValues& now, const PolicyValues& before, ISettingsStore& userStore,
                         AppSettings& settings) {
    if (now.metricsFolder) {
        settings.SetMetricsFolder(*now.metricsFolder);
    } else if (before.metricsFolder) {
        // The user's value is read from the store again because the settings may still hold the
        // policy's folder. Without a key or a readable string the folder becomes empty.
        std::optional<std::wstring> own;
        if (const std::unique_ptr<ISettingsKey> key = userStore.OpenKey(KeyAccess::Read)) {
            own = key->ReadString(kPolicyMetricsFolder, kMaxSettingPathChars);
        }
        settings.SetMetricsFolder(own.value_or(std::wstring()));
    }
}

}  // namespace quenmarl
