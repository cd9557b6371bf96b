// Facts about the test's own process, for tests that look for it in the live process table.
#pragma once

#include <windows.h>

#include <string>

namespace quenmarl::test {

// The executable's file name without its folder, as the process snapshot reports it.
inline std::wstring OwnExecutableName() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring full(path);
    return full.substr(full.find_last_of(L"\\/") + 1);
}

}  // namespace quenmarl::test
