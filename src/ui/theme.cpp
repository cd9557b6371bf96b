/*
 * Draws dialogs, lists, tabs and the menu bar in dark colours by subclassing their windows.
 * EnsureDarkMode decides once whether the platform supports this, and the Apply recipes do nothing
 * when it does not. The recipes attach subclass procedures, which answer colour requests, paint,
 * and free their data when the window goes. When a subclassed dialog hears that the app mode
 * changed, it stores the new mode in the shared `enabled` flag before it themes its children and
 * sends itself WM_THEMECHANGED. The other procedures read that flag at each message, so they need
 * no second installation.
 */
#include "ui/theme.h"

#include <commctrl.h>
#include <uxtheme.h>
#include <vssym32.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "common/system_library_win.h"
#include "common/unique_handle_win.h"
#include "ui/common_controls.h"
#include "ui/theme_platform.h"

namespace quenmarl {

namespace {

// Set once per platform in use; `enabled` then follows the app mode.
struct Theming {
    // Held while the platform is chosen or replaced. Readers do not take it: they rely on
    // `decided` and on the atomic `enabled`.
    std::mutex lock;
    DarkModePlatform* platform = nullptr;
    std::atomic<bool> decided{false};  // state and platform are final once set
    DarkModeState state;  // supported and build fixed once decided
    std::atomic<bool> enabled{false};
};

Theming& Global() {
    static Theming theming;
    return theming;
}

// Dereferences without a check, so it may be used only after EnsureDarkMode has set the pointer.
// Asking DarkModeSupported first is enough.
DarkModePlatform& Platform() { return *Global().platform; }

// The `enabled` inside the stored state dates from the decision and goes stale when the app mode
// changes. The copy returned here carries the live flag instead.
DarkModeState State() {
    Theming& t = Global();
    DarkModeState state = t.state;
    state.enabled = t.enabled.load();
    return state;
}

// The theme library's calls, taken at run time: a static import would load it with the tray at
// start. Only the dark path uses them, after dark mode was found supported; members are null when
// the library is missing. The subclass calls come with the common controls.
struct ThemeApi {
    decltype(&::SetWindowTheme) setWindowTheme = nullptr;
    decltype(&::OpenThemeData) openThemeData = nullptr;
    decltype(&::CloseThemeData) closeThemeData = nullptr;
    decltype(&::GetThemeColor) getThemeColor = nullptr;
    decltype(&::DrawThemeBackground) drawThemeBackground = nullptr;
    decltype(&::DrawThemeText) drawThemeText = nullptr;
    decltype(&::IsThemeActive) isThemeActive = nullptr;
    bool complete = false;
};

// Filled once, at the first call, and kept for the life of the process. EnsureDarkMode withdraws
// support when `complete` is false, which is why the rest of the code calls these members without
// testing them for null.
const ThemeApi& Api() {
    static const ThemeApi api = [] {
        ThemeApi a;
        const auto take = [](auto& target, const wchar_t* library, const char* name) {
            target = SystemFunction<std::remove_reference_t<decltype(target)>>(library, name);
            return target != nullptr;
        };
        // A single `&` evaluates each operand, so one missing function does not stop the later
        // ones from being looked up. `&&` would leave the members after the first failure null.
        a.complete = take(a.setWindowTheme, L"uxtheme.dll", "SetWindowTheme") &
                     take(a.openThemeData, L"uxtheme.dll", "OpenThemeData") &
                     take(a.closeThemeData, L"uxtheme.dll", "CloseThemeData") &
                     take(a.getThemeColor, L"uxtheme.dll", "GetThemeColor") &
                     take(a.drawThemeBackground, L"uxtheme.dll", "DrawThemeBackground") &
                     take(a.drawThemeText, L"uxtheme.dll", "DrawThemeText") &
                     take(a.isThemeActive, L"uxtheme.dll", "IsThemeActive") &
                     (EnsureCommonControls().setWindowSubclass != nullptr);
        return a;
    }();
    return api;
}

// ---- Subclass data ---------------------------------------------------------------------------

constexpr UINT_PTR kDialogSubclass = 1;
// The system tells subclasses apart by procedure and id together, so the same number under
// different procedures does not collide.
constexpr UINT_PTR kListSubclass = 1;
constexpr UINT_PTR kMenuBarSubclass = 2;
constexpr UINT_PTR kTabSubclass = 1;
constexpr wchar_t kDialogMark[] = L"QuenmarlDarkDialog";
constexpr wchar_t kListMark[] = L"QuenmarlDarkList";
constexpr wchar_t kMenuBarMark[] = L"QuenmarlDarkMenuBar";

struct DarkDialogData {
    COLORREF textColor = kDarkText;
    COLORREF backgroundColor = kDarkBackground;
    std::vector<int> controlIds;
    // The dialog goes on painting with this brush after the colour request has returned, so it has
    // to live as long as the subclass and not just for one message.
    UniqueBrush brush;  // made at the first colour request
};

struct DarkListViewData {
    // CLR_INVALID means no header colour has been read yet; HeaderCustomDraw then leaves the text
    // colour alone.
    COLORREF headerTextColor = CLR_INVALID;
};

struct ThemeTraits {
    using Type = HTHEME;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { Api().closeThemeData(h); }
};
using UniqueTheme = UniqueHandle<ThemeTraits>;

struct MenuBarData {
    UniqueTheme menuTheme;  // opened at the first paint, closed at a theme change
};

// Installs `proc` with a new datum unless it is in place already, so that a recipe run twice keeps
// one. The window property `mark` names the datum while the subclass lives.
template <typename Data>
Data* Subclass(HWND window, SUBCLASSPROC proc, UINT_PTR id, const wchar_t* mark) {
    // Finding the property means the subclass is in place. The caller gets the same datum back and
    // can refresh it, as ApplyDialogTheme does with its control ids.
    if (auto* existing = static_cast<Data*>(GetPropW(window, mark))) return existing;
    auto data = std::make_unique<Data>();
    // The property goes first because it is easy to take back: if the subclass then fails, the
    // mark is removed and the unique_ptr frees the datum, so no mark is left pointing at freed
    // memory.
    if (!SetPropW(window, mark, data.get())) return nullptr;
    if (!EnsureCommonControls().setWindowSubclass(window, proc, id, reinterpret_cast<DWORD_PTR>(data.get()))) {
        RemovePropW(window, mark);
        return nullptr;
    }
    // From here the window owns the datum, and the procedure frees it through Unsubclass when the
    // window is destroyed.
    return data.release();
}

// Called from inside the subclass procedure itself. Once it returns, `data` is gone, so the
// procedure may only pass the message on with defSubclassProc.
template <typename Data>
void Unsubclass(HWND window, SUBCLASSPROC proc, UINT_PTR id, const wchar_t* mark, Data* data) {
    EnsureCommonControls().removeWindowSubclass(window, proc, id);
    RemovePropW(window, mark);
    delete data;
}

// Holds up to 31 characters; a longer class name comes back cut. A failed query gives an empty
// string.
std::wstring ClassName(HWND window) {
    wchar_t name[32] = L"";
    const int length = GetClassNameW(window, name, 32);
    return std::wstring(name, length > 0 ? static_cast<std::size_t>(length) : 0);
}

DWORD Style(HWND window) { return static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)); }

