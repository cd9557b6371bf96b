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

// The list view's subclass (header text colour, hidden focus rectangles, "ItemsView"), and while
// dark the list's three colours.
void ApplyListViewTheme(HWND list);
void ApplyListColours(HWND list);  // the dark or the standard colours, as the mode is now

// The main window's menu bar, drawn dark while dark mode is on.
void InstallMenuBarPainter(HWND window);

// The tab control's body filled with the dark background; in dark mode the tabs become owner-drawn
// (their parent draws them with DrawDarkTab), in light mode standard again.
void ApplyTabTheme(HWND tabs);
void DrawDarkTab(const DRAWITEMSTRUCT& item);

// Hides `grip` in dark mode (the platform draws it light), shows it in light mode.
void ApplySizeGripTheme(HWND grip);

}  // namespace quenmarl
