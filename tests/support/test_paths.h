// Tests make their folders with std::filesystem; the program's paths are wide text. These convert
// between the two (natively std::filesystem paths are UTF-8 bytes).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/utf.h"

namespace quenmarl::test {

inline std::wstring Text(const std::filesystem::path& path) {
#ifdef _WIN32
    return path.wstring();
#else
    return Utf8ToWide(path.native());
#endif
}

inline std::filesystem::path FsPath(std::wstring_view text) {
#ifdef _WIN32
    return std::filesystem::path(std::wstring(text));
#else
    return std::filesystem::path(WideToUtf8(text));
#endif
}

}  // namespace quenmarl::test

namespace quenmarl {
// PathText for a test's std::filesystem path, beside the program's own for wide text.
inline std::wstring PathText(const std::filesystem::path& path) { return test::Text(path); }
}  // namespace quenmarl
