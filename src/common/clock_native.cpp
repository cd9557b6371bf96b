/*
 * Gives the program its time from the standard library, through the one shared object that
 * SystemClock returns. Tick counts are read from the steady clock, which never runs backwards, and
 * the local date from the system clock, which can be reset.
 */
#include <chrono>
#include <ctime>

#include "common/clock.h"

namespace quenmarl {
namespace {

class NativeClock final : public IClock {
public:
    std::uint64_t TickCount64() const override {
        using namespace std::chrono;
        return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    // Keeps the low 32 bits, so the count wraps to 0 after 2^32 ms, about 49.7 days.
    std::uint32_t TickCount32() const override { return static_cast<std::uint32_t>(TickCount64()); }
    LocalDateTime LocalNow() const override {
        using namespace std::chrono;
        // One reading feeds both the calendar fields and the milliseconds, so they can't come from
        // different seconds.
        const auto now = system_clock::now();
        const std::time_t t = system_clock::to_time_t(now);
        std::tm tm{};
        localtime_r(&t, &tm);
        const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
        return {static_cast<std::uint16_t>(tm.tm_year + 1900), static_cast<std::uint16_t>(tm.tm_mon + 1),
                static_cast<std::uint16_t>(tm.tm_wday), static_cast<std::uint16_t>(tm.tm_mday),
                static_cast<std::uint16_t>(tm.tm_hour), static_cast<std::uint16_t>(tm.tm_min),
                static_cast<std::uint16_t>(tm.tm_sec), static_cast<std::uint16_t>(ms)};
    }
};

}  // namespace

IClock& SystemClock() {
    static NativeClock clock;
    return clock;
}

}  // namespace quenmarl
