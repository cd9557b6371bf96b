// The user's shell folders the program keeps its files in.
#pragma once

#include <optional>
#include <string>

namespace quenmarl {

// The roaming application-data folder (FOLDERID_RoamingAppData on Windows; natively $XDG_CONFIG_HOME
// or ~/.config), or nothing when the platform cannot say.
std::optional<std::wstring> RoamingAppDataFolder();

// For tests: answer RoamingAppDataFolder() with this folder (nullopt: the folder is unknown) until reset.
void SetRoamingAppDataFolderForTesting(std::optional<std::wstring> folder);
void ResetRoamingAppDataFolderForTesting();

// Platform half.
std::optional<std::wstring> PlatformRoamingAppDataFolder();

}  // namespace quenmarl
