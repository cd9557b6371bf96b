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

// The home page line is a link for the keyboard too: Tab gives it the focus (it is a tab stop in
// the template), Enter or Space opens it as a click does, and it shows a focus rectangle.
LRESULT CALLBACK HomePageLinkProc(HWND link, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    const CommonControls& controls = EnsureCommonControls();  // loaded by the dialog already
    switch (message) {
    case WM_GETDLGCODE:
        // Enter would otherwise press OK; Space is nothing to the dialog manager on a static.
        if (const auto* key = reinterpret_cast<const MSG*>(lParam);
            key && key->message == WM_KEYDOWN && (key->wParam == VK_RETURN || key->wParam == VK_SPACE)) {
            return DLGC_WANTMESSAGE;
        }
        break;
    case WM_KEYDOWN:
        if (wParam == VK_RETURN || wParam == VK_SPACE) {
            SendMessageW(GetParent(link), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(link), STN_CLICKED),
                         reinterpret_cast<LPARAM>(link));
            return 0;
        }
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_UPDATEUISTATE:
        InvalidateRect(link, nullptr, TRUE);
        break;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        const HDC dc = BeginPaint(link, &paint);
        RECT client{};
        GetClientRect(link, &client);
        // The dialog gives the colours and the brush, as for any static.
        auto brush = reinterpret_cast<HBRUSH>(
            SendMessageW(GetParent(link), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(link)));
        FillRect(dc, &client, brush ? brush : GetSysColorBrush(COLOR_BTNFACE));
        const HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(link, WM_GETFONT, 0, 0)));
        wchar_t text[128] = L"";
        const int length = GetWindowTextW(link, text, 128);
        RECT bounds = client;
        DrawTextW(dc, text, length, &bounds, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
        if (GetFocus() == link && !(SendMessageW(link, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS)) {
            RECT focus = client;
            DrawTextW(dc, text, length, &focus, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
            InflateRect(&focus, 1, 0);
            IntersectRect(&focus, &focus, &client);
            DrawFocusRect(dc, &focus);
        }
        SelectObject(dc, oldFont);
        EndPaint(link, &paint);
        return 0;
    }
    case WM_NCDESTROY:
        controls.removeWindowSubclass(link, HomePageLinkProc, 0);
        break;
    default:
        break;
    }
    return controls.defSubclassProc(link, message, wParam, lParam);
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
        if (const HWND link = GetDlgItem(dialog, IDC_ABOUT_HOME_PAGE)) {
            EnsureCommonControls().setWindowSubclass(link, HomePageLinkProc, 0, 0);
        }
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
