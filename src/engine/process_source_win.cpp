/*
 * Reads the machine's processes in two ways behind one interface. SystemProcessSource gets the
 * whole process table with one system query, walks the records in its kept buffer and copies names
 * and counters into the snapshot. When that query fails or yields no entry, it hands over to the
 * Toolhelp source, whose entries carry a pid, a thread count and a name but no counters. Both
 * sources open a single process through the same helper, which returns a wrapper that makes one
 * system call per counter. The query and the walk run under one lock because they share the
 * buffer; the fallback runs after the lock is released.
 */
#include "engine/process_source_win.h"

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <cwchar>

#include "common/system_library_win.h"
#include "common/trace.h"
#include "common/unique_handle_win.h"
#include "engine/growing_query_win.h"

namespace quenmarl {
namespace {

// These two sizes hold for 64-bit pointers, so a 32-bit build stops here.
static_assert(sizeof(PROCESSENTRY32W) == 568);
static_assert(sizeof(PROCESS_MEMORY_COUNTERS_EX) == 80);
// OpenProcessHandle casts the enum straight to an access mask, so its values must equal the
// Windows rights.
static_assert(static_cast<DWORD>(ProcessAccess::Full) == (PROCESS_QUERY_INFORMATION | PROCESS_VM_READ));
static_assert(static_cast<DWORD>(ProcessAccess::Limited) == (PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ));

// The fields of the system's process record that the sampler reads, where the platform puts them.
static_assert(offsetof(SYSTEM_PROCESS_INFORMATION, CreateTime) == 0x20);
static_assert(offsetof(SYSTEM_PROCESS_INFORMATION, ImageName) == 0x38);
static_assert(offsetof(SYSTEM_PROCESS_INFORMATION, UniqueProcessId) == 0x50);
static_assert(offsetof(SYSTEM_PROCESS_INFORMATION, HandleCount) == 0x60);
static_assert(offsetof(SYSTEM_PROCESS_INFORMATION, VirtualMemoryCounters) + offsetof(VM_COUNTERS, WorkingSetSize) == 0x90);
// This field fills the place that PrivateUsage fills in Memory(), so it is treated as a byte count
// in spite of its name.
static_assert(offsetof(SYSTEM_PROCESS_INFORMATION, PrivatePageCount) == 0xC8);

constexpr int kSystemProcessInformation = 5;
constexpr ULONG kGuessBufferBytes = 256 * 1024;  // a few hundred processes with their threads
constexpr int kQueryAttempts = 8;                 // the table may grow between two calls

// The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
// High 1 and low 5 give 4294967301.
std::uint64_t ToUInt64(const FILETIME& ft) {
    return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// Owns the process handle for its lifetime. Each counter is a separate call with its own failure
// result, so one refused counter does not cost the caller the others.
class WindowsProcessHandle final : public IProcessHandle {
public:
    explicit WindowsProcessHandle(UniqueKernelHandle process) : process_(std::move(process)) {}

    std::optional<std::uint32_t> HandleCount() override {
        DWORD count = 0;
        if (!GetProcessHandleCount(process_.get(), &count)) return std::nullopt;
        return count;
    }

    std::optional<MemoryCounters> Memory() override {
        PROCESS_MEMORY_COUNTERS_EX pmc{};
        pmc.cb = sizeof pmc;
        // The longer structure travels through a pointer to the shorter one; the size argument is
        // what tells the system to fill PrivateUsage too.
        if (!K32GetProcessMemoryInfo(process_.get(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof pmc)) {
            return std::nullopt;
        }
        return MemoryCounters{pmc.WorkingSetSize, pmc.PrivateUsage};
    }

    std::optional<ProcessTimes> Times() override {
        // The call demands a place for the exit time, but its content means nothing while the
        // process runs, so it is not passed on.
        FILETIME creation{}, exit{}, kernel{}, user{};
        if (!GetProcessTimes(process_.get(), &creation, &exit, &kernel, &user)) return std::nullopt;
        return ProcessTimes{ToUInt64(creation), ToUInt64(kernel), ToUInt64(user)};
    }

    std::uint32_t GuiObjects(GuiObjectKind kind) override {
        // GetGuiResources returns 0 both on failure and for a process without such objects, so a 0
        // here does not tell the two apart.
        return GetGuiResources(process_.get(), static_cast<DWORD>(kind));
    }

private:
    UniqueKernelHandle process_;
};

std::uint64_t ToUInt64(const LARGE_INTEGER& value) { return static_cast<std::uint64_t>(value.QuadPart); }

// Returns null when the system refuses access or the process has already ended. An open handle
// keeps referring to the same process even if its pid is reused later.
std::unique_ptr<IProcessHandle> OpenProcessHandle(std::uint32_t pid, ProcessAccess access) {
    UniqueKernelHandle process(OpenProcess(static_cast<DWORD>(access), FALSE, pid));
    if (!process) return nullptr;
    return std::make_unique<WindowsProcessHandle>(std::move(process));
}

std::uint32_t SystemProcessorCount() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors;
}

class ToolhelpProcessSourceImpl final : public IProcessSource {
public:
    ProcessSnapshot TakeSnapshot() override {
        ProcessSnapshot result;
        UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        if (!snapshot) {
            result.status = ProcessSnapshot::Status::CreateFailed;
            // Read straight after the failed call, before another API call can replace the
            // thread's error code.
            result.errorCode = GetLastError();
            return result;
        }
        PROCESSENTRY32W entry{};
        // Process32FirstW fails unless the structure's size is set beforehand.
        entry.dwSize = sizeof entry;
        if (!Process32FirstW(snapshot.get(), &entry)) {
            result.status = ProcessSnapshot::Status::FirstEntryFailed;
            return result;
        }
        do {
            // The bound keeps the scan inside the fixed array even if no terminator is found, and
            // limits names to 259 characters.
            const std::size_t length = wcsnlen(entry.szExeFile, MAX_PATH - 1);
            ProcessEntry& listed = result.entries.emplace_back();
            listed.pid = entry.th32ProcessID;
            listed.threadCount = entry.cntThreads;
            listed.name.assign(entry.szExeFile, length);
        } while (Process32NextW(snapshot.get(), &entry));
        return result;
    }

    std::unique_ptr<IProcessHandle> Open(std::uint32_t pid, ProcessAccess access) override {
        return OpenProcessHandle(pid, access);
    }

    std::uint32_t ProcessorCount() override { return SystemProcessorCount(); }
};

SystemProcessSource::QueryFunction NtQuerySystemInformationEntry() {
    // ntdll is in every process from its start: no load.
    return ModuleFunction<SystemProcessSource::QueryFunction>(GetModuleHandleW(L"ntdll.dll"),
                                                              "NtQuerySystemInformation");
}

}  // namespace

IProcessSource& ToolhelpProcessSource() {
    static ToolhelpProcessSourceImpl source;
    return source;
}

SystemProcessSource::SystemProcessSource(QueryFunction query) : query_(query ? query : NtQuerySystemInformationEntry()) {}

// The caller must hold mutex_, since this reads and may resize buffer_. A missing entry point
// becomes a status like a failed call, so TakeSnapshot has one result to test.
LONG SystemProcessSource::Query() {
    if (!query_) return kStatusProcedureNotFound;
    // Before the first snapshot a call without a buffer asks how much the table needs, so that the
    // buffer kept between polls is the size this machine's process table takes (and a quarter more,
    // for processes started meanwhile) rather than a fixed guess, which stays for a system that
    // names no size.
    std::size_t firstBytes = kGuessBufferBytes;
    if (buffer_.empty()) {
        ULONG needed = 0;
        // A reported need of 400000 bytes gives a first size of 500000. The sum is done in size_t,
        // so a large 32-bit need does not wrap in a 64-bit build.
        if (query_(kSystemProcessInformation, nullptr, 0, &needed) == kStatusInfoLengthMismatch && needed > 0)
            firstBytes = std::size_t{needed} + needed / 4;
    }
    return QueryIntoGrowingBuffer(buffer_, firstBytes, kQueryAttempts, [this](void* data, ULONG size, ULONG* needed) {
        return query_(kSystemProcessInformation, data, size, needed);
    });
}

ProcessSnapshot SystemProcessSource::TakeSnapshot() {
    {
        // Held until the records are copied: the image names point to memory filled by the query,
        // and another thread's query would overwrite it.
        std::lock_guard lock(mutex_);
        const LONG status = Query();
        // Negative NTSTATUS values are warnings and errors; zero and above count as success.
        if (status >= 0) {
            lastFailed_ = false;
            ProcessSnapshot result;
            result.hasCounters = true;
            const auto* base = reinterpret_cast<const std::byte*>(buffer_.data());
            const std::byte* const end = base + buffer_.size() * sizeof(std::uint64_t);
            // A record is read only if its whole fixed part lies before the end of the buffer. The
            // normal way out is the zero NextEntryOffset below.
            for (const std::byte* at = base; at + sizeof(SYSTEM_PROCESS_INFORMATION) <= end;) {
                const auto& record = *reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(at);
                ProcessEntry& entry = result.entries.emplace_back();
                entry.pid = static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(record.UniqueProcessId));
                entry.threadCount = record.NumberOfThreads;
                // Length counts bytes, not characters: 22 bytes are 11 characters. The cap is the
                // same as in the Toolhelp source.
                const std::size_t chars = std::min<std::size_t>(record.ImageName.Length / sizeof(wchar_t), MAX_PATH - 1);
                if (record.ImageName.Buffer && chars > 0) {
                    entry.name.assign(record.ImageName.Buffer, wcsnlen(record.ImageName.Buffer, chars));
                } else if (entry.pid == 0) {
                    entry.name = L"[System Process]";  // the idle process has no image; Toolhelp32 names it so
                }
                entry.counters.handleCount = record.HandleCount;
                entry.counters.memory = {record.VirtualMemoryCounters.WorkingSetSize, record.PrivatePageCount};
                entry.counters.times = {ToUInt64(record.CreateTime), ToUInt64(record.KernelTime),
                                        ToUInt64(record.UserTime)};
                if (record.NextEntryOffset == 0) break;
                // The offset counts from the current record, not from the buffer's start, and also
                // skips the thread data that follows the fixed part.
                at += record.NextEntryOffset;
            }
            // A successful call that produced no entry goes on to the fallback as well, without a
            // trace.
            if (!result.entries.empty()) return result;
        } else if (!lastFailed_.exchange(true)) {
            DebugTrace(L"SystemProcessSource::TakeSnapshot - NtQuerySystemInformation failed: 0x%08X; "
                       L"processes are read one by one",
                       static_cast<std::uint32_t>(status));
        }
    }
    return ToolhelpProcessSource().TakeSnapshot();
}

std::unique_ptr<IProcessHandle> SystemProcessSource::Open(std::uint32_t pid, ProcessAccess access) {
    return OpenProcessHandle(pid, access);
}

std::uint32_t SystemProcessSource::ProcessorCount() { return SystemProcessorCount(); }

// The vector counts 8-byte elements, hence the multiplication. The lock is needed because a
// running query may be resizing the buffer.
std::size_t SystemProcessSource::BufferBytes() const {
    std::lock_guard lock(mutex_);
    return buffer_.size() * sizeof(std::uint64_t);
}

// Built on the first call, once even if several threads arrive together. All callers share its
// buffer and its failure flag.
IProcessSource& WindowsProcessSource() {
    static SystemProcessSource source;
    return source;
}

}  // namespace quenmarl
