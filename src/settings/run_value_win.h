// The Run value: a string value under the current user's Run key that starts the program at logon
// as the logged-on user.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "common/unique_handle_win.h"
#include "settings/startup_target.h"

namespace quenmarl {

inline constexpr wchar_t kRunKeyPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// True when the Run key holds the value (any type, any data); false when the key cannot be opened.
bool IsRunValuePresent(const StartupTarget& target = {});

// enable: writes "\"<program path>\" /tray" as a string; otherwise deletes the value. False when the
// key cannot be opened, the program path cannot be read, or the write or delete fails.
bool SetRunValue(bool enable, const StartupTarget& target = {});

// Deletes the value; true when it is gone afterwards (a missing value is success).
bool DeleteRunValue(const StartupTarget& target = {});

// The current user's Run key with the given access, or an empty owner when it cannot be opened.
UniqueRegKey OpenRunKey(REGSAM access);

// True when the open key holds a value of that name (any type, any data).
bool HasValue(HKEY key, const std::wstring& name);

// Writes the Run value for programPath under the name into an open Run key.
bool WriteRunValue(HKEY runKey, std::wstring_view name, std::wstring_view programPath);

// At start: deletes a Run value that stands beside the task (the task alone starts the program), and
// rewrites a plain-string Run value without a tray switch as the program's own, with " /tray".
void RepairRunValue(const StartupTarget& target = {});

}  // namespace quenmarl
