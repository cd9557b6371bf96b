// Conversions between the program's wide strings and UTF-8 / UTF-16 bytes, the same in both
// builds. wchar_t is UTF-16 on Windows and UTF-32 natively; either way the text round-trips.
// Malformed input (invalid UTF-8, unpaired surrogates) becomes U+FFFD, never a failure.
#pragma once

#include <string>
#include <string_view>

namespace quenmarl {

std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);
// Little-endian UTF-16 bytes (without a byte-order mark) to a wide string.
std::wstring Utf16LeToWide(std::string_view bytes);

// Paths are the program's wide text in both builds (std::filesystem would bring the C++ locale
// machinery, about half of the program's code, into the Windows build). The file functions of
// text_file.h convert them for the platform: natively to UTF-8 bytes, whatever the C locale says.
// These two name the conversions at the places where text becomes a path and back.
inline std::wstring WidePath(std::wstring_view text) { return std::wstring(text); }
inline std::wstring PathText(const std::wstring& path) { return path; }

}  // namespace quenmarl
