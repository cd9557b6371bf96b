#include "ui/exclusions_dialog.h"

#include "app/application.h"
#include "resource.h"

namespace quenmarl {
namespace {

INT_PTR CALLBACK ExclusionsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

}  // namespace

INT_PTR ShowExclusionsDialog(HWND owner, Application& app) {
    return DialogBoxParamW(app.instance, MAKEINTRESOURCEW(IDD_EXCLUSIONS), owner, ExclusionsDialogProc,
                           reinterpret_cast<LPARAM>(&app));
}

}  // namespace quenmarl
