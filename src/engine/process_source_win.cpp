#include "engine/process_source_win.h"

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cwchar>

#include "common/unique_handle_win.h"

namespace quenmarl {
namespace {

static_assert(sizeof(PROCESSENTRY32W) == 568);
static_assert(sizeof(PROCESS_MEMORY_COUNTERS_EX) == 80);
static_assert(static_cast<DWORD>(ProcessAccess::Full) == (PROCESS_QUERY_INFORMATION | PROCESS_VM_READ));
static_assert(static_cast<DWORD>(ProcessAccess::Limited) == (PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ));

std::uint64_t ToUInt64(const FILETIME& ft) {
    return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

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
        if (!K32GetProcessMemoryInfo(process_.get(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof pmc)) {
            return std::nullopt;
        }
        return MemoryCounters{pmc.WorkingSetSize, pmc.PrivateUsage};
    }

    std::optional<ProcessTimes> Times() override {
        FILETIME creation{}, exit{}, kernel{}, user{};
        if (!GetProcessTimes(process_.get(), &creation, &exit, &kernel, &user)) return std::nullopt;
        return ProcessTimes{ToUInt64(creation), ToUInt64(kernel), ToUInt64(user)};
    }

    std::uint32_t GuiObjects(GuiObjectKind kind) override {
        return GetGuiResources(process_.get(), static_cast<DWORD>(kind));
    }

private:
    UniqueKernelHandle process_;
};

class WindowsProcessSourceImpl final : public IProcessSource {
public:
    ProcessSnapshot TakeSnapshot() override {
        ProcessSnapshot result;
        UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        if (!snapshot) {
            result.status = ProcessSnapshot::Status::CreateFailed;
            result.errorCode = GetLastError();
            return result;
        }
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        if (!Process32FirstW(snapshot.get(), &entry)) {
            result.status = ProcessSnapshot::Status::FirstEntryFailed;
            return result;
        }
        do {
            const std::size_t length = wcsnlen(entry.szExeFile, MAX_PATH - 1);
            result.entries.push_back({entry.th32ProcessID, entry.cntThreads, std::wstring(entry.szExeFile, length)});
        } while (Process32NextW(snapshot.get(), &entry));
        return result;
    }

    std::unique_ptr<IProcessHandle> Open(std::uint32_t pid, ProcessAccess access) override {
        UniqueKernelHandle process(OpenProcess(static_cast<DWORD>(access), FALSE, pid));
        if (!process) return nullptr;
        return std::make_unique<WindowsProcessHandle>(std::move(process));
    }

    std::uint32_t ProcessorCount() override {
        SYSTEM_INFO info{};
        GetSystemInfo(&info);
        return info.dwNumberOfProcessors;
    }
};

}  // namespace

IProcessSource& WindowsProcessSource() {
    static WindowsProcessSourceImpl source;
    return source;
}

}  // namespace quenmarl
