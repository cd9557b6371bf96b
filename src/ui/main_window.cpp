#include "ui/main_window.h"

namespace quenmarl {

std::atomic<HWND>& MainWindowHandle() {
    static std::atomic<HWND> handle{nullptr};
    return handle;
}

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    switch (message) {
    case WM_INITDIALOG:
        MainWindowHandle().store(dialog);
        BringWindowToTop(dialog);
        SetForegroundWindow(dialog);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            MainWindowHandle().store(nullptr);
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:  // the close box: Cancel
        MainWindowHandle().store(nullptr);
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace quenmarl
