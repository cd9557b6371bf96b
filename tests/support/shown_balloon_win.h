// The text of the balloon a field shows: the platform's edit balloon or the window's own tooltip.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

namespace quenmarl::test {

// The text of this thread's visible tooltip; empty when none is shown. (Wine's tooltips do not give
// their title back: tests check the titles on the check's result instead.)
inline std::wstring ShownBalloon() {
    std::wstring shown;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM found) {
            wchar_t name[64] = L"";
            GetClassNameW(window, name, 64);
            if (std::wstring(name) != TOOLTIPS_CLASSW || !IsWindowVisible(window)) return TRUE;
            wchar_t text[512] = L"";
            TTTOOLINFOW tool{};
            tool.cbSize = sizeof tool;
            tool.lpszText = text;
            SendMessageW(window, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&tool));
            *reinterpret_cast<std::wstring*>(found) = text;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&shown));
    return shown;
}

}  // namespace quenmarl::test
