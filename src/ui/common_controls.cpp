#include "ui/common_controls.h"

#include <cstdint>

#include "common/system_library_win.h"
#include "common/trace.h"

namespace quenmarl {
namespace {

CommonControls Load() {
    CommonControls controls;
    // The manifest's side-by-side redirection comes before any search, so this is version 6 from
    // the side-by-side store; without it the system folder's copy, never the program's folder.
    controls.module = LoadSystemLibrary(L"comctl32.dll");
    if (!controls.module) {
        DebugTrace(L"EnsureCommonControls - comctl32 not loaded: %u", static_cast<std::uint32_t>(GetLastError()));
        return controls;
    }
    controls.setWindowSubclass = ModuleFunction<decltype(controls.setWindowSubclass)>(controls.module, "SetWindowSubclass");
    controls.defSubclassProc = ModuleFunction<decltype(controls.defSubclassProc)>(controls.module, "DefSubclassProc");
    controls.removeWindowSubclass =
        ModuleFunction<decltype(controls.removeWindowSubclass)>(controls.module, "RemoveWindowSubclass");
    const auto initCommonControlsEx =
        ModuleFunction<decltype(&::InitCommonControlsEx)>(controls.module, "InitCommonControlsEx");
    // The classic set (0xFF) and the link control of the main window, whose dialog cannot be
    // created on Windows while that class is not registered.
    const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), 0xFF | ICC_LINK_CLASS};
    if (!initCommonControlsEx || !initCommonControlsEx(&classes)) {
        DebugTrace(L"EnsureCommonControls - InitCommonControlsEx failed");
    }
    return controls;
}

}  // namespace

const CommonControls& EnsureCommonControls() {
    static const CommonControls controls = Load();
    return controls;
}

}  // namespace quenmarl
