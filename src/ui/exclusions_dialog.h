// The exclusions dialog (136): the global exclusion list, one pattern per line. Modal, owned by
// the main window and run on its thread.
#pragma once

#include <windows.h>

namespace quenmarl {

class Application;

// Runs the dialog; IDOK when the list was replaced and saved, IDCANCEL otherwise.
INT_PTR ShowExclusionsDialog(HWND owner, Application& app);

}  // namespace quenmarl
