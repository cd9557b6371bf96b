// The user's shell folders the program keeps its files in.
#pragma once

#include <filesystem>
#include <optional>

namespace quenmarl {

// The roaming application-data folder (FOLDERID_RoamingAppData on Windows; natively $XDG_CONFIG_HOME
// or ~/.config), or nothing when the platform cannot say.
std::optional<std::filesystem::path> RoamingAppDataFolder();

// For tests: answer RoamingAppDataFolder() with this folder (nullopt: the folder is unknown) until reset.
void SetRoamingAppDataFolderForTesting(std::optional<std::filesystem::path> folder);
void ResetRoamingAppDataFolderForTesting();

// Platform half.
std::optional<std::filesystem::path> PlatformRoamingAppDataFolder();

}  // namespace quenmarl
