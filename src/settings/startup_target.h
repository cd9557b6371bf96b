// What the start-at-logon operations act on: the program file that starts at logon, the Run value
// that starts it as the user and the scheduled task that starts it elevated. The defaults are the
// program's own; tests give names of their own so they never touch the real ones.
#pragma once

#include <string>

namespace quenmarl {

inline constexpr wchar_t kRunValueName[] = L"Quenmarl";
inline constexpr wchar_t kAdminTaskName[] = L"QuenmarlAdminAutoStart";

struct StartupTarget {
    std::wstring programPath;  // empty: this process's own file
    std::wstring runValueName = kRunValueName;
    std::wstring taskName = kAdminTaskName;
};

}  // namespace quenmarl
