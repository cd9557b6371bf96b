/*
 * Takes the configuration folder from the environment, where a variable set to an empty string
 * counts the same as an unset one.
 */
#include <cstdlib>

#include "common/known_folders.h"
#include "common/utf.h"

namespace quenmarl {

std::optional<std::wstring> PlatformRoamingAppDataFolder() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return Utf8ToWide(xdg);
    if (const char* home = std::getenv("HOME"); home && *home) return Utf8ToWide(home) + L"/.config";
    return std::nullopt;
}

}  // namespace quenmarl
