// The alert log window (dialog 132), run modally on a thread of its own for each request; several
// may be open at once.
#pragma once

#include <windows.h>

namespace quenmarl {

// The dialog procedure; the dialog's init parameter is the Application.
INT_PTR CALLBACK AlertLogDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace quenmarl
