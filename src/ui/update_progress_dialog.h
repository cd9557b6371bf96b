// The "Checking for updates..." dialog (template 134): modeless, without owner, on the main thread,
// shown while an update check the user asked for runs.
#pragma once

#include <windows.h>

namespace quenmarl {

// Creates and shows the dialog and stores its handle in `*slot`, which the dialog clears when it
// is destroyed (by its Cancel button or by DestroyWindow). Cancel closes only the dialog, never
// the check. Null when it cannot be created.
HWND OpenUpdateProgressDialog(HINSTANCE resources, HWND* slot);

}  // namespace quenmarl
