#include "ui/update_progress_dialog.h"

#include <commctrl.h>

#include <utility>

#include "ui/common_controls.h"
#include "ui/dialog_support.h"
#include "ui/theme.h"
#include "resource.h"

namespace quenmarl {
namespace {

constexpr UINT kMarqueeStepMs = 30;

// The main thread's message loop knows nothing of this dialog, so while it is open a hook on the
// thread's messages gives the dialog its keyboard (Escape and Enter for Cancel, Tab, Space).
// One dialog exists at a time, on the main thread only.
HWND openDialog = nullptr;
HHOOK keyboardHook = nullptr;

LRESULT CALLBACK DialogKeysHook(int code, WPARAM removal, LPARAM message) {
    auto* msg = reinterpret_cast<MSG*>(message);
    if (code == HC_ACTION && removal == PM_REMOVE && openDialog && msg->message >= WM_KEYFIRST &&
        msg->message <= WM_KEYLAST && IsDialogMessageW(openDialog, msg)) {
        msg->message = WM_NULL;  // handled: the loop dispatches nothing
    }
    return CallNextHookEx(keyboardHook, code, removal, message);
}

INT_PTR CALLBACK UpdateProgressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        SetProgramIcons(dialog);
        SendDlgItemMessageW(dialog, IDC_PROGRESS_BAR, PBM_SETMARQUEE, TRUE, kMarqueeStepMs);
        ApplyDialogTheme(dialog, theme_ids::kProgress);
        openDialog = dialog;
        if (!keyboardHook) keyboardHook = SetWindowsHookExW(WH_GETMESSAGE, DialogKeysHook, nullptr, GetCurrentThreadId());
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) DestroyWindow(dialog);  // the check runs on; its answer still comes
        return TRUE;
    case WM_DESTROY:
        if (openDialog == dialog) {
            openDialog = nullptr;
            if (keyboardHook) UnhookWindowsHookEx(std::exchange(keyboardHook, nullptr));
        }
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
    EnsureCommonControls();
    const HWND dialog = CreateDialogParamW(resources, MAKEINTRESOURCEW(IDD_UPDATE_PROGRESS), nullptr,
                                           UpdateProgressDialogProc, reinterpret_cast<LPARAM>(slot));
    if (!dialog) return nullptr;
    *slot = dialog;
    ShowWindow(dialog, SW_SHOW);
    return dialog;
}

}  // namespace quenmarl
