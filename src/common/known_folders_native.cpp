#include <cstdlib>

#include "common/known_folders.h"

namespace quenmarl {

std::optional<std::filesystem::path> PlatformRoamingAppDataFolder() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return std::filesystem::path(xdg);
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".config";
    return std::nullopt;
}

}  // namespace quenmarl
