// The platform's process table and per-process counters, as sampling needs them. The Windows
// implementations (process_source_win.h) are the per-process method (a Toolhelp32 snapshot, then
// OpenProcess and one call per counter) and the one-call sampler (one system query whose snapshot
// carries the counters); tests use a fake.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quenmarl {

struct MemoryCounters {
    std::uint64_t workingSetBytes = 0;
    std::uint64_t privateBytes = 0;  // committed private memory
};

struct ProcessTimes {  // 100 ns units; creation time counted from 1601-01-01 UTC
    std::uint64_t creationTime = 0;
    std::uint64_t kernelTime = 0;
    std::uint64_t userTime = 0;
};

// What a snapshot that carries counters reports for each process: all but the GDI and USER counts.
struct SnapshotCounters {
    std::uint32_t handleCount = 0;
    MemoryCounters memory;
    ProcessTimes times;
};

// One process as the snapshot lists it.
struct ProcessEntry {
    std::uint32_t pid = 0;
    std::uint32_t threadCount = 0;
    std::wstring name;         // executable file name without a path
    SnapshotCounters counters; // only when the snapshot has them
};

struct ProcessSnapshot {
    enum class Status {
        Ok,
        CreateFailed,      // no snapshot; errorCode holds the platform's error code
        FirstEntryFailed,  // a snapshot without a readable first entry
    };
    Status status = Status::Ok;
    std::uint32_t errorCode = 0;
    bool hasCounters = false;           // each entry's counters were read with the snapshot
    std::vector<ProcessEntry> entries;  // in the platform's order
};

// Rights to open a process with.
enum class ProcessAccess : std::uint32_t {
    Full = 0x0410,     // query information + read memory
    Limited = 0x1010,  // limited query information + read memory
};

enum class GuiObjectKind : std::uint32_t { Gdi = 0, User = 1 };

// An open process; destroying it closes the handle.
class IProcessHandle {
public:
    virtual ~IProcessHandle() = default;
    virtual std::optional<std::uint32_t> HandleCount() = 0;
    virtual std::optional<MemoryCounters> Memory() = 0;
    virtual std::optional<ProcessTimes> Times() = 0;
    virtual std::uint32_t GuiObjects(GuiObjectKind kind) = 0;  // 0 when it cannot be read
};

class IProcessSource {
public:
    virtual ~IProcessSource() = default;
    virtual ProcessSnapshot TakeSnapshot() = 0;
    // The process opened without handle inheritance, or null when it cannot be opened.
    virtual std::unique_ptr<IProcessHandle> Open(std::uint32_t pid, ProcessAccess access) = 0;
    virtual std::uint32_t ProcessorCount() = 0;  // logical processors as the platform reports them
};

}  // namespace quenmarl
