// Conversions between the program's wide strings and UTF-8 / UTF-16 bytes, the same in both
// builds. wchar_t is UTF-16 on Windows and UTF-32 natively; either way the text round-trips.
// Malformed input (invalid UTF-8, unpaired surrogates) becomes U+FFFD, never a failure.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quenmarl {

std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);
// Little-endian UTF-16 bytes (without a byte-order mark) to a wide string.
std::wstring Utf16LeToWide(std::string_view bytes);

// Paths from and to the program's wide text. On Windows paths are wide already; natively they are
// UTF-8 bytes, whatever the C locale says (std::filesystem would convert through the locale and
// throw on any non-ASCII character in the "C" locale).
std::filesystem::path WidePath(std::wstring_view text);
std::wstring PathText(const std::filesystem::path& path);

}  // namespace quenmarl
