// The Windows process sources. The per-process method: a Toolhelp32 snapshot, then OpenProcess and
// one call per counter. The one-call sampler: one NtQuerySystemInformation(SystemProcessInformation)
// call reads every process's thread and handle counts, memory and times; processes are opened only
// for their GDI and USER counts.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/process_source.h"

namespace quenmarl {

// The per-process method. It holds no state, so any thread may use it.
IProcessSource& ToolhelpProcessSource();

// The one-call sampler. Its buffer grows until the process table fits and is kept for the next
// snapshot (guarded, so any thread may use it). When the call fails, the snapshot is the per-process
// method's, which CollectMetrics then measures process by process; the first failure after a
// success is traced.
class SystemProcessSource final : public IProcessSource {
public:
    // NtQuerySystemInformation's signature; tests hand in a failing one.
    using QueryFunction = LONG(WINAPI*)(int informationClass, void* buffer, ULONG size, ULONG* needed);
    // ntdll's entry point when none is given.
    explicit SystemProcessSource(QueryFunction query = nullptr);

    ProcessSnapshot TakeSnapshot() override;
    std::unique_ptr<IProcessHandle> Open(std::uint32_t pid, ProcessAccess access) override;
    std::uint32_t ProcessorCount() override;

    std::size_t BufferBytes() const;  // for tests: the kept buffer's size

private:
    // The process table into buffer_; the call's status (0 on success).
    LONG Query();

    QueryFunction query_;
    mutable std::mutex mutex_;               // guards buffer_
    std::vector<std::uint64_t> buffer_;      // 8-byte aligned, as the records need
    std::atomic<bool> lastFailed_{false};    // so that a lasting failure is traced once
};

// The program's source: the one-call sampler.
IProcessSource& WindowsProcessSource();

}  // namespace quenmarl
