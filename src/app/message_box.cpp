/*
 * Shows a modal message box that takes the platform's MB_ style bits and returns the id of the
 * chosen button, but paints its own body, footer and, in dark mode, buttons. ShowMessageBox turns
 * the style bits into a Box and runs an empty dialog template with it. BoxProc receives the Box at
 * WM_INITDIALOG, creates the controls and calls Layout, which sizes everything for one DPI. The
 * same Box then serves painting, DPI changes and mode changes until a choice fills its chosen
 * field. Functions that older Windows lacks are looked up at run time, and the code manages
 * without those it does not find.
 */
#include "app/message_box.h"

#include <commctrl.h>
#include <dwmapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/dark_mode.h"
#include "common/system_library_win.h"
#include "common/unique_handle_win.h"
#include "ui/common_controls.h"
#include "ui/theme_platform.h"

namespace quenmarl {
namespace {

// ---- Entry points newer than Windows 7, looked up once ----------------------------------------

struct DpiApi {
    // Callers test each pointer before the call: null stands for a function that was not found.
    UINT(WINAPI* getDpiForWindow)(HWND) = nullptr;
    BOOL(WINAPI* systemParametersInfoForDpi)(UINT, UINT, PVOID, UINT, UINT) = nullptr;
    int(WINAPI* getSystemMetricsForDpi)(int, UINT) = nullptr;
    BOOL(WINAPI* adjustWindowRectExForDpi)(LPRECT, DWORD, BOOL, DWORD, UINT) = nullptr;
    BOOL(WINAPI* setDialogDpiChangeBehavior)(HWND, int, int) = nullptr;
    HRESULT(WINAPI* getDpiForMonitor)(HMONITOR, int, UINT*, UINT*) = nullptr;
    HRESULT(WINAPI* loadIconWithScaleDown)(HINSTANCE, PCWSTR, int, int, HICON*) = nullptr;
};

// F is deduced from the member passed in, so each pointer type is written once, in DpiApi.
template <typename F>
void Resolve(F& target, const wchar_t* library, const char* name) {
    target = SystemFunction<F>(library, name);
}

// The lambda fills the table on the first call. The initialisation of a local static is
// thread-safe, so boxes opened on several threads share one lookup.
const DpiApi& Api() {
    static const DpiApi api = [] {
        DpiApi a;
        Resolve(a.getDpiForWindow, L"user32.dll", "GetDpiForWindow");
        Resolve(a.systemParametersInfoForDpi, L"user32.dll", "SystemParametersInfoForDpi");
        Resolve(a.getSystemMetricsForDpi, L"user32.dll", "GetSystemMetricsForDpi");
        Resolve(a.adjustWindowRectExForDpi, L"user32.dll", "AdjustWindowRectExForDpi");
        Resolve(a.setDialogDpiChangeBehavior, L"user32.dll", "SetDialogDpiChangeBehavior");
        Resolve(a.getDpiForMonitor, L"shcore.dll", "GetDpiForMonitor");
        // Taken from the module EnsureCommonControls returns and not by library name, because only
        // version 6 of the common controls has this function.
        a.loadIconWithScaleDown = ModuleFunction<decltype(a.loadIconWithScaleDown)>(EnsureCommonControls().module,
                                                                                   "LoadIconWithScaleDown");
        return a;
    }();
    return api;
}

// The DPI that unscaled system metrics refer to. The fallback of 96 keeps the result above zero,
// which matters because callers divide by it.
UINT SystemDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// A null monitor, a missing function, a failed call and a DPI of zero all end at the system's DPI.
UINT MonitorDpi(HMONITOR monitor) {
    UINT x = 0, y = 0;
    if (Api().getDpiForMonitor && monitor && SUCCEEDED(Api().getDpiForMonitor(monitor, 0 /* effective */, &x, &y)) && y)
        return y;
    return SystemDpi();
}

int MetricForDpi(int index, UINT dpi) {
    if (Api().getSystemMetricsForDpi) return Api().getSystemMetricsForDpi(index, dpi);
    // GetSystemMetrics answers for the system DPI, so its value is rescaled: 32 pixels at 96
    // become 48 at 144.
    return MulDiv(GetSystemMetrics(index), static_cast<int>(dpi), static_cast<int>(SystemDpi()));
}

// Tries three sources in turn: the message font made for this DPI, the system's message font with
// its height rescaled, and Segoe UI at 9 points.
LOGFONTW MessageFontForDpi(UINT dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (Api().systemParametersInfoForDpi &&
        Api().systemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, dpi))
        return metrics.lfMessageFont;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
        // A negative height means character height, and MulDiv keeps the sign: -12 at 96 DPI
        // becomes -18 at 144.
        metrics.lfMessageFont.lfHeight =
            MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), static_cast<int>(SystemDpi()));
        return metrics.lfMessageFont;
    }
    LOGFONTW fallback{};
    // Points to pixels, 72 points to the inch: 9 points are -12 at 96 DPI and -18 at 144.
    fallback.lfHeight = -MulDiv(9, static_cast<int>(dpi), 72);
    fallback.lfWeight = FW_NORMAL;
    fallback.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(fallback.lfFaceName, L"Segoe UI", LF_FACESIZE);
    return fallback;
}

