// Numbers read from rule files, turned into rule fields the way earlier versions stored them.
#pragma once

#include <cstdint>

namespace quenmarl {

// Truncation toward zero to a signed 64-bit integer; NaN and values outside its range give the
// minimum, as the processor's conversion instruction does.
std::int64_t TruncateToInt64(double value);

// A count (handles, threads, objects, actions, seconds): truncated to 64 bits, the low 32 kept, so
// 12.9 gives 12 and -1 gives 4294967295.
inline std::uint32_t NumberToCountField(double value) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(TruncateToInt64(value)));
}

// A memory limit in MB to bytes. A negative product keeps the bit pattern of its signed truncation.
std::uint64_t MegabytesFieldToBytes(double megabytes);

}  // namespace quenmarl
