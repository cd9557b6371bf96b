// The Windows handle census: one NtQuerySystemInformation(SystemExtendedHandleInformation) call
// lists every handle of every process with its type index; the type names come from
// NtQueryObject(ObjectTypesInformation). Both buffers are made at the first read, grow until the
// answer fits and are kept; the names are read once and again only when a type index turns up that
// they lack. The first read of the names also checks the handle list's numbering of the types
// against the type records' with an event of this process.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/handle_types.h"

namespace quenmarl {

class SystemHandleCensus final : public IHandleCensus {
public:
    // The ntdll entry points' signatures; tests may hand in others.
    using QuerySystemFunction = LONG(WINAPI*)(int informationClass, void* buffer, ULONG size, ULONG* needed);
    using QueryObjectFunction = LONG(WINAPI*)(HANDLE object, int informationClass, void* buffer, ULONG size,
                                              ULONG* needed);
    // ntdll's entry points for those not given.
    explicit SystemHandleCensus(QuerySystemFunction querySystem = nullptr, QueryObjectFunction queryObject = nullptr);

    bool Read(std::span<const std::uint32_t> pids, std::vector<std::vector<HandleTypeCount>>& byPid) override;

    std::size_t HandleBufferBytes() const;  // for tests and the bench: the kept buffer's size

private:
    // The system's handle list into handles_; the call's status.
    LONG QueryHandles();
    // The type names into names_, numbered as the handle list numbers them; false when they could
    // not be read.
    bool ReadTypeNames();

    QuerySystemFunction querySystem_;
    QueryObjectFunction queryObject_;
    mutable std::mutex mutex_;                // guards the buffers and the names
    std::vector<std::uint64_t> handles_;      // the handle list, 8-byte aligned
    std::vector<std::uint64_t> typeBuffer_;   // the type list; kept with the handle list
    HandleTypeNames names_;
    bool namesRead_ = false;
    std::atomic<bool> lastFailed_{false};     // so that a lasting failure is traced once
};

// The program's census, made at first use.
IHandleCensus& WindowsHandleCensus();

}  // namespace quenmarl
