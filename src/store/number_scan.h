// Numbers read from wide text the way the C library reads them in the C locale, independent of the
// process locale: wcstod for the JSON values, swscanf's %lf for the legacy CSV fields.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/c_chars.h"

namespace quenmarl {

struct ScannedDouble {
    double value = 0.0;
    std::size_t length = 0;  // characters taken from the start of the text, leading white space included
    bool ok = false;         // a number was read
};

// As wcstod: skips white space, then reads the longest prefix that is a number: an optional sign and
// a decimal or hexadecimal ("0x") floating-point number with optional exponent, "inf", "infinity",
// "nan" or "nan(chars)" in any letter case. Out of range gives +-infinity or +-0. No number: ok is
// false, value 0, length 0.
ScannedDouble ReadCDouble(std::wstring_view text);

// As swscanf's %lf: skips white space, then takes characters while they can still continue a
// number (so "1e" and "1e+" are taken whole and read as 1) and converts what it took as wcstod does.
// Text that cannot begin a number, or that stops in the middle of "infinity" or right after "0x",
// is a matching failure (ok false, length where the failure was seen). When only white space
// remains, ok is false and length is the text's size: the end of input was reached.
ScannedDouble ScanCDouble(std::wstring_view text);

}  // namespace quenmarl
