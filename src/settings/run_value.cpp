/*
 * Builds the quoted logon command, so that a path with spaces stays one argument, and finds its
 * switch by substring search.
 */
#include "settings/run_value.h"

#include <algorithm>

#include "common/format.h"

namespace quenmarl {

std::wstring FormatRunValue(std::wstring_view programPath) { return Format(L"\"%s\" /tray", programPath); }

bool HasTraySwitch(std::wstring_view runValue) {
    std::wstring lower(runValue);
    // Folding ASCII letters is enough for both patterns and independent of the locale.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; });
    return lower.find(L"/tray") != std::wstring::npos || lower.find(L"-tray") != std::wstring::npos;
}

}  // namespace quenmarl
