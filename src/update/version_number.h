// Versions as numbers: a.b.c.d packed into 32 bits, so that versions compare as unsigned numbers.
#pragma once

#include <cstdint>
#include <string_view>

namespace quenmarl {

// a << 24 | b << 16 | c << 8 | d, read like "%u.%u.%u.%u": blanks before a number are skipped,
// reading stops at the first character that does not fit and components not read count as 0.
// A text of fewer than 7 characters is no version: 0. Components above 255 are not masked and
// spill into their neighbour, as the packing always did.
std::uint32_t VersionToNumber(std::wstring_view text);

}  // namespace quenmarl
