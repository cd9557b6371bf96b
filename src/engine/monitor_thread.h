// The two platform facts the monitor thread needs about itself.
#pragma once

#include <cstdint>

namespace quenmarl {

// The calling thread's id as the platform shows it (GetCurrentThreadId; the kernel thread id natively).
std::uint32_t CurrentThreadNumber();
// Moves the calling thread to the lowest priority (THREAD_PRIORITY_IDLE; nice 19 natively).
void LowerCurrentThreadPriority();

}  // namespace quenmarl