// ---- What the style bits ask for --------------------------------------------------------------

struct Button {
    // Serves both as the control id in the dialog and, for an answer, as the value ShowMessageBox
    // returns.
    int id;
    const wchar_t* text;
};

// The order of each list is the order on screen from left to right, and the default index counts
// along it.
std::vector<Button> ButtonsFor(UINT style) {
    static constexpr Button ok{IDOK, L"OK"}, cancel{IDCANCEL, L"Cancel"}, abort{IDABORT, L"&Abort"},
        retry{IDRETRY, L"&Retry"}, ignore{IDIGNORE, L"&Ignore"}, yes{IDYES, L"&Yes"}, no{IDNO, L"&No"},
        tryAgain{IDTRYAGAIN, L"&Try Again"}, proceed{IDCONTINUE, L"&Continue"}, help{IDHELP, L"Help"};
    std::vector<Button> buttons;
    switch (style & MB_TYPEMASK) {
        case MB_OKCANCEL: buttons = {ok, cancel}; break;
        case MB_ABORTRETRYIGNORE: buttons = {abort, retry, ignore}; break;
        case MB_YESNOCANCEL: buttons = {yes, no, cancel}; break;
        case MB_YESNO: buttons = {yes, no}; break;
        case MB_RETRYCANCEL: buttons = {retry, cancel}; break;
        case MB_CANCELTRYCONTINUE: buttons = {cancel, tryAgain, proceed}; break;
        // MB_OK is zero and lands here, as does a type not listed above, so there is at least one
        // button and index 0 is valid.
        default: buttons = {ok}; break;
    }
    // Help goes last, so it shifts the index of no other button.
    if (style & MB_HELP) buttons.push_back(help);
    return buttons;
}

// What Escape and the close box choose: Cancel where there is one, OK in a box with OK alone,
// nothing where the user must pick one of the answers.
int EscapeResultFor(const std::vector<Button>& buttons) {
    bool onlyOk = true;
    for (const Button& b : buttons) {
        if (b.id == IDCANCEL) return IDCANCEL;
        // Help gives no answer, so OK with Help still counts as OK alone. Yes and No clear the
        // flag, and the result is 0.
        if (b.id != IDOK && b.id != IDHELP) onlyOk = false;
    }
    return onlyOk ? IDOK : 0;
}

const wchar_t* SystemIconFor(UINT style) {
    // The icon values are one field under the mask, not separate bits, so the field is compared as
    // a whole.
    switch (style & MB_ICONMASK) {
        case MB_ICONERROR: return IDI_ERROR;
        case MB_ICONQUESTION: return IDI_QUESTION;
        case MB_ICONWARNING: return IDI_WARNING;
        case MB_ICONINFORMATION: return IDI_INFORMATION;
        default: return nullptr;
    }
}

// ---- App mode and palette ---------------------------------------------------------------------

struct Palette {
    // The body lies behind icon and text, the footer is the band behind the buttons.
    COLORREF body, footer, text;
    COLORREF button, buttonHot, buttonPressed, buttonBorder, buttonDefaultBorder, buttonText, buttonDisabledText;
};

Palette PaletteFor(bool dark) {
    if (dark) {
        // The windows' dark text and background (the footer band), on a lighter body.
        return {RGB(0x2B, 0x2B, 0x2B), kDarkBackground, kDarkText, RGB(0x37, 0x37, 0x37),
                RGB(0x45, 0x45, 0x45), RGB(0x2E, 0x2E, 0x2E), RGB(0x55, 0x55, 0x55), RGB(0x4C, 0xC2, 0xFF),
                kDarkText, RGB(0x80, 0x80, 0x80)};
    }
    // System colours rather than fixed ones, so a high-contrast scheme shows too;
    // MessageBoxUsesDarkMode answers false for it.
    return {GetSysColor(COLOR_WINDOW),
            GetSysColor(COLOR_BTNFACE),
            GetSysColor(COLOR_WINDOWTEXT),
            0,
            0,
            0,
            0,
            0,
            0,
            0};  // light buttons are drawn by the system
}

