// A clock that tests set and advance; safe to read from the monitor thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "common/clock.h"

namespace quenmarl::test {

// The tick and the local time are independent: Advance and SetTick move only the atomic tick,
// SetLocal only the mutex-guarded local time, so a test that needs both to move must set both.
class FakeClock final : public IClock {
public:
    explicit FakeClock(std::uint64_t tick = 1'000'000) : tick_(tick) {}

    void Advance(std::uint64_t ms) { tick_ += ms; }
    void SetTick(std::uint64_t tick) { tick_ = tick; }
    void SetLocal(LocalDateTime local) {
        std::lock_guard lock(mutex_);
        local_ = local;
    }

    std::uint64_t TickCount64() const override { return tick_; }
    // Keeps the low 32 bits of the shared tick, so it wraps: 4294967296 reads as 0.
    std::uint32_t TickCount32() const override { return static_cast<std::uint32_t>(tick_); }
    LocalDateTime LocalNow() const override {
        std::lock_guard lock(mutex_);
        return local_;
    }

private:
    std::atomic<std::uint64_t> tick_;
    mutable std::mutex mutex_;
    LocalDateTime local_{2024, 5, 3, 15, 10, 30, 0, 0};
};

}  // namespace quenmarl::test
