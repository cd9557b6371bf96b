// System DLLs that the tray does not need at start, loaded at first use from the system folder only
// (never from the program's folder or the current directory). Most are kept for the life of the
// process, like the entry points taken from them; an owner that frees its module again says so.
#pragma once

#include <windows.h>

namespace quenmarl {

// The module, loaded once; null when it cannot be loaded. Safe to call from any thread.
inline HMODULE LoadSystemLibrary(const wchar_t* name) {
    return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// An entry point of a module that is loaded already, by name or by MAKEINTRESOURCEA(ordinal); null
// when the module is null or lacks it. F is the function's pointer type, usually
// decltype(&TheFunction).
template <typename F>
F ModuleFunction(HMODULE module, const char* name) {
    return module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// An entry point of a system DLL, or null when the DLL or the entry point is missing. Callers keep
// the result in a static.
template <typename F>
F SystemFunction(const wchar_t* library, const char* name) {
    return ModuleFunction<F>(LoadSystemLibrary(library), name);
}

}  // namespace quenmarl
