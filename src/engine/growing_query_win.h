// The system's "tell me everything" queries (NtQuerySystemInformation, NtQueryObject) answer
// STATUS_INFO_LENGTH_MISMATCH, usually with the size needed, until the buffer is large enough. This
// is the one loop that grows a kept buffer until the answer fits.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quenmarl {

inline constexpr LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);
inline constexpr LONG kStatusProcedureNotFound = static_cast<LONG>(0xC000007A);

// Calls `query(buffer, size, &needed)` into `buffer` (8-byte aligned, as the records need), starting
// at `firstBytes` when the buffer is empty and growing it after each length mismatch to what the call
// asked for and a quarter more (at least twice its size when the call named no larger size), for
// the entries added between two calls. The buffer keeps its size for the next call. Returns the
// last status.
template <typename Query>
LONG QueryIntoGrowingBuffer(std::vector<std::uint64_t>& buffer, std::size_t firstBytes, int attempts, Query query) {
    if (buffer.empty()) buffer.resize(firstBytes / sizeof(std::uint64_t));
    LONG status = kStatusInfoLengthMismatch;
    for (int attempt = 0; attempt < attempts && status == kStatusInfoLengthMismatch; ++attempt) {
        const ULONG size = static_cast<ULONG>(buffer.size() * sizeof(std::uint64_t));
        ULONG needed = 0;
        status = query(static_cast<void*>(buffer.data()), size, &needed);
        if (status == kStatusInfoLengthMismatch) {
            const std::size_t bytes = needed > size ? std::size_t{needed} + needed / 4 : std::size_t{size} * 2;
            buffer.resize(bytes / sizeof(std::uint64_t) + 1);
        }
    }
    return status;
}

}  // namespace quenmarl
