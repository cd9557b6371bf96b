#include "ui/update_progress_dialog.h"

#include <commctrl.h>

#include "ui/dialog_icons.h"
#include "resource.h"

namespace quenmarl {
namespace {

constexpr UINT kMarqueeStepMs = 30;

INT_PTR CALLBACK UpdateProgressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        SetDialogIcons(dialog);
        SendDlgItemMessageW(dialog, IDC_PROGRESS_BAR, PBM_SETMARQUEE, TRUE, kMarqueeStepMs);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) DestroyWindow(dialog);  // the check runs on; its answer still comes
        return TRUE;
    case WM_DESTROY:
        if (HWND* slot = reinterpret_cast<HWND*>(GetWindowLongPtrW(dialog, DWLP_USER)); slot && *slot == dialog) {
            *slot = nullptr;
        }
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

HWND OpenUpdateProgressDialog(HINSTANCE resources, HWND* slot) {
    const HWND dialog = CreateDialogParamW(resources, MAKEINTRESOURCEW(IDD_UPDATE_PROGRESS), nullptr,
                                           UpdateProgressDialogProc, reinterpret_cast<LPARAM>(slot));
    if (!dialog) return nullptr;
    *slot = dialog;
    ShowWindow(dialog, SW_SHOW);
    return dialog;
}

}  // namespace quenmarl
