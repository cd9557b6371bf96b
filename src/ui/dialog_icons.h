// The program icon on a dialog's title bar and in the task switcher.
#pragma once

#include <windows.h>

namespace quenmarl {

// Gives the dialog icon 107 at 16 x 16 (small) and 32 x 32 (large) pixels, from the module that
// holds the dialog's template.
void SetDialogIcons(HWND dialog);

}  // namespace quenmarl