// ---- The box ----------------------------------------------------------------------------------

constexpr int kTextId = 0xFFFF;  // the id the platform's own boxes give their text

// The whole state of one message box. It lives on the stack of ShowMessageBox, which outlasts the
// modal dialog; BoxProc reaches it through the pointer in DWLP_USER.
struct Box {
    std::wstring text;
    std::wstring caption;
    UINT style = 0;
    HWND owner = nullptr;
    std::vector<Button> buttons;
    // Index into buttons; ShowMessageBox keeps it in range.
    int defaultIndex = 0;
    // The id that Escape and the close box give, or 0 when they do nothing.
    int escapeResult = 0;
    const wchar_t* iconName = nullptr;
    int chosen = 0;  // the button chosen; stays 0 when something else ends the dialog

    bool dark = false;
    Palette palette{};
    UniqueBrush bodyBrush, footerBrush;

    // The DPI of the last Layout, compared in BoxProc with the one the window really runs at.
    UINT dpi = 96;
    UniqueFont font;
    UniqueIcon ownedIcon;  // set when the icon was loaded at the exact size (to be destroyed)
    // The icon to draw: the one ownedIcon holds, or a shared system icon, or null for none.
    HICON icon = nullptr;
    int iconSize = 0;
    RECT iconRect{};
    // Client y coordinate where the body ends and the footer begins; Layout sets it,
    // PaintBackground reads it.
    int footerTop = 0;

    // Changes palette and brushes together but repaints nothing: in an open box the caller has to
    // redraw the window and its children.
    void SetMode(bool darkMode) {
        dark = darkMode;
        palette = PaletteFor(dark);
        bodyBrush.reset(CreateSolidBrush(palette.body));
        footerBrush.reset(CreateSolidBrush(palette.footer));
    }
};

// Needs iconSize set for the current DPI first. The old handle is dropped before loading, so a new
// layout does not go on drawing a destroyed icon.
void LoadBoxIcon(Box& box) {
    box.ownedIcon.reset();
    box.icon = nullptr;
    if (!box.iconName) return;
    HICON scaled = nullptr;
    if (Api().loadIconWithScaleDown &&
        SUCCEEDED(Api().loadIconWithScaleDown(nullptr, box.iconName, box.iconSize, box.iconSize, &scaled)) && scaled) {
        // The caller owns an icon from LoadIconWithScaleDown, so it is handed to ownedIcon to be
        // destroyed.
        box.ownedIcon.reset(scaled);
        box.icon = scaled;
    } else {
        box.icon = LoadIconW(nullptr, box.iconName);  // shared system icon: never destroyed
    }
}

void UseDarkTitleBar(HWND dialog, bool dark) {
    // The window manager's library, loaded with the first message box rather than at start.
    static const auto setAttribute =
        SystemFunction<decltype(&DwmSetWindowAttribute)>(L"dwmapi.dll", "DwmSetWindowAttribute");
    if (!setAttribute) return;
    const BOOL value = dark ? TRUE : FALSE;
    // 20 from Windows 10 20H1 on, 19 on the builds before it; both fail harmlessly elsewhere.
    if (FAILED(setAttribute(dialog, 20, &value, sizeof(value)))) setAttribute(dialog, 19, &value, sizeof(value));
}

// For measuring only: the ampersand of an access key takes no width, so "&Yes" is measured as
// "Yes".
std::wstring WithoutMnemonic(const wchar_t* text) {
    std::wstring plain;
    for (const wchar_t* p = text; *p; ++p) {
        // Of a doubled ampersand the first is kept, because another follows, and the second is
        // dropped: "A && B" gives "A & B".
        if (*p == L'&' && p[1] != L'&') continue;
        plain += *p;
    }
    return plain;
}

