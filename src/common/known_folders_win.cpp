#include <windows.h>
#include <shlobj.h>

#include <memory>

#include "common/known_folders.h"

namespace quenmarl {

std::optional<std::wstring> PlatformRoamingAppDataFolder() {
    PWSTR raw = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw);
    std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> owner(raw, &CoTaskMemFree);
    if (FAILED(hr) || !raw) return std::nullopt;
    return std::wstring(raw);
}

}  // namespace quenmarl
