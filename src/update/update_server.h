// Where the update feature asks: the base address of the update server, a setting read at each
// request, and the paths of the version documents and the installers below it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "settings/settings_store.h"

namespace quenmarl {

inline constexpr wchar_t kDefaultUpdateServerUrl[] = L"https://updates.quenmarl.example";
inline constexpr wchar_t kStableVersionPath[] = L"/versioninfo/quenmarl/";
inline constexpr wchar_t kBetaVersionPath[] = L"/versioninfo/quenmarl/beta/";
inline constexpr wchar_t kStableInstallerPath[] = L"/files/quenmarlsetup.exe";
inline constexpr wchar_t kBetaInstallerPath[] = L"/files/beta/quenmarlsetup.exe";

// The longest UpdateServerUrl that is read; a longer one keeps the default.
inline constexpr std::size_t kMaxUpdateServerUrlChars = 2048;

// Whether `url` begins with "https://" (the scheme in any case).
bool IsHttpsUrl(std::wstring_view url);

// The address of `path` on the update server named by the machine policy's `policyUrl` when given,
// else by `UpdateServerUrl` in the key (the default when the key or the value is missing), without
// a doubled "/" between the two. Nothing when the server's address is not https: no request may be
// made, and `who` is traced with the reason.
std::optional<std::wstring> UpdateServerAddress(ISettingsKey* key, std::wstring_view path, std::wstring_view who,
                                                const std::optional<std::wstring>& policyUrl = std::nullopt);

}  // namespace quenmarl
