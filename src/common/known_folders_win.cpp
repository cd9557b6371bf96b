#include <windows.h>
#include <shlobj.h>

#include "common/known_folders_win.h"

#include "common/known_folders.h"

namespace quenmarl {

// SHGetFolderPathW fills a buffer of the caller's, so no COM allocator (and no ole32) is needed to
// free the answer; both folders always fit MAX_PATH.
std::optional<std::wstring> ShellFolderPath(int csidl) {
    wchar_t path[MAX_PATH]{};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)) || path[0] == L'\0') return std::nullopt;
    return std::wstring(path);
}

std::optional<std::wstring> PlatformRoamingAppDataFolder() { return ShellFolderPath(CSIDL_APPDATA); }

}  // namespace quenmarl
