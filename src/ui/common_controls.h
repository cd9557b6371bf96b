// The common controls (comctl32), loaded by the first window that needs them rather than at start:
// the tray itself shows none, and having them in the process costs the idle tray about 1.8 MB.
#pragma once

#include <windows.h>
#include <commctrl.h>

namespace quenmarl {

// The library and the entry points the windows call directly. Members are null when the library
// could not be loaded (a window that needs the controls then fails to be created).
struct CommonControls {
    HMODULE module = nullptr;
    decltype(&::SetWindowSubclass) setWindowSubclass = nullptr;
    decltype(&::DefSubclassProc) defSubclassProc = nullptr;
    decltype(&::RemoveWindowSubclass) removeWindowSubclass = nullptr;
};

// Loads the common controls once per process (version 6, which the manifest selects) and registers
// the window classes the program's windows use. Call before creating any window or dialog that
// contains a common control or draws its buttons through them; safe from any thread.
const CommonControls& EnsureCommonControls();

}  // namespace quenmarl
