// Values an administrator sets for every user of the machine under HKLM\SOFTWARE\Policies\Quenmarl
// (by Group Policy, with the administrative template in installer/policy). Each value that is
// present wins over the user's own value of the same name; the program never writes this key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/settings_store.h"

namespace quenmarl {

class AppSettings;

// The machine key the policy values live in, under HKEY_LOCAL_MACHINE.
inline constexpr std::wstring_view kPolicyKeyPath = L"SOFTWARE\\Policies\\Quenmarl";

inline constexpr wchar_t kPolicyRulesFile[] = L"RulesFile";
inline constexpr wchar_t kPolicyUpdateChecksDisabled[] = L"UpdateChecksDisabled";
inline constexpr wchar_t kPolicyUpdateServerUrl[] = L"UpdateServerUrl";
inline constexpr wchar_t kPolicyMetricsFolder[] = L"MetricsFolder";

// The longest rules file path that is read (a path the file functions take without a prefix).
inline constexpr std::size_t kMaxPolicyPathChars = 259;

struct PolicyValues {
    // A rules file whose rules are evaluated beside the user's. An empty string counts as absent.
    std::optional<std::wstring> rulesFile;
    // Non-zero: no update check is made; 0: checks are made even if the user's value turns them off.
    std::optional<std::uint32_t> updateChecksDisabled;
    // The update server's base address. An empty string counts as absent.
    std::optional<std::wstring> updateServerUrl;
    // The folder of the metrics file; an empty string turns the file off.
    std::optional<std::wstring> metricsFolder;

    bool Any() const { return rulesFile || updateChecksDisabled || updateServerUrl || metricsFolder; }
    friend bool operator==(const PolicyValues&, const PolicyValues&) = default;
};

// The values present in the policy store's key; none when there is no store or no key. A value
// of the wrong type or too long counts as absent.
PolicyValues ReadPolicyValues(ISettingsStore* policyStore);

// UpdateChecksDisabled as it applies: the policy's value when present, else the user's.
bool UpdateChecksDisabled(const PolicyValues& policy, ISettingsKey* userKey);

// Puts the policy's MetricsFolder into the settings when it sets one; when a policy that set one no
// longer does (`before` had it, `now` has not), the user's own value from the store comes back.
void ApplyPolicySettings(const PolicyValues& now, const PolicyValues& before, ISettingsStore& userStore,
                         AppSettings& settings);

}  // namespace quenmarl
