#include "engine/handle_census_win.h"

#include <winternl.h>

#include <cstddef>
#include <span>

#include "common/system_library_win.h"
#include "common/trace.h"
#include "common/unique_handle_win.h"
#include "engine/growing_query_win.h"

namespace quenmarl {
namespace {

// The layouts that ParseObjectTypes and CountHandlesByType read.
static_assert(sizeof(PUBLIC_OBJECT_TYPE_INFORMATION) == 104);
static_assert(sizeof(void*) == 8, "the handle and type records are read in their 64-bit layout");

constexpr int kSystemExtendedHandleInformation = 64;
constexpr int kObjectTypesInformation = 3;
constexpr std::size_t kFirstHandleBytes = 1024 * 1024;  // about 26000 handles
constexpr std::size_t kFirstTypeBytes = 16 * 1024;      // the system's 60 to 70 types and their names
constexpr int kQueryAttempts = 8;                        // handles come and go between two calls

HMODULE Ntdll() { return GetModuleHandleW(L"ntdll.dll"); }  // in every process from its start: no load

std::span<const std::byte> BytesOf(const std::vector<std::uint64_t>& buffer) {
    return {reinterpret_cast<const std::byte*>(buffer.data()), buffer.size() * sizeof(std::uint64_t)};
}

}  // namespace

SystemHandleCensus::SystemHandleCensus(QuerySystemFunction querySystem, QueryObjectFunction queryObject)
    : querySystem_(querySystem ? querySystem
                               : ModuleFunction<QuerySystemFunction>(Ntdll(), "NtQuerySystemInformation")),
      queryObject_(queryObject ? queryObject : ModuleFunction<QueryObjectFunction>(Ntdll(), "NtQueryObject")) {}

LONG SystemHandleCensus::QueryHandles() {
    if (!querySystem_) return kStatusProcedureNotFound;
    return QueryIntoGrowingBuffer(handles_, kFirstHandleBytes, kQueryAttempts, [this](void* data, ULONG size, ULONG* needed) {
        return querySystem_(kSystemExtendedHandleInformation, data, size, needed);
    });
}

bool SystemHandleCensus::ReadTypeNames() {
    if (!queryObject_) return false;
    const LONG status = QueryIntoGrowingBuffer(typeBuffer_, kFirstTypeBytes, kQueryAttempts,
                                               [this](void* data, ULONG size, ULONG* needed) {
                                                   return queryObject_(nullptr, kObjectTypesInformation, data, size,
                                                                       needed);
                                               });
    if (status < 0) {
        DebugTrace(L"SystemHandleCensus::ReadTypeNames - NtQueryObject failed: 0x%08X", static_cast<std::uint32_t>(status));
        return false;
    }
    std::optional<HandleTypeNames> names = ParseObjectTypes(BytesOf(typeBuffer_));
    if (!names) {
        DebugTrace(L"SystemHandleCensus::ReadTypeNames - The type list could not be read");
        return false;
    }
    // The handle list's numbering checked against the records' with one event of this process: a
    // system may number its handle list otherwise than its type records (Wine by position).
    int offset = 0;
    const UniqueKernelHandle probe(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (probe && QueryHandles() >= 0) {
        const auto found = HandleIndexOffset(BytesOf(handles_), GetCurrentProcessId(),
                                             reinterpret_cast<std::uintptr_t>(probe.get()), *names, L"Event");
        if (found) offset = *found;
    }
    if (offset != 0) {
        DebugTrace(L"SystemHandleCensus::ReadTypeNames - The handle list numbers the types %d from the type records", offset);
    }
    names_ = offset == 0 ? std::move(*names) : names->Shifted(offset);
    namesRead_ = true;
    return true;
}

bool SystemHandleCensus::Read(std::span<const std::uint32_t> pids, std::vector<std::vector<HandleTypeCount>>& byPid) {
    byPid.clear();
    std::lock_guard lock(mutex_);
    if (!querySystem_) return false;
    // The names first: reading them takes a handle list of its own, into the same buffer.
    if (!namesRead_) ReadTypeNames();
    const auto count = [&]() -> std::optional<std::vector<ProcessHandleCounts>> {
        const LONG status = QueryHandles();
        if (status >= 0) return CountHandlesByType(BytesOf(handles_), pids);
        if (!lastFailed_.exchange(true)) {
            DebugTrace(L"SystemHandleCensus::Read - NtQuerySystemInformation failed: 0x%08X; alerts carry no handle types",
                       static_cast<std::uint32_t>(status));
        }
        return std::nullopt;
    };
    std::optional<std::vector<ProcessHandleCounts>> counts = count();
    if (!counts) return false;
    lastFailed_ = false;
    // A type the names lack (a driver may add types): the names once more, and the handles with them.
    bool covered = true;
    for (const ProcessHandleCounts& process : *counts) covered = covered && NamesCover(names_, process);
    if (!covered && ReadTypeNames()) {
        counts = count();
        if (!counts) return false;
    }
    for (const std::uint32_t pid : pids) {
        for (const ProcessHandleCounts& process : *counts) {
            if (process.pid != pid) continue;
            byPid.push_back(NameHandleTypes(process, names_));
            break;
        }
    }
    return true;
}

std::size_t SystemHandleCensus::HandleBufferBytes() const {
    std::lock_guard lock(mutex_);
    return handles_.size() * sizeof(std::uint64_t);
}

IHandleCensus& WindowsHandleCensus() {
    static SystemHandleCensus census;
    return census;
}

}  // namespace quenmarl
