// Downloading, checking and starting the installer on Windows.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "settings/settings_store.h"
#include "update/installer.h"

namespace quenmarl {

// The platform's Authenticode check of the open file at `path`: 0 when it carries a valid, trusted
// signature, otherwise the trust provider's error.
LONG VerifyFileSignature(HANDLE file, const std::wstring& path);

// Writes `installer` to the file of `paths`, checks its signature and starts it with "/S", setting
// UpdateFinished around the start. The file is written with no sharing, then held open against
// writers and deleters from before its check until after it has started, so the file that was
// checked is the file that runs. True when the installer was started.
bool LaunchInstaller(std::span<const std::uint8_t> installer, const InstallerPaths& paths, ISettingsStore& store);

// The whole of it: the beta or stable installer from the update server named in the store,
// downloaded into the user's temporary folder, checked and started. True when it was started.
// `policyServerUrl`: the machine policy's UpdateServerUrl, which wins over the store's.
bool DownloadAndLaunchInstaller(ISettingsStore& store, bool includeBetas, const HttpClientFactory& makeClient,
                                const std::optional<std::wstring>& policyServerUrl = std::nullopt);

}  // namespace quenmarl
