/*
 * Implements the monitor thread's id and priority calls with the Win32 thread functions.
 */
#include <windows.h>

#include "engine/monitor_thread.h"

namespace quenmarl {

std::uint32_t CurrentThreadNumber() { return GetCurrentThreadId(); }

void LowerCurrentThreadPriority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE); }

}  // namespace quenmarl
