// Character classes as the C library knows them in the C locale, whatever the process locale is.
#pragma once

namespace quenmarl {

// iswspace: space, tab, LF, VT, FF, CR.
constexpr bool IsCSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }
// iswdigit: the ASCII digits only.
constexpr bool IsCDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

}  // namespace quenmarl