// Sizes the box for `dpi`, places it, and moves its children. `suggested` is the rectangle the
// system proposes after a DPI change; otherwise the box is centred over its owner or its monitor.
void Layout(HWND dialog, Box& box, UINT dpi, const RECT* suggested) {
    box.dpi = dpi;
    // Lengths below are written for 96 DPI: scale(20) is 20 there and 30 at 144.
    const auto scale = [dpi](int v) { return MulDiv(v, static_cast<int>(dpi), 96); };

    // Font and icon come first because the measurements below depend on both.
    LOGFONTW logFont = MessageFontForDpi(dpi);
    box.font.reset(CreateFontIndirectW(&logFont));
    box.iconSize = MetricForDpi(SM_CXICON, dpi);
    LoadBoxIcon(box);

    // After a DPI change the proposed rectangle decides the monitor. Otherwise the owner does, and
    // without one the primary monitor is used.
    HMONITOR monitor = suggested ? MonitorFromRect(suggested, MONITOR_DEFAULTTONEAREST)
                                 : MonitorFromWindow(box.owner, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO monitorInfo{};
    monitorInfo.cbSize = sizeof(monitorInfo);
    GetMonitorInfoW(monitor, &monitorInfo);
    const RECT work = monitorInfo.rcWork;

    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE));
    // An empty client area grown by the frame leaves exactly what borders and caption add to a
    // client size.
    RECT frame{0, 0, 0, 0};
    if (Api().adjustWindowRectExForDpi)
        Api().adjustWindowRectExForDpi(&frame, style, FALSE, exStyle, dpi);
    else
        AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int frameWidth = frame.right - frame.left;
    const int frameHeight = frame.bottom - frame.top;

    // Measure with the message font: dialog base units for the buttons, DrawText for the text.
    HDC dc = GetDC(dialog);
    HGDIOBJ oldFont = SelectObject(dc, box.font.get());
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SIZE alphabet{};
    GetTextExtentPoint32W(dc, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &alphabet);
    // The average letter width, rounded: 52 letters that take 364 pixels give (364 / 26 + 1) / 2 =
    // 7.
    const int baseX = std::max(1, static_cast<int>((alphabet.cx / 26 + 1) / 2));
    const int baseY = std::max(1, static_cast<int>(metrics.tmHeight));

    // A button is 50 by 14 dialog units, a unit being a quarter of baseX across and an eighth of
    // baseY down. Bases of 7 and 15 give 88 by 26 pixels.
    const int buttonHeight = MulDiv(14, baseY, 8);
    int buttonWidth = MulDiv(50, baseX, 4);
    // The widest label sets the width of all buttons, with one average letter of room on either
    // side.
    for (const Button& b : box.buttons) {
        const std::wstring plain = WithoutMnemonic(b.text);
        SIZE extent{};
        GetTextExtentPoint32W(dc, plain.c_str(), static_cast<int>(plain.size()), &extent);
        buttonWidth = std::max(buttonWidth, static_cast<int>(extent.cx) + 2 * baseX);
    }
    const int buttonGap = scale(8);
    const int footerPad = scale(11);
    const int buttonCount = static_cast<int>(box.buttons.size());
    // Three buttons of 88 pixels with two gaps of 8 take 280.
    const int buttonsWidth = buttonCount * buttonWidth + (buttonCount - 1) * buttonGap;

    const int margin = scale(20);
    const int iconArea = box.icon ? box.iconSize + scale(12) : 0;
    const int footerHeight = buttonHeight + 2 * footerPad;
    // The lower bounds keep both limits positive on a very small work area.
    const int maxClientWidth = std::max(scale(200), static_cast<int>(work.right - work.left) - frameWidth);
    const int maxClientHeight = std::max(scale(120), static_cast<int>(work.bottom - work.top) - frameHeight);
    // Lines break at 460 units, or earlier on a narrow screen. At 96 DPI with a 32-pixel icon, a
    // client width of 400 leaves 400 - 40 - 44 = 316.
    const int maxTextWidth = std::max(scale(120), std::min(scale(460), maxClientWidth - 2 * margin - iconArea));

    // These flags match the SS_NOPREFIX and SS_EDITCONTROL styles of the text control, so the
    // lines measured here break where the control breaks them.
    constexpr UINT kTextFlags = DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX | DT_EDITCONTROL;
    RECT textBounds{0, 0, maxTextWidth, 0};
    // An empty text still gets the height of one line.
    if (box.text.empty()) {
        textBounds.bottom = baseY;
    } else {
        DrawTextW(dc, box.text.c_str(), static_cast<int>(box.text.size()), &textBounds,
                  kTextFlags | DT_CALCRECT | ((box.style & MB_RIGHT) ? DT_RIGHT : DT_LEFT));
    }
    // The old font goes back before the context is released, since a font must not be deleted
    // while a context has it selected.
    SelectObject(dc, oldFont);
    ReleaseDC(dialog, dc);

    const int textWidth = std::min(static_cast<int>(textBounds.right - textBounds.left), maxTextWidth);
    const int maxTextHeight = maxClientHeight - 2 * margin - footerHeight;
    // The height is capped so that margins and footer fit into the work area, but one line is kept
    // in any case.
    const int textHeight =
        std::min(static_cast<int>(textBounds.bottom - textBounds.top), std::max(baseY, maxTextHeight));
    const int contentHeight = std::max(textHeight, box.icon ? box.iconSize : 0);

    // The widest of content, button row and 240 units wins, within the work area. At 96 DPI a text
    // of 100 beside a 32-pixel icon needs 20 + 44 + 100 + 20 = 184, so with OK alone the box is
    // 240 wide.
    const int clientWidth = std::min(
        maxClientWidth, std::max({margin + iconArea + textWidth + margin, buttonsWidth + 2 * footerPad, scale(240)}));
    const int clientHeight = margin + contentHeight + margin + footerHeight;

    // The icon at the top left; a text shorter than the icon stands beside its middle.
    box.iconRect = {margin, margin, margin + box.iconSize, margin + box.iconSize};
    const int textLeft = margin + iconArea;
    // A line of 15 pixels beside an icon of 32 starts (32 - 15) / 2 = 8 pixels below the margin.
    const int textTop = margin + (textHeight < contentHeight ? (contentHeight - textHeight) / 2 : 0);
    // The text control gets a few pixels beyond the measured lines: glyphs may overhang their
    // advance width, and a cut-off last letter is worse than a slightly wider control.
    const int textRight = (box.style & MB_RIGHT) ? clientWidth - margin
                                                 : std::min(clientWidth - scale(4), textLeft + textWidth + scale(4));
    box.footerTop = clientHeight - footerHeight;

    HWND textControl = GetDlgItem(dialog, kTextId);
    // A control uses the font without owning it, so it is told of the new one at each layout.
    SendMessageW(textControl, WM_SETFONT, reinterpret_cast<WPARAM>(box.font.get()), FALSE);
    SetWindowPos(textControl, nullptr, textLeft, textTop, textRight - textLeft, textHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);

    // Buttons right-aligned in the footer, in the platform's order.
    int x = clientWidth - footerPad - buttonsWidth;
    for (const Button& b : box.buttons) {
        HWND button = GetDlgItem(dialog, b.id);
        SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(box.font.get()), FALSE);
        SetWindowPos(button, nullptr, x, box.footerTop + footerPad, buttonWidth, buttonHeight,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        x += buttonWidth + buttonGap;
    }

    const int width = clientWidth + frameWidth;
    const int height = clientHeight + frameHeight;
    int left, top;
    // Only the corner of the proposal is used; the size comes from the measurements above.
    if (suggested) {
        left = suggested->left;
        top = suggested->top;
    } else {
        RECT ownerRect{};
        // A hidden or minimised owner offers no useful place, so the box then goes to the middle
        // of the work area.
        if (box.owner && IsWindowVisible(box.owner) && !IsIconic(box.owner) && GetWindowRect(box.owner, &ownerRect)) {
            left = (ownerRect.left + ownerRect.right - width) / 2;
            top = (ownerRect.top + ownerRect.bottom - height) / 2;
        } else {
            left = (work.left + work.right - width) / 2;
            top = (work.top + work.bottom - height) / 2;
        }
        // The left and top edges are applied last, so in a box larger than the work area they stay
        // on screen. With a work area from 0 to 1920, a box 400 wide at 1700 moves to 1520.
        left = std::max(static_cast<int>(work.left), std::min(left, static_cast<int>(work.right) - width));
        top = std::max(static_cast<int>(work.top), std::min(top, static_cast<int>(work.bottom) - height));
    }
    SetWindowPos(dialog, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    // Everything is redrawn even if the window kept its size, because icon and footer edge may
    // have moved within it.
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// Fills two bands that meet at footerTop and draws the icon over the body; the child controls
// paint themselves.
void PaintBackground(HWND dialog, const Box& box, HDC dc) {
    RECT client{};
    GetClientRect(dialog, &client);
    RECT body = client;
    body.bottom = box.footerTop;
    RECT footer = client;
    footer.top = box.footerTop;
    FillRect(dc, &body, box.bodyBrush.get());
    FillRect(dc, &footer, box.footerBrush.get());
    if (box.icon)
        DrawIconEx(dc, box.iconRect.left, box.iconRect.top, box.icon, box.iconSize, box.iconSize, 0, nullptr,
                   DI_NORMAL);
}

// Dark buttons are drawn here in full; light ones are left to the system's visual style.
LRESULT DrawDarkButton(const Box& box, NMCUSTOMDRAW& draw) {
    if (draw.dwDrawStage != CDDS_PREPAINT) return CDRF_DODEFAULT;
    HWND button = draw.hdr.hwndFrom;
    const Palette& p = box.palette;
    const bool pressed = (draw.uItemState & CDIS_SELECTED) != 0;
    const bool hot = (draw.uItemState & CDIS_HOT) != 0;
    const bool disabled = (draw.uItemState & CDIS_DISABLED) != 0;
    // Read from the live style and not from defaultIndex: the dialog manager moves the default
    // style to the push button that has the focus.
    const bool isDefault = (GetWindowLongPtrW(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    // Windows can hide access-key underlines and focus rectangles until the keyboard is used; this
    // state says which are hidden now.
    const LRESULT uiState = SendMessageW(button, WM_QUERYUISTATE, 0, 0);

    HDC dc = draw.hdc;
    RECT r = draw.rc;
    // Shows in the corners that the rounded rectangle leaves free.
    FillRect(dc, &r, box.footerBrush.get());
    const int radius = MulDiv(4, static_cast<int>(box.dpi), 96);
    // Pressed is tested before hot, since a button held down with the mouse can be both.
    UniqueBrush fill(CreateSolidBrush(pressed ? p.buttonPressed : hot ? p.buttonHot : p.button));
    UniquePen pen(CreatePen(PS_SOLID, std::max(1, MulDiv(1, static_cast<int>(box.dpi), 96)),
                            isDefault && !disabled ? p.buttonDefaultBorder : p.buttonBorder));
    HGDIOBJ oldBrush = SelectObject(dc, fill.get());
    HGDIOBJ oldPen = SelectObject(dc, pen.get());
    // RoundRect takes the full size of the corner ellipse, hence twice the radius.
    RoundRect(dc, r.left, r.top, r.right, r.bottom, radius * 2, radius * 2);
    // Pen and brush leave the context before their owners delete them at the end of the function.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);

    wchar_t text[64] = {};
    GetWindowTextW(button, text, 64);
    HGDIOBJ oldFont = SelectObject(dc, box.font.get());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, disabled ? p.buttonDisabledText : p.buttonText);
    DrawTextW(dc, text, -1, &r,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | ((uiState & UISF_HIDEACCEL) ? DT_HIDEPREFIX : 0));
    SelectObject(dc, oldFont);

    if ((draw.uItemState & CDIS_FOCUS) && !(uiState & UISF_HIDEFOCUS)) {
        RECT focus = r;
        const int inset = MulDiv(3, static_cast<int>(box.dpi), 96);
        InflateRect(&focus, -inset, -inset);
        SetTextColor(dc, p.buttonText);
        SetBkColor(dc, p.button);
        DrawFocusRect(dc, &focus);
    }
    // Keeps the button from drawing its own look over this one.
    return CDRF_SKIPDEFAULT;
}

// Sorts out commands whose id names no button of this box, such as IDCANCEL from Escape in a
// Yes/No box.
bool HasButton(const Box& box, int id) {
    return std::any_of(box.buttons.begin(), box.buttons.end(), [id](const Button& b) { return b.id == id; });
}

// The recorded id is what ShowMessageBox returns; the result passed to EndDialog is not read.
void Choose(HWND dialog, Box& box, int id) {
    box.chosen = id;
    EndDialog(dialog, id);
}

// A dialog procedure's return value says only whether a message was handled. The message's own
// result goes into DWLP_MSGRESULT, and TRUE makes the dialog manager use it.
INT_PTR DialogResult(HWND dialog, LRESULT result) {
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, result);
    return TRUE;
}

// Some messages arrive before WM_INITDIALOG has stored the pointer, so box may be null and the
// cases that use it check first. FALSE leaves a message to the default handling.
INT_PTR CALLBACK BoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    Box* box = reinterpret_cast<Box*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: {
            box = reinterpret_cast<Box*>(lParam);
            // Stored before the controls are created, because creating and placing them already
            // sends messages that need the Box.
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            // The layout below follows every DPI change itself.
            if (Api().setDialogDpiChangeBehavior)
                Api().setDialogDpiChangeBehavior(dialog, DDC_DISABLE_ALL, DDC_DISABLE_ALL);
            SetWindowTextW(dialog, box->caption.c_str());
            // Settled before the first paint, which needs the brushes.
            box->SetMode(MessageBoxUsesDarkMode());
            UseDarkTitleBar(dialog, box->dark);

            HINSTANCE instance = GetModuleHandleW(nullptr);
            const DWORD textAlign = (box->style & MB_RIGHT) ? SS_RIGHT : SS_LEFT;
            CreateWindowExW(0, L"STATIC", box->text.c_str(),
                            WS_CHILD | WS_VISIBLE | WS_GROUP | SS_NOPREFIX | SS_EDITCONTROL | textAlign, 0, 0, 0, 0,
                            dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTextId)), instance, nullptr);
            // Creation order is the tab order. WS_GROUP on the first button ends the text's group,
            // so the arrow keys stay among the buttons.
            for (std::size_t i = 0; i < box->buttons.size(); ++i) {
                const Button& b = box->buttons[i];
                const DWORD kind = static_cast<int>(i) == box->defaultIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
                CreateWindowExW(0, L"BUTTON", b.text,
                                WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == 0 ? WS_GROUP : 0) | kind, 0, 0, 0, 0, dialog,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(b.id)), instance, nullptr);
            }
            // Greys the close box where Escape does nothing either, so the user has to pick an
            // answer.
            if (!box->escapeResult) EnableMenuItem(GetSystemMenu(dialog, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);

            HMONITOR monitor = MonitorFromWindow(box->owner, MONITOR_DEFAULTTOPRIMARY);
            Layout(dialog, *box, MonitorDpi(monitor), nullptr);
            if (Api().getDpiForWindow) {
                // Placing the box on its monitor may have changed the DPI it runs at.
                const UINT actual = Api().getDpiForWindow(dialog);
                if (actual && actual != box->dpi) Layout(dialog, *box, actual, nullptr);
            }

            const int defaultId = box->buttons[static_cast<std::size_t>(box->defaultIndex)].id;
            SendMessageW(dialog, DM_SETDEFID, static_cast<WPARAM>(defaultId), 0);
            // Unlike a plain SetFocus, this message also keeps the default-button border in step
            // with the focus.
            SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, defaultId)), TRUE);
            if (box->style & MB_SETFOREGROUND) SetForegroundWindow(dialog);
            // The icon bits name the sound as well; without an icon they are 0, the default sound.
            MessageBeep(box->style & MB_ICONMASK);
            return FALSE;  // the focus is set
        }
        case WM_COMMAND: {
            if (!box) break;
            const int id = LOWORD(wParam);
            // Help records no answer and leaves the box open; the request goes to the owner, and
            // without one nothing happens.
            if (id == IDHELP && HasButton(*box, IDHELP)) {
                HELPINFO help{};
                help.cbSize = sizeof(help);
                help.iContextType = HELPINFO_WINDOW;
                help.iCtrlId = IDHELP;
                help.hItemHandle = dialog;
                help.dwContextId = static_cast<DWORD_PTR>(GetWindowContextHelpId(dialog));
                GetCursorPos(&help.MousePos);
                if (box->owner) SendMessageW(box->owner, WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
                return TRUE;
            }
            if (id == IDCANCEL && !HasButton(*box, IDCANCEL)) {
                // Escape or the close box in a box without Cancel.
                if (box->escapeResult) Choose(dialog, *box, box->escapeResult);
                return TRUE;
            }
            // Other ids are swallowed without closing the box.
            if (HasButton(*box, id)) Choose(dialog, *box, id);
            return TRUE;
        }
        case WM_ERASEBKGND:
            if (!box) break;
            PaintBackground(dialog, *box, reinterpret_cast<HDC>(wParam));
            return DialogResult(dialog, TRUE);
        case WM_PRINTCLIENT:
            if (!box) break;
            PaintBackground(dialog, *box, reinterpret_cast<HDC>(wParam));
            return TRUE;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORDLG:
            if (!box) break;
            SetTextColor(reinterpret_cast<HDC>(wParam), box->palette.text);
            SetBkColor(reinterpret_cast<HDC>(wParam), box->palette.body);
            // The colour messages return their brush directly, not through DWLP_MSGRESULT. The Box
            // keeps ownership, so the brush has to live as long as the dialog uses it.
            return reinterpret_cast<INT_PTR>(box->bodyBrush.get());
        // Colours what lies around a button's rounded corners, hence the footer's brush.
        case WM_CTLCOLORBTN:
            if (!box) break;
            SetBkColor(reinterpret_cast<HDC>(wParam), box->palette.footer);
            return reinterpret_cast<INT_PTR>(box->footerBrush.get());
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            if (box && box->dark && header->code == NM_CUSTOMDRAW)
                return DialogResult(dialog, DrawDarkButton(*box, *reinterpret_cast<NMCUSTOMDRAW*>(lParam)));
            break;
        }
        case WM_SETTINGCHANGE:
            // The user switched the app mode while the box is open.
            if (box && lParam && lstrcmpiW(reinterpret_cast<const wchar_t*>(lParam), L"ImmersiveColorSet") == 0) {
                box->SetMode(MessageBoxUsesDarkMode());
                UseDarkTitleBar(dialog, box->dark);
                // RDW_FRAME includes the title bar, which has just changed its mode too.
                RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
            }
            break;
        case WM_DPICHANGED:
            if (!box) break;
            // Runs the whole layout again, since font, icon and lengths all depend on the DPI.
            Layout(dialog, *box, HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
            return TRUE;
        default: break;
    }
    return FALSE;
}