void SetControlTheme(HWND control, ControlTheme theme) {
    switch (theme) {
    case ControlTheme::kExplorer: Api().setWindowTheme(control, L"Explorer", nullptr); break;
    case ControlTheme::kClassic: Api().setWindowTheme(control, L"", L""); break;
    case ControlTheme::kUnchanged: break;
    }
}

// The standard theme again, after a dark spell: for the classes ThemeChildControl changes.
void RestoreChildControl(HWND child) {
    // The reverse of ThemeChildControl. It asks the same ChildControlTheme question, so only
    // controls which that answer would change have their theme reset; the null names drop the
    // override set earlier.
    Platform().AllowDarkModeForWindow(child, false);
    if (ChildControlTheme(ClassName(child), Style(child), IsWindowEnabled(child), Global().state.build) !=
        ControlTheme::kUnchanged) {
        Api().setWindowTheme(child, nullptr, nullptr);
    }
}

// The system's callback carries one LPARAM and no closure, so the step travels as a plain function
// pointer and is cast back inside. Returning TRUE keeps the enumeration going. Children of
// children are visited too.
void ForEachChild(HWND parent, void (*step)(HWND)) {
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM action) -> BOOL {
            reinterpret_cast<void (*)(HWND)>(action)(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(step));
}

// Chooses the step from the current flag, so a mode change must be stored in `enabled` before this
// runs.
void ThemeChildren(HWND dialog) { ForEachChild(dialog, DarkModeEnabled() ? ThemeChildControl : RestoreChildControl); }

