// The common first step of the program's dialogs: the program icon as the window's small and large
// icon.
#pragma once

#include <windows.h>

#include <utility>

#include "resource.h"

namespace quenmarl {

// Icon 107 at the small (16 x 16) and large (32 x 32) sizes. The icons are shared: the system
// keeps them for the process, so they are never destroyed.
inline void SetDialogIcons(HWND dialog) {
    const auto resources = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog, GWLP_HINSTANCE));
    for (const auto& [which, size] : {std::pair{ICON_SMALL, 16}, std::pair{ICON_BIG, 32}}) {
        const HANDLE icon = LoadImageW(resources, MAKEINTRESOURCEW(IDI_QUENMARL), IMAGE_ICON, size, size, LR_SHARED);
        SendMessageW(dialog, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
    }
}

}  // namespace quenmarl