// Replaces a child window by its top-level ancestor. Without an owner it takes this thread's
// active window, or the visible popup last active on it, so the box opens over a dialog already
// showing; the result may be null.
HWND ResolveOwner(HWND owner) {
    if (owner) {
        if (GetWindowLongPtrW(owner, GWL_STYLE) & WS_CHILD) owner = GetAncestor(owner, GA_ROOT);
        return owner;
    }
    HWND active = GetActiveWindow();
    if (!active) return nullptr;
    HWND popup = GetLastActivePopup(active);
    return popup && IsWindowVisible(popup) ? popup : active;
}

// An empty dialog template: the controls are created and laid out at WM_INITDIALOG.
struct alignas(DWORD) EmptyTemplate {
    // The three zero words after the header stand for no menu, the standard dialog class and no
    // title. The system reads them directly behind it, and a template must start on a DWORD
    // boundary.
    DLGTEMPLATE header;
    WORD menu = 0;
    WORD windowClass = 0;
    WORD title = 0;
};

}  // namespace

bool MessageBoxUsesDarkMode() {
    // Only a value that was read and is 0 means dark; a missing value or a failed read means
    // light.
    DWORD value = 1;
    DWORD size = sizeof(value);
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    // With high contrast on the program's windows keep the system's colours: so does the box.
    return status == ERROR_SUCCESS && value == 0 && !SystemDarkModePlatform().IsHighContrast();
}

