// Small helpers the program's dialogs share: the window icons, the texts of their controls, the
// last column of a list and the Clear Log question.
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

// Widens or narrows the last column of a report list so the columns end at the list's right edge,
// but never below minimumWidth pixels (then the list scrolls sideways).
void FitLastColumn(HWND list, int minimumWidth);

// What Clear Log asks before it empties the alert history and the log file: Yes and No, No the
// default, so a stray Enter keeps the alerts.
struct ClearLogQuestion {
    std::wstring text;
    std::wstring caption;
    UINT style;
};
ClearLogQuestion ClearLogQuestionFor(std::size_t alerts);

}  // namespace quenmarl
