#include "update/version_number.h"

#include <cstddef>

namespace quenmarl {
namespace {

constexpr bool IsBlank(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

// One "%u" conversion at `pos`: white space, an optional sign, then decimal digits. A value too large
// for 32 bits reads as 0xFFFFFFFF (before the sign), as the C library's conversion saturates.
bool ScanUnsigned(std::wstring_view text, std::size_t& pos, std::uint32_t& value) {
    std::size_t i = pos;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    const std::size_t digits = i;
    std::uint64_t n = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        n = n * 10 + static_cast<std::uint64_t>(text[i] - L'0');
        if (n > 0xFFFFFFFFull) n = 0x100000000ull;  // stays above the limit without overflowing
    }
    if (i == digits) return false;
    const auto magnitude = n > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(n);
    value = negative ? 0u - magnitude : magnitude;
    pos = i;
    return true;
}

}  // namespace

std::uint32_t VersionToNumber(std::wstring_view text) {
    if (text.size() < 7) return 0;
    std::uint32_t parts[4] = {0, 0, 0, 0};
    std::size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != L'.') break;
            ++pos;
        }
        if (!ScanUnsigned(text, pos, parts[i])) break;
    }
    return (((parts[0] << 8 | parts[1]) << 8 | parts[2]) << 8) | parts[3];
}

}  // namespace quenmarl