// DialogBoxIndirectParamW returns only after the box has closed, so Box and template can live in
// this stack frame.
int ShowMessageBox(HWND owner, std::wstring_view text, std::wstring_view caption, UINT style) {
    EnsureCommonControls();  // version 6 buttons (custom drawn in dark mode) and the scaled icon
    Box box;
    box.text.assign(text);
    box.caption.assign(caption);
    box.style = style;
    box.owner = ResolveOwner(owner);
    box.buttons = ButtonsFor(style);
    // The default-button values step by 0x100: MB_DEFBUTTON2 is 0x100 and gives index 1. An index
    // beyond the last button, such as MB_DEFBUTTON3 with Yes and No, falls back to the first.
    const int defaultIndex = static_cast<int>((style & MB_DEFMASK) >> 8);
    box.defaultIndex = defaultIndex < static_cast<int>(box.buttons.size()) ? defaultIndex : 0;
    box.escapeResult = EscapeResultFor(box.buttons);
    box.iconName = SystemIconFor(style);

    EmptyTemplate dialogTemplate{};
    // Without WS_VISIBLE the dialog appears only after WM_INITDIALOG, when its controls are in
    // place.
    dialogTemplate.header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_NOIDLEMSG |
                                  ((style & MB_SETFOREGROUND) ? DS_SETFOREGROUND : 0);
    dialogTemplate.header.dwExtendedStyle =
        WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | ((style & (MB_TOPMOST | MB_SYSTEMMODAL)) ? WS_EX_TOPMOST : 0);

    // A task-modal box without owner keeps every other window of the thread disabled.
    std::vector<HWND> disabled;
    // Tests the owner the caller gave, not box.owner, which may be an active window that
    // ResolveOwner found.
    if ((style & MB_TASKMODAL) && !owner) {
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND window, LPARAM list) -> BOOL {
                // Collects only windows enabled now, so one that was disabled before the box
                // opened is not enabled after it.
                if (IsWindowEnabled(window) && IsWindowVisible(window)) {
                    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&disabled));
        for (HWND window : disabled) EnableWindow(window, FALSE);
    }

    // The dialog's own result is not used: a quit message ends the dialog with whatever result the
    // platform chooses, and that is no answer of the user's.
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr), &dialogTemplate.header, box.owner, BoxProc,
                            reinterpret_cast<LPARAM>(&box));
    for (HWND window : disabled) EnableWindow(window, TRUE);
    // 0 means that no button was chosen, as after a quit message or when the dialog could not be
    // created.
    return box.chosen;
}

}  // namespace quenmarl