void OnDialogThemeChanged(HWND dialog, const DarkDialogData& data) {
    const bool dark = DarkModeEnabled();
    Platform().AllowDarkModeForWindow(dialog, dark);
    RefreshTitleBarTheme(dialog);
    for (const int id : data.controlIds) {
        const HWND control = GetDlgItem(dialog, id);
        // An id that this dialog does not contain is skipped, not treated as an error.
        if (!control) continue;
        Platform().AllowDarkModeForWindow(control, dark);
        const ControlTheme theme = ListedControlTheme(ClassName(control), Style(control));
        // In light mode the control keeps its standard theme: classic drawing only serves the dark
        // colours.
        if (dark || theme == ControlTheme::kExplorer) {
            SetControlTheme(control, theme);
        } else {
            Api().setWindowTheme(control, nullptr, nullptr);
        }
        // Lets the control take up the theme just set. For a list under ListThemeProc it also
        // reads the header's text colour again.
        SendMessageW(control, WM_THEMECHANGED, 0, 0);
    }
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

LRESULT CALLBACK DialogThemeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                 DWORD_PTR reference) {
    auto* data = reinterpret_cast<DarkDialogData*>(reference);
    switch (message) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
        // In light mode the request goes on to the dialog's own handling, which gives the standard
        // colours.
        if (!DarkModeEnabled()) break;
        if (!data->brush) data->brush.reset(CreateSolidBrush(data->backgroundColor));
        // Without a brush the standard colours are used, rather than light text being set on a
        // background that was never painted.
        if (!data->brush) break;
        const HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, data->textColor);
        SetBkColor(dc, data->backgroundColor);
        // The caller paints with this brush but does not own it; it stays in the datum until
        // WM_DESTROY.
        return reinterpret_cast<LRESULT>(data->brush.get());
    }
    case WM_THEMECHANGED:
        OnDialogThemeChanged(dialog, *data);
        break;
    case WM_SETTINGCHANGE:
        if (IsAppModeSetting(reinterpret_cast<const wchar_t*>(lParam))) {
            // Order matters here: the library refreshes its view first, then the mode is read and
            // stored, and only then do the children and the title bar choose their look from the
            // stored flag.
            Platform().RefreshColourPolicy();
            Platform().RefreshHighContrast();
            // The app mode may have changed: every open dialog reads it again at this broadcast.
            Global().enabled = ReadDarkModeEnabled(Platform());
            ThemeChildren(dialog);
            // Runs OnDialogThemeChanged through this same procedure, which brings the title bar
            // and the listed controls up to date and redraws the dialog.
            SendMessageW(dialog, WM_THEMECHANGED, 0, 0);
        } else {
            Platform().RefreshHighContrast();
        }
        break;
    case WM_DESTROY:
        Unsubclass(dialog, DialogThemeProc, id, kDialogMark, data);
        break;
    default:
        break;
    }
    return EnsureCommonControls().defSubclassProc(dialog, message, wParam, lParam);
}

