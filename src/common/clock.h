// Time sources: the 64-bit and 32-bit millisecond tick counts and the local wall-clock time.
// Code that needs time takes an IClock so tests can drive it; SystemClock() is the real one.
#pragma once

#include <cstdint>

namespace quenmarl {

// Local date and time: the eight 16-bit fields of the platform's local time record.
struct LocalDateTime {
    std::uint16_t year = 0;
    std::uint16_t month = 0;      // 1 to 12
    std::uint16_t dayOfWeek = 0;  // 0 = Sunday
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::uint16_t milliseconds = 0;

    friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

class IClock {
public:
    virtual ~IClock() = default;
    virtual std::uint64_t TickCount64() const = 0;  // monotonic milliseconds
    virtual std::uint32_t TickCount32() const = 0;  // wraps after 49.7 days
    virtual LocalDateTime LocalNow() const = 0;
};

// The platform's clock (GetTickCount64, GetTickCount, GetLocalTime on Windows).
IClock& SystemClock();

}  // namespace quenmarl
