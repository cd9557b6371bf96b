// A shell folder of the current user by its CSIDL, on Windows.
#pragma once

#include <optional>
#include <string>

namespace quenmarl {

// The folder's path (CSIDL_APPDATA, CSIDL_PERSONAL...), or nothing when the shell cannot say.
std::optional<std::wstring> ShellFolderPath(int csidl);

}  // namespace quenmarl
