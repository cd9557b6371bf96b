/*
 * Answers the clock interface straight from the Windows time calls, through one shared object
 * built on the first SystemClock call.
 */
#include <windows.h>

#include "common/clock.h"

namespace quenmarl {
namespace {

class WindowsClock final : public IClock {
public:
    std::uint64_t TickCount64() const override { return GetTickCount64(); }
    // Wraps to 0 after about 49.7 days, unlike the 64-bit count.
    std::uint32_t TickCount32() const override { return GetTickCount(); }
    LocalDateTime LocalNow() const override {
        SYSTEMTIME st;
        GetLocalTime(&st);
        return {st.wYear, st.wMonth, st.wDayOfWeek, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
    }
};

}  // namespace

IClock& SystemClock() {
    static WindowsClock clock;
    return clock;
}

}  // namespace quenmarl
