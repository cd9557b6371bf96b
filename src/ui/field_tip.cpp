/*
 * Shows why a value was refused, first through the edit control's own balloon and, when that is
 * not shown, through a tracked tooltip kept for each top-level window. A property on that window
 * holds the tooltip's handle, so later calls find the same one, and a subclass takes the property
 * away when the tooltip is destroyed. The tooltip has a single tool, named by the top-level window
 * and id 1 in each message. A timer on the tooltip hides it after ten seconds.
 */
#include "ui/field_tip.h"

#include <commctrl.h>

#include "ui/common_controls.h"

namespace quenmarl {
namespace {

constexpr wchar_t kTipProperty[] = L"QuenmarlFieldTip";
constexpr UINT_PTR kHideTimer = 1;
constexpr UINT kTipShownMs = 10000;
constexpr int kTipWidth = 320;

// Runs as the timer's callback and is also called directly by HideFieldTip. It stops the timer
// itself, because a timer goes on firing until it is killed.
void CALLBACK HideAfterWhile(HWND tip, UINT, UINT_PTR timer, DWORD) {
    KillTimer(tip, timer);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = GetWindow(tip, GW_OWNER);
    tool.uId = 1;
    SendMessageW(tip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
}

// The tooltip takes its handle off its owner when it goes (owned windows go before their owner).
LRESULT CALLBACK ForgetOnDestroy(HWND tip, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR owner) {
    const CommonControls& controls = EnsureCommonControls();
    if (message == WM_NCDESTROY) {
        RemovePropW(reinterpret_cast<HWND>(owner), kTipProperty);
        controls.removeWindowSubclass(tip, ForgetOnDestroy, 0);
    }
    return controls.defSubclassProc(tip, message, wParam, lParam);
}

// The top-level window's balloon tooltip, made at its first use. It is owned by that window and
// goes with it.
HWND TipOf(HWND root, bool create) {
    // A handle whose window is gone counts as no tooltip.
    if (const auto tip = static_cast<HWND>(GetPropW(root, kTipProperty)); tip && IsWindow(tip)) return tip;
    if (!create) return nullptr;
    const HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                     WS_POPUP | TTS_BALLOON | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                     CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, root, nullptr,
                                     reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(root, GWLP_HINSTANCE)), nullptr);
    if (!tip) return nullptr;
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_TRACK | TTF_ABSOLUTE;
    tool.hwnd = root;
    tool.uId = 1;
    tool.lpszText = const_cast<wchar_t*>(L"");
    SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    // Setting a width also lets the text break into several lines.
    SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, kTipWidth);
    SetPropW(root, kTipProperty, tip);
    EnsureCommonControls().setWindowSubclass(tip, ForgetOnDestroy, 0, reinterpret_cast<DWORD_PTR>(root));
    return tip;
}

}  // namespace

void ShowFieldTip(HWND edit, const FieldProblem& problem) {
    EDITBALLOONTIP balloon{};
    balloon.cbStruct = sizeof balloon;
    balloon.pszTitle = problem.title.c_str();
    balloon.pszText = problem.text.c_str();
    balloon.ttiIcon = TTI_ERROR;
    if (SendMessageW(edit, EM_SHOWBALLOONTIP, 0, reinterpret_cast<LPARAM>(&balloon))) return;
    RECT rect{};
    GetWindowRect(edit, &rect);
    ShowFieldTipAt(edit, rect, problem);
}

void ShowFieldTipAt(HWND owner, const RECT& screenRect, const FieldProblem& problem) {
    const HWND root = GetAncestor(owner, GA_ROOT);
    const HWND tip = root ? TipOf(root, true) : nullptr;
    if (!tip) return;
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = root;
    tool.uId = 1;
    tool.lpszText = const_cast<wchar_t*>(problem.text.c_str());
    // A tip still shown for another field is hidden before its text, title and place change.
    SendMessageW(tip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
    SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    SendMessageW(tip, TTM_SETTITLEW, TTI_ERROR, reinterpret_cast<LPARAM>(problem.title.c_str()));
    // The balloon's stem points at the middle of the field's lower edge.
    const int x = screenRect.left + (screenRect.right - screenRect.left) / 2;
    // A field from x 100 to 300 with its lower edge at 240 puts the stem at (200, 240).
    SendMessageW(tip, TTM_TRACKPOSITION, 0, MAKELPARAM(x, screenRect.bottom));
    SendMessageW(tip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
    // The same timer id replaces a timer still running, so each tip gets its full time.
    SetTimer(tip, kHideTimer, kTipShownMs, HideAfterWhile);
}

void HideFieldTip(HWND window) {
    const HWND root = GetAncestor(window, GA_ROOT);
    // Passing false keeps a request to hide from making a tooltip.
    if (const HWND tip = root ? TipOf(root, false) : nullptr) HideAfterWhile(tip, WM_TIMER, kHideTimer, 0);
}

}  // namespace quenmarl
