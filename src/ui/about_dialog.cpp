#include "ui/about_dialog.h"

#include <shellapi.h>

#include <mutex>

#include "common/format.h"
#include "common/string_resources.h"
#include "common/unique_handle_win.h"
#include "common/version.h"
#include "resource.h"
#include "ui/common_controls.h"
#include "ui/dialog_support.h"
#include "ui/theme.h"

namespace quenmarl {
namespace {

constexpr int kAboutIconPixels = 48;
// The colour links have in the system's light theme (not every system's COLOR_HOTLIGHT is readable
// on a dialog's face).
constexpr COLORREF kLinkColour = RGB(0, 102, 204);

std::mutex titleFontMutex;
UniqueFont* titleFont = nullptr;  // made once, never destroyed: it outlives every about box

// The title control's own font, bold and half as large again.
HFONT TitleFontFor(HWND title) {
    std::lock_guard lock(titleFontMutex);
    if (!titleFont) {
        LOGFONTW font{};
        const auto current = reinterpret_cast<HFONT>(SendMessageW(title, WM_GETFONT, 0, 0));
        if (!GetObjectW(current ? current : GetStockObject(DEFAULT_GUI_FONT), sizeof(font), &font)) return nullptr;
        font.lfWeight = FW_BOLD;
        font.lfHeight = font.lfHeight * 3 / 2;
        titleFont = new UniqueFont(CreateFontIndirectW(&font));
    }
    return titleFont->get();
}

}  // namespace

HFONT AboutTitleFont() {
    std::lock_guard lock(titleFontMutex);
    return titleFont ? titleFont->get() : nullptr;
}

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        SetProgramIcons(dialog);
        const auto resources = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog, GWLP_HINSTANCE));
        // The 48-pixel icon belongs to this box: the static control does not free it.
        const auto icon = static_cast<HICON>(
            LoadImageW(resources, MAKEINTRESOURCEW(IDI_QUENMARL), IMAGE_ICON, kAboutIconPixels, kAboutIconPixels, 0));
        SetPropW(dialog, L"QuenmarlAboutIcon", icon);
        SendDlgItemMessageW(dialog, IDC_ABOUT_ICON, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
        SetDlgItemTextW(dialog, IDC_ABOUT_VERSION,
                        Format(FormatString::Trusted(LoadStringResource(IDS_ABOUT_VERSION)), DisplayVersion).c_str());
        const HWND title = GetDlgItem(dialog, IDC_ABOUT_TITLE);
        if (const HFONT font = TitleFontFor(title)) SendMessageW(title, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        ApplyDialogTheme(dialog, theme_ids::kAbout);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        case IDC_ABOUT_HOME_PAGE:
            if (HIWORD(wParam) == STN_CLICKED) ShellExecuteW(dialog, L"open", kHomePageUrl, nullptr, nullptr, SW_SHOWNORMAL);
            return TRUE;
        default:
            return FALSE;
        }
    case WM_CTLCOLORSTATIC:
        // The home page reads as a link: in the link colour, with the hand cursor.
        if (reinterpret_cast<HWND>(lParam) == GetDlgItem(dialog, IDC_ABOUT_HOME_PAGE)) {
            const auto dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, kLinkColour);
            SetBkMode(dc, TRANSPARENT);
            return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
        }
        return FALSE;
    case WM_SETCURSOR:
        if (reinterpret_cast<HWND>(wParam) == GetDlgItem(dialog, IDC_ABOUT_HOME_PAGE)) {
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        if (const HANDLE icon = RemovePropW(dialog, L"QuenmarlAboutIcon")) DestroyIcon(static_cast<HICON>(icon));
        return FALSE;
    default:
        return FALSE;
    }
}

void ShowAboutDialog(HINSTANCE resources, HWND owner) {
    EnsureCommonControls();
    DialogBoxParamW(resources, MAKEINTRESOURCEW(IDD_ABOUT), owner, AboutDialogProc, 0);
}

}  // namespace quenmarl
