#include "common/string_resources.h"

#include <windows.h>

namespace quenmarl {

std::wstring LoadStringResource(unsigned int id) {
    // The string table is linked into the executable; the module handle of the process is that
    // executable's instance.
    wchar_t buffer[kStringResourceChars];
    const int length = LoadStringW(GetModuleHandleW(nullptr), id, buffer, static_cast<int>(kStringResourceChars));
    return length > 0 ? std::wstring(buffer, static_cast<std::size_t>(length)) : std::wstring();
}

}  // namespace quenmarl
