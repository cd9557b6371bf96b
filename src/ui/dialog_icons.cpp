#include "ui/dialog_icons.h"

#include "resource.h"

namespace quenmarl {
namespace {

HICON LoadProgramIcon(HINSTANCE resources, int size) {
    return static_cast<HICON>(LoadImageW(resources, MAKEINTRESOURCEW(IDI_QUENMARL), IMAGE_ICON, size, size, 0));
}

}  // namespace

void SetDialogIcons(HWND dialog) {
    const auto resources = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog, GWLP_HINSTANCE));
    // Loaded once and never destroyed, like the process's other shared objects: every dialog shows
    // the same two, and windows on other threads may still draw them while the process ends.
    static const HICON small = LoadProgramIcon(resources, 16);
    static const HICON large = LoadProgramIcon(resources, 32);
    SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large));
}

}  // namespace quenmarl
