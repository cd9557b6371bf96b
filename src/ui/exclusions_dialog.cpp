#include "ui/exclusions_dialog.h"

#include "app/application.h"
#include "resource.h"
#include "settings/exclusion_text.h"
#include "ui/common_controls.h"
#include "ui/dialog_support.h"
#include "ui/theme.h"

namespace quenmarl {
namespace {

std::wstring EditText(HWND edit) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
    return text;
}

void Open(HWND dialog, const Application& app) {
    SetProgramIcons(dialog);
    ApplyDialogTheme(dialog, theme_ids::kExclusions);
    SetDlgItemTextW(dialog, IDC_EXCLUSIONS_EDIT, JoinExclusionLines(*app.engine.exclusions.Get()).c_str());
}

// The edited list replaces the engine's (its next poll reads the new one) and is saved at once.
void Accept(HWND dialog, Application& app) {
    app.engine.exclusions.Set(SplitExclusionLines(EditText(GetDlgItem(dialog, IDC_EXCLUSIONS_EDIT))));
    SaveSettings(app.settingsStore, app.settings, app.engine);
}

INT_PTR CALLBACK ExclusionsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        Open(dialog, *reinterpret_cast<const Application*>(lParam));
        return TRUE;  // the dialog manager sets the first focus
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            Accept(dialog, *reinterpret_cast<Application*>(GetWindowLongPtrW(dialog, DWLP_USER)));
            EndDialog(dialog, IDOK);
            return TRUE;
        case IDCANCEL:  // also Escape and the close box
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        default:
            return FALSE;  // the edit box's change notices among them
        }
    default:
        return FALSE;
    }
}

}  // namespace

INT_PTR ShowExclusionsDialog(HWND owner, Application& app) {
    EnsureCommonControls();
    return DialogBoxParamW(app.instance, MAKEINTRESOURCEW(IDD_EXCLUSIONS), owner, ExclusionsDialogProc,
                           reinterpret_cast<LPARAM>(&app));
}

}  // namespace quenmarl