// Custom drawing comes in two steps. At the prepaint stage the reply asks for a notification per
// item; at each item the text colour is set and the header draws the rest itself.
LRESULT HeaderCustomDraw(NMCUSTOMDRAW& draw, const DarkListViewData& data) {
    if (draw.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    // The stored flag follows a mode change only once a subclassed dialog has handled the
    // broadcast. When it still says light, the mode is read afresh, so a header painted before
    // that gets the right colour.
    const bool dark = DarkModeEnabled() || (DarkModeSupported() && ReadDarkModeEnabled(Platform()));
    if (dark && Api().isThemeActive() && data.headerTextColor != CLR_INVALID) SetTextColor(draw.hdc, data.headerTextColor);
    return CDRF_DODEFAULT;
}

LRESULT CALLBACK ListThemeProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                               DWORD_PTR reference) {
    auto* data = reinterpret_cast<DarkListViewData*>(reference);
    switch (message) {
    case WM_THEMECHANGED: {
        if (!DarkModeSupported()) break;
        const HWND header = ListView_GetHeader(list);
        const bool dark = DarkModeEnabled();
        Platform().AllowDarkModeForWindow(list, dark);
        if (header) Platform().AllowDarkModeForWindow(header, dark);
        // The list's own text colour stands in when there is no header or its theme cannot be
        // opened.
        COLORREF text = ListView_GetTextColor(list);
        // The theme handle lives for this block only and is closed at its end, since just the
        // colour is kept.
        if (const UniqueTheme theme{header ? Api().openThemeData(header, L"Header") : nullptr}) {
            Api().getThemeColor(theme.get(), HP_HEADERITEM, 0, TMT_TEXTCOLOR, &text);
        }
        data->headerTextColor = text;
        if (header) SendMessageW(header, WM_THEMECHANGED, wParam, lParam);
        RedrawWindow(list, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
        break;
    }
    case WM_NOTIFY: {
        auto& header = *reinterpret_cast<NMHDR*>(lParam);
        // The header is a child of the list, so its notifications arrive here. Those from other
        // windows, or of other kinds, go on to the list view.
        if (header.code != NM_CUSTOMDRAW || header.hwndFrom != ListView_GetHeader(list)) break;
        auto& draw = *reinterpret_cast<NMCUSTOMDRAW*>(lParam);
        // The later drawing stages go to the list view unchanged, because HeaderCustomDraw treats
        // whatever is not the prepaint stage as an item about to be drawn.
        if (draw.dwDrawStage != CDDS_PREPAINT && draw.dwDrawStage != CDDS_ITEMPREPAINT) break;
        return HeaderCustomDraw(draw, *data);
    }
    case WM_DESTROY:
        Unsubclass(list, ListThemeProc, id, kListMark, data);
        break;
    default:
        break;
    }
    return EnsureCommonControls().defSubclassProc(list, message, wParam, lParam);
}

// ---- The menu bar ----------------------------------------------------------------------------


void FillWithColour(HDC dc, const RECT& area, COLORREF colour) {
    const UniqueBrush brush(CreateSolidBrush(colour));
    FillRect(dc, &area, brush.get());
}

// Returns null when no theme can be opened, and the next paint tries again. The handle belongs to
// `data`: callers must not close it.
HTHEME MenuTheme(HWND window, MenuBarData& data) {
    if (!data.menuTheme) data.menuTheme.reset(Api().openThemeData(window, L"Menu"));
    return data.menuTheme.get();
}

void PaintMenuBar(HWND window, const MenuBarPaint& paint, MenuBarData& data) {
    MENUBARINFO bar{};
    bar.cbSize = sizeof(bar);
    RECT frame{};
    if (!GetMenuBarInfo(window, OBJID_MENU, 0, &bar) || !GetWindowRect(window, &frame)) return;
    RECT area = bar.rcBar;
    // The bar's rectangle is in screen coordinates, while the drawing context starts at the
    // window's corner. With the window at (100, 200) and the bar's top left at (108, 231), the
    // area starts at (8, 31), and the next line raises its top to 30.
    OffsetRect(&area, -frame.left, -frame.top);
    area.top -= 1;
    if (const HTHEME theme = MenuTheme(window, data)) {
        Api().drawThemeBackground(theme, paint.dc, MENU_POPUPITEM, MPI_NORMAL, &area, nullptr);
    } else {
        FillWithColour(paint.dc, area, kDarkBackground);
    }
}

void PaintMenuBarItem(HWND window, MenuBarItemPaint& paint, MenuBarData& data) {
    // Starts empty, so an item whose text cannot be fetched still gets its background, with no
    // text on it.
    wchar_t text[256] = L"";
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 255;
    // TRUE makes the second argument a position in the bar and not a command id, which an item
    // that opens a submenu need not have.
    GetMenuItemInfoW(paint.bar.menu, static_cast<UINT>(paint.position), TRUE, &info);
    const int state = MenuBarItemState(paint.item.itemState);
    DWORD format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    // Keeps the mnemonic's underline away while the system hides it: "&File" is drawn as plain
    // "File".
    if (paint.item.itemState & ODS_NOACCEL) format |= DT_HIDEPREFIX;
    RECT& area = paint.item.rcItem;
    if (const HTHEME theme = MenuTheme(window, data)) {
        Api().drawThemeBackground(theme, paint.bar.dc, MENU_POPUPITEM, state, &area, nullptr);
        Api().drawThemeText(theme, paint.bar.dc, MENU_POPUPITEM, state, text, -1, format, 0, &area);
        return;
    }
    // Without visual styles: the palette, a lighter face under the hot item, grey when disabled.
    FillWithColour(paint.bar.dc, area, state == MPI_HOT ? 0x404040 : kDarkBackground);
    // The text must not paint its own background box over the face just filled.
    SetBkMode(paint.bar.dc, TRANSPARENT);
    SetTextColor(paint.bar.dc, state == MPI_DISABLED ? 0x808080 : kDarkText);
    DrawTextW(paint.bar.dc, text, -1, &area, format);
}

LRESULT CALLBACK MenuBarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                             DWORD_PTR reference) {
    auto* data = reinterpret_cast<MenuBarData*>(reference);
    switch (message) {
    case kDrawMenuBarMessage:
    case kDrawMenuBarItemMessage:
        // Both the stored flag and a fresh reading must say dark. Right after a switch to light
        // the flag may lag behind, and the standard painting then takes over at once.
        if (!DarkModeEnabled() || !ReadDarkModeEnabled(Platform())) break;
        if (message == kDrawMenuBarMessage) {
            PaintMenuBar(window, *reinterpret_cast<const MenuBarPaint*>(lParam), *data);
        } else {
            PaintMenuBarItem(window, *reinterpret_cast<MenuBarItemPaint*>(lParam), *data);
        }
        // Not passed on: the default handling would paint the standard bar over this one.
        return 0;
    case WM_THEMECHANGED:
        // An open handle still describes the old theme. The next paint opens a new one through
        // MenuTheme.
        data->menuTheme.reset();
        break;
    // The menu bar belongs to the window's non-client area, so its datum is kept until that area
    // is destroyed, later than for dialogs and lists.
    case WM_NCDESTROY:
        Unsubclass(window, MenuBarProc, id, kMenuBarMark, data);
        break;
    default:
        break;
    }
    return EnsureCommonControls().defSubclassProc(window, message, wParam, lParam);
}

