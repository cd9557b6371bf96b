// The main window (dialog 130), run modally on its own thread by the tray window.
#pragma once

#include <windows.h>

#include <atomic>

namespace quenmarl {

// The open main window, or null. Set first thing when the window is created and cleared whenever it
// closes; other threads read it to bring the window forward or to post to it.
std::atomic<HWND>& MainWindowHandle();

// The dialog procedure; the dialog's init parameter is the Application.
INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace quenmarl
