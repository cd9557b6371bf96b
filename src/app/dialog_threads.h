// The threads of the windows the user opens from the tray: each runs one dialog without owner and
// ends with it (the main window modeless in a message loop of its own, for its keyboard shortcuts;
// the alert log modal). Their thread handles are released at once.
#pragma once

#include <windows.h>

namespace quenmarl {

// Opens the main window, or brings the open one to the foreground: there is one main window at a time.
void StartMainDialogThread(HWND trayWindow);
// Opens one more alert log window.
void StartAlertLogDialogThread(HWND trayWindow);

}  // namespace quenmarl
