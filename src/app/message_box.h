// The program's one message box. It takes the platform's standard message-box style bits and
// returns the platform's button ids, and follows the user's app mode: it is drawn dark when
// HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize\AppsUseLightTheme is 0 and
// high contrast is off, and light otherwise, like the program's own windows.
//
// The box is a modal dialog built in memory. While it is open, its message loop goes on
// dispatching every other message of the calling thread (for the main thread: the tray window's
// alerts and timers).
#pragma once

#include <windows.h>

#include <string_view>

namespace quenmarl {

// Shows `text` under `caption` and waits until a button is chosen.
//
// Honoured style bits: the button set (MB_OK ... MB_CANCELTRYCONTINUE, MB_HELP), the icon
// (MB_ICONERROR, MB_ICONQUESTION, MB_ICONWARNING, MB_ICONINFORMATION), the default button
// (MB_DEFBUTTON1 ... MB_DEFBUTTON4), MB_TASKMODAL, MB_SYSTEMMODAL and MB_TOPMOST (topmost),
// MB_SETFOREGROUND and MB_RIGHT.
//
// Owner: `owner`, or with none the calling thread's active window (or that window's last active
// pop-up); the owner is disabled while the box is open.
//
// Result: the id of the button chosen (IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO,
// IDTRYAGAIN, IDCONTINUE). Escape and the close box choose Cancel when the box has a Cancel
// button and OK when OK is its only button; boxes with Yes/No or Abort/Retry/Ignore and no Cancel
// have no close box and ignore Escape. 0 when the box could not be created, or when the thread's
// quit message ended it (the quit message is posted again for the caller's loop).
int ShowMessageBox(HWND owner, std::wstring_view text, std::wstring_view caption, UINT style);

// Whether a message box opened now is drawn dark: the user's AppsUseLightTheme value can be read
// and is 0, and high contrast is off.
bool MessageBoxUsesDarkMode();

}  // namespace quenmarl
