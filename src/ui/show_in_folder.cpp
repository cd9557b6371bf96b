/*
 * Has the shell open a file's folder with the file selected, with COM initialised around the call.
 */
#include "ui/show_in_folder.h"

#include <windows.h>
#include <shlobj.h>

#include "common/system_library_win.h"

namespace quenmarl {

bool ShowInFolder(const std::wstring& path) {
    using CoInitializeExFunction = HRESULT(WINAPI*)(void*, DWORD);
    using CoUninitializeFunction = void(WINAPI*)();
    static const auto coInitializeEx = SystemFunction<CoInitializeExFunction>(L"ole32.dll", "CoInitializeEx");
    static const auto coUninitialize = SystemFunction<CoUninitializeFunction>(L"ole32.dll", "CoUninitialize");
    const HRESULT com = coInitializeEx ? coInitializeEx(nullptr, COINIT_APARTMENTTHREADED) : E_FAIL;
    bool shown = false;
    if (PIDLIST_ABSOLUTE item = ILCreateFromPathW(path.c_str())) {
        // With a count of 0, the item list names the file itself and the shell opens its parent
        // folder.
        shown = SUCCEEDED(SHOpenFolderAndSelectItems(item, 0, nullptr, 0));
        ILFree(item);
    }
    // Undoes only an initialisation that succeeded, S_FALSE included; a failed one must not be
    // balanced.
    if (SUCCEEDED(com) && coUninitialize) coUninitialize();
    return shown;
}

}  // namespace quenmarl