// Keeps no data of its own: the reference is unused, and removing the subclass is all the clean-up
// needed.
LRESULT CALLBACK TabProc(HWND tabs, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR) {
    switch (message) {
    case WM_ERASEBKGND: {
        if (!DarkModeEnabled()) break;
        RECT client{};
        GetClientRect(tabs, &client);
        FillWithColour(reinterpret_cast<HDC>(wParam), client, kDarkBackground);
        // A nonzero result tells the system that the background is already erased.
        return 1;
    }
    case WM_NCDESTROY:
        EnsureCommonControls().removeWindowSubclass(tabs, TabProc, id);
        break;
    default:
        break;
    }
    return EnsureCommonControls().defSubclassProc(tabs, message, wParam, lParam);
}


}  // namespace

// ---- State -----------------------------------------------------------------------------------

void EnsureDarkMode() {
    Theming& t = Global();
    // Pairs with the release store at the end: a thread that sees `decided` true also sees the
    // finished state and platform, without taking the lock.
    if (t.decided.load(std::memory_order_acquire)) return;
    const std::lock_guard guard(t.lock);
    // Another thread may have decided while this one waited for the lock.
    if (t.decided.load()) return;
    if (!t.platform) t.platform = &SystemDarkModePlatform();
    // Runs under a mutex that is not recursive, so a platform must not ask DarkModeSupported or
    // DarkModeEnabled from within this call.
    t.state = InitDarkMode(*t.platform);
    if (t.state.supported && !Api().complete) t.state = {};  // the standard calls are missing
    t.enabled = t.state.enabled;
    t.decided.store(true, std::memory_order_release);
}

bool DarkModeSupported() {
    EnsureDarkMode();
    return Global().state.supported;
}

bool DarkModeEnabled() { return DarkModeSupported() && Global().enabled.load(); }

// Clears the decision only; the next query makes it again over the new platform. The functions
// held by Api() and the subclasses already installed stay as they are.
void UseDarkModePlatform(DarkModePlatform* platform) {
    Theming& t = Global();
    const std::lock_guard guard(t.lock);
    t.platform = platform ? platform : &SystemDarkModePlatform();
    t.decided = false;
    t.state = {};
    t.enabled = false;
}

// ---- Recipes ---------------------------------------------------------------------------------

void RefreshTitleBarTheme(HWND window) {
    // Hands the work to the overload that takes a platform and a state. State() supplies the live
    // mode, so the title bar follows a change made after the decision.
    if (DarkModeSupported()) quenmarl::RefreshTitleBarTheme(Platform(), State(), window);
}

