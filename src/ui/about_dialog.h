// The about box (template 135), opened modally from the main window's Help menu.
#pragma once

#include <windows.h>

namespace quenmarl {

// The product's home page, shown in the about box and opened by a click on it.
inline constexpr wchar_t kHomePageUrl[] = L"https://quenmarl.example";

// Shows the about box over `owner` until it is closed.
void ShowAboutDialog(HINSTANCE resources, HWND owner);

// The about box's procedure, for callers that run the template themselves.
INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The title's bold font: made at the first opening and kept for the process (null before).
HFONT AboutTitleFont();

}  // namespace quenmarl
