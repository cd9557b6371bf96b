// The time a dump takes, through the program's own dump code, for a small process and a mid-sized
// one, against the plainest dump of the same process (MiniDumpNormal: threads and modules only) in
// the same run. Rounds alternate the two kinds on each target; each figure is the median of the
// rounds, with the files' sizes.
//
// The targets are this program started again as a child that holds what makes a dump grow without
// full memory: threads (their stacks and contexts), handles, memory regions and modules.
//   small: 1 thread, a few handles and regions, the modules of a console program;
//   mid:   40 threads, 5000 events, 2000 separate memory regions, and four more system DLLs.
//
// Usage: dump_bench [rounds]   (default 5)
//        dump_bench child small|mid <ready event>   (a target, which sets the event when it is ready
//                                                    and runs until it is ended)
#include <windows.h>
#include <dbghelp.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "bench_timing_win.h"
#include "common/system_library_win.h"
#include "engine/dump_files.h"
#include "engine/dump_platform_win.h"

namespace {

using namespace quenmarl;
using bench::Median;
using bench::NowMs;

int Child(bool mid, const wchar_t* readyEvent) {
    std::vector<HANDLE> events;
    std::vector<HANDLE> threads;
    if (mid) {
        for (int i = 0; i < 5000; ++i) events.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        for (int i = 0; i < 2000; ++i) {
            // Committed and touched, each its own region.
            if (auto* page = static_cast<char*>(VirtualAlloc(nullptr, 65536, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE))) {
                page[0] = 1;
            }
        }
        for (const wchar_t* dll : {L"shell32.dll", L"ole32.dll", L"wininet.dll", L"comctl32.dll"}) LoadSystemLibrary(dll);
        for (int i = 0; i < 40; ++i) {
            threads.push_back(CreateThread(nullptr, 0, [](void*) -> DWORD { Sleep(INFINITE); return 0; }, nullptr, 0, nullptr));
        }
    }
    // bench/dumps starts a target with no one waiting for it.
    if (const HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, readyEvent)) SetEvent(ready);
    Sleep(INFINITE);
    return 0;
}

struct Target {
    PROCESS_INFORMATION process{};
    std::wstring name;
};

bool StartTarget(const wchar_t* kind, Target& target) {
    wchar_t self[MAX_PATH]{};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring eventName = std::wstring(L"QuenmarlDumpBench") + kind + std::to_wstring(GetCurrentProcessId());
    const HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
    std::wstring line = L"\"" + std::wstring(self) + L"\" child " + kind + L" " + eventName;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                        &target.process)) {
        return false;
    }
    const HANDLE waits[] = {ready, target.process.hProcess};
    const bool up = WaitForMultipleObjects(2, waits, FALSE, 60000) == WAIT_OBJECT_0;
    CloseHandle(ready);
    const std::wstring path(self);
    target.name = path.substr(path.find_last_of(L"\\/") + 1);
    return up;
}

// MiniDumpNormal of the process into a file of the folder, deleted again; its milliseconds.
double PlainDumpMs(DWORD pid, const std::wstring& file, std::uint64_t& bytes) {
    static const auto writeDump = SystemFunction<decltype(&MiniDumpWriteDump)>(L"dbghelp.dll", "MiniDumpWriteDump");
    const double start = NowMs();
    const HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    const HANDLE out = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool ok = process && out != INVALID_HANDLE_VALUE && writeDump &&
                    writeDump(process, pid, out, MiniDumpNormal, nullptr, nullptr, nullptr);
    LARGE_INTEGER size{};
    if (out != INVALID_HANDLE_VALUE) GetFileSizeEx(out, &size);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (process) CloseHandle(process);
    const double ms = NowMs() - start;
    DeleteFileW(file.c_str());
    bytes = static_cast<std::uint64_t>(size.QuadPart);
    return ok ? ms : -1;
}

int Bench(unsigned rounds) {
    wchar_t temporary[MAX_PATH]{};
    GetTempPathW(MAX_PATH, temporary);
    const std::wstring subfolder = L"quenmarl-dump-bench-" + std::to_wstring(GetCurrentProcessId());
    const auto platform = MakeWindowsDumpPlatform(temporary, {subfolder});
    std::wstring whyNot;
    const auto folder = platform->OpenFolder(whyNot);
    if (!folder) {
        std::fwprintf(stderr, L"no folder: %ls\n", whyNot.c_str());
        return 1;
    }
    const std::wstring folderPath = std::wstring(temporary) + subfolder;

    std::wprintf(L"%-6ls %12ls %12ls %8ls %12ls %12ls\n", L"target", L"program ms", L"normal ms", L"ratio", L"program KB",
                 L"normal KB");
    for (const wchar_t* kind : {L"small", L"mid"}) {
        Target target;
        if (!StartTarget(kind, target)) {
            std::fwprintf(stderr, L"the %ls target did not start\n", kind);
            return 1;
        }
        std::vector<double> ours, plain;
        std::uint64_t ourBytes = 0, plainBytes = 0;
        for (unsigned round = 0; round < rounds; ++round) {
            const std::wstring name = DumpFileName(target.name, target.process.dwProcessId,
                                                   LocalDateTime{2026, 1, 1, 1, 0, 0, static_cast<std::uint16_t>(round % 60)});
            const double start = NowMs();
            const DumpWriteResult dump = folder->WriteDump(target.process.dwProcessId, target.name, name);
            const double ms = NowMs() - start;
            if (!dump.written) {
                std::fwprintf(stderr, L"dump failed: %ls\n", dump.error.c_str());
                return 1;
            }
            ours.push_back(ms);
            ourBytes = dump.bytes;
            folder->Remove(name);
            plain.push_back(PlainDumpMs(target.process.dwProcessId, folderPath + L"\\plain.dmp", plainBytes));
        }
        TerminateProcess(target.process.hProcess, 0);
        WaitForSingleObject(target.process.hProcess, 10000);
        CloseHandle(target.process.hProcess);
        CloseHandle(target.process.hThread);
        const double o = Median(ours), p = Median(plain);
        std::wprintf(L"%-6ls %12.1f %12.1f %8.2f %12llu %12llu\n", kind, o, p, p > 0 ? o / p : 0.0,
                     static_cast<unsigned long long>(ourBytes / 1024), static_cast<unsigned long long>(plainBytes / 1024));
        std::fflush(stdout);
    }
    RemoveDirectoryW(folderPath.c_str());
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 4 && std::wstring(argv[1]) == L"child") return Child(std::wstring(argv[2]) == L"mid", argv[3]);
    const unsigned rounds = argc > 1 ? static_cast<unsigned>(std::wcstoul(argv[1], nullptr, 10)) : 5;
    return Bench(rounds == 0 ? 5 : rounds);
}