void ApplyDialogTheme(HWND dialog, std::span<const int> controlIds) {
    if (!DarkModeSupported()) return;
    Platform().AllowDarkModeForWindow(dialog, DarkModeEnabled());
    RefreshTitleBarTheme(dialog);
    DarkDialogData* data = Subclass<DarkDialogData>(dialog, DialogThemeProc, kDialogSubclass, kDialogMark);
    if (!data) return;
    // Copied, so the caller's span need not outlive the call, and done before the message below,
    // whose handler walks this list. A repeated call replaces the old ids.
    data->controlIds.assign(controlIds.begin(), controlIds.end());
    SendMessageW(dialog, WM_THEMECHANGED, 0, 0);
    if (DarkModeEnabled()) ForEachChild(dialog, ThemeChildControl);
}

void ThemeChildControl(HWND child) {
    if (!DarkModeSupported()) return;
    Platform().AllowDarkModeForWindow(child, DarkModeEnabled());
    // The answer depends on whether the control is enabled at this moment, as well as on its
    // class, style and the system build.
    SetControlTheme(child, ChildControlTheme(ClassName(child), Style(child), IsWindowEnabled(child), Global().state.build));
}

void ApplyListViewTheme(HWND list) {
    if (!DarkModeSupported()) return;
    const HWND header = ListView_GetHeader(list);
    // The subclass has to be there before the themes are set: SetWindowTheme sends
    // WM_THEMECHANGED, and ListThemeProc reads the header's colour at that message. The header is
    // themed before the list so that the colour read is the new one.
    if (!Subclass<DarkListViewData>(list, ListThemeProc, kListSubclass, kListMark)) return;
    SendMessageW(list, WM_CHANGEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS), 0);
    if (header) Api().setWindowTheme(header, L"ItemsView", nullptr);
    Api().setWindowTheme(list, L"ItemsView", nullptr);
}

// Applies the mode of this moment and remembers nothing. ListThemeProc does not call it, so it has
// to be run again after the mode changes.
void ApplyListColours(HWND list) {
    if (!DarkModeSupported()) return;
    const bool dark = DarkModeEnabled();
    const COLORREF background = dark ? kDarkBackground : GetSysColor(COLOR_WINDOW);
    ListView_SetBkColor(list, background);
    ListView_SetTextBkColor(list, background);
    ListView_SetTextColor(list, dark ? kDarkText : GetSysColor(COLOR_WINDOWTEXT));
}

void InstallMenuBarPainter(HWND window) {
    // Installed in light mode too, since MenuBarProc checks the mode at each paint and a later
    // switch to dark then needs nothing more.
    if (DarkModeSupported()) Subclass<MenuBarData>(window, MenuBarProc, kMenuBarSubclass, kMenuBarMark);
}

void ApplyTabTheme(HWND tabs) {
    if (!DarkModeSupported()) return;
    const bool dark = DarkModeEnabled();
    Platform().AllowDarkModeForWindow(tabs, dark);
    const LONG_PTR style = GetWindowLongPtrW(tabs, GWL_STYLE);
    // Only the owner-draw bit changes; the other style bits are written back as they were read.
    SetWindowLongPtrW(tabs, GWL_STYLE, dark ? style | TCS_OWNERDRAWFIXED : style & ~LONG_PTR{TCS_OWNERDRAWFIXED});
    EnsureCommonControls().setWindowSubclass(tabs, TabProc, kTabSubclass, 0);  // installed again, it stays one
    // TRUE asks for the background to be erased as well, which is what brings TabProc to fill the
    // body.
    InvalidateRect(tabs, nullptr, TRUE);
}

void DrawDarkTab(const DRAWITEMSTRUCT& item) {
    // A copy, because DrawTextW takes a rectangle it may change and the item is const.
    RECT area = item.rcItem;
    FillWithColour(item.hDC, area, kDarkBackground);
    wchar_t text[128] = L"";
    TCITEMW tab{};
    tab.mask = TCIF_TEXT;
    tab.pszText = text;
    tab.cchTextMax = 128;
    TabCtrl_GetItem(item.hwndItem, static_cast<int>(item.itemID), &tab);
    SetTextColor(item.hDC, kDarkText);
    SetBkColor(item.hDC, kDarkBackground);
    DrawTextW(item.hDC, text, -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void ApplySizeGripTheme(HWND grip) {
    // A null grip is allowed and ignored.
    if (DarkModeSupported() && grip) ShowWindow(grip, DarkModeEnabled() ? SW_HIDE : SW_SHOW);
}

}  // namespace quenmarl
