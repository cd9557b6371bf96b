// Small helpers the program's dialogs share: the window icons and the texts of their controls.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace quenmarl {

// The program icon (107) as the window's small (16 x 16) and large (32 x 32) icon, each only when it
// loads. The icons are shared resources and need no clean-up.
void SetProgramIcons(HWND window);

// The text of a control, read into a buffer of bufferChars characters (so at most bufferChars - 1
// are kept), as the platform's GetDlgItemText does.
std::wstring ControlText(HWND dialog, int id, std::size_t bufferChars);
void SetControlText(HWND dialog, int id, std::wstring_view text);

bool IsChecked(HWND dialog, int id);
void SetChecked(HWND dialog, int id, bool checked);

}  // namespace quenmarl
