#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "engine/monitor_thread.h"

namespace quenmarl {

std::uint32_t CurrentThreadNumber() { return static_cast<std::uint32_t>(syscall(SYS_gettid)); }

// On Linux the nice value belongs to the thread; the call only fails without effect.
void LowerCurrentThreadPriority() {
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
}

}  // namespace quenmarl
