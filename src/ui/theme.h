// The program's windows in the system's dark or light app mode. Every dialog runs ApplyDialogTheme
// in its initialisation; where the platform has no dark mode (older builds, Wine) nothing is
// changed and the windows keep their standard appearance.
#pragma once

#include <windows.h>

#include <span>

#include "common/dark_mode.h"

namespace quenmarl {

// Decides dark mode once, at the first themed window: the tray itself draws no window and pays
// nothing for it. Safe to call from any thread and more than once.
void EnsureDarkMode();

bool DarkModeSupported();
bool DarkModeEnabled();  // follows the app mode while the program runs

// Tests: puts `platform` in place of the system's entry points and decides dark mode again over
// it; null goes back to the system's. The platform must outlive its use.
void UseDarkModePlatform(DarkModePlatform* platform);

void RefreshTitleBarTheme(HWND window);

// The recipe of every dialog: title bar, the dialog subclass with its control table, and the
// child controls.
void ApplyDialogTheme(HWND dialog, std::span<const int> controlIds);

void ThemeChildControl(HWND child);

// The list view's subclass (header text colour, hidden focus rectangles, "ItemsView").
void ApplyListViewTheme(HWND list);
// The list's background, text background and text colour: dark or standard, as the mode is now.
void ApplyListColours(HWND list);

// The main window's menu bar, drawn dark while dark mode is on.
void InstallMenuBarPainter(HWND window);

// The platform's messages for drawing a window's menu bar, with what their lParam points at.
constexpr UINT kDrawMenuBarMessage = 0x91;
constexpr UINT kDrawMenuBarItemMessage = 0x92;
struct MenuBarPaint {
    HMENU menu;
    HDC dc;
    DWORD flags;
};
struct MenuBarItemPaint {
    DRAWITEMSTRUCT item;
    MenuBarPaint bar;
    int position;  // further fields, the item's metrics, are not read
};

// The tab control's body filled with the dark background; in dark mode the tabs become owner-drawn
// (their parent draws them with DrawDarkTab), in light mode standard again.
void ApplyTabTheme(HWND tabs);
void DrawDarkTab(const DRAWITEMSTRUCT& item);

// Hides `grip` in dark mode (the platform draws it light), shows it in light mode.
void ApplySizeGripTheme(HWND grip);

}  // namespace quenmarl
