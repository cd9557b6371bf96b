/*
 * Checks a double's range before casting it, since an out-of-range cast is undefined in C++.
 */
#include "store/rule_convert.h"

#include <cmath>
#include <limits>

#include "engine/rule.h"

namespace quenmarl {

std::int64_t TruncateToInt64(double value) {
    constexpr double kTwoTo63 = 9223372036854775808.0;
    // 2^63 is exact as a double but one past the largest int64, hence >= there and < at the lower
    // end.
    if (std::isnan(value) || value < -kTwoTo63 || value >= kTwoTo63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

std::uint64_t MegabytesFieldToBytes(double megabytes) {
    const double bytes = megabytes * 1024.0 * 1024.0;
    if (bytes < 0) return static_cast<std::uint64_t>(TruncateToInt64(bytes));
    return MegabytesToBytes(megabytes);
}

}  // namespace quenmarl
