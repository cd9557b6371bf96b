#include "update/update_watcher_win.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>

#include "common/text_file.h"
#include "common/trace.h"
#include "common/unique_handle_win.h"
#include "settings/elevation_win.h"
#include "update/update_watcher.h"

namespace quenmarl {
namespace {

// A silent install takes seconds; one that has not ended after this long is taken as failed, so
// that the old program comes back rather than nothing.
constexpr DWORD kInstallerWaitMs = 10 * 60 * 1000;
constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quenmarl";

std::wstring SystemFolder() {
    wchar_t folder[MAX_PATH]{};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(folder, length) : std::wstring();
}

// Where the installer put the program: the install location it records for every user, written by
// the elevated installer and so not changeable by the user's own processes.
std::optional<std::wstring> InstalledProgram() {
    wchar_t folder[MAX_PATH]{};
    DWORD bytes = sizeof(folder) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kUninstallKey, L"InstallLocation", RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr,
                     folder, &bytes) != ERROR_SUCCESS ||
        folder[0] == L'\0') {
        return std::nullopt;
    }
    std::wstring path(folder);
    if (!path.ends_with(L'\\')) path += L'\\';
    path += L"quenmarl.exe";
    if (!PathExists(path) || IsFolder(path)) return std::nullopt;
    return path;
}

// An inheritable copy of a handle of this process, for the watcher.
UniqueKernelHandle InheritableCopy(HANDLE handle) {
    UniqueKernelHandle copy;
    const HANDLE self = GetCurrentProcess();
    if (!DuplicateHandle(self, handle, self, copy.put(), 0, TRUE, DUPLICATE_SAME_ACCESS)) return {};
    return copy;
}

struct AttributeListDeleter {
    void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const {
        DeleteProcThreadAttributeList(list);
        delete[] reinterpret_cast<std::uint8_t*>(list);
    }
};
using UniqueAttributeList = std::unique_ptr<std::remove_pointer_t<LPPROC_THREAD_ATTRIBUTE_LIST>, AttributeListDeleter>;

// An attribute list that lets the child inherit these handles and no other.
UniqueAttributeList InheritOnly(std::span<HANDLE> handles) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    auto* raw = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(new std::uint8_t[size]);
    if (!InitializeProcThreadAttributeList(raw, 1, 0, &size)) {
        delete[] reinterpret_cast<std::uint8_t*>(raw);
        return nullptr;
    }
    UniqueAttributeList list(raw);
    if (!UpdateProcThreadAttribute(list.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                   handles.size_bytes(), nullptr, nullptr)) {
        return nullptr;
    }
    return list;
}

// Starts a program by its full path with a command line of ours, working in the system folder (not
// the program's folder, which an uninstall must be able to remove).
bool StartProgram(const std::wstring& path, std::wstring commandLine, STARTUPINFOW& startup, DWORD flags, bool inherit) {
    const std::wstring folder = SystemFolder();
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, inherit ? TRUE : FALSE, flags, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &started)) {
        return false;
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return true;
}

}  // namespace

std::wstring PrepareUpdateWatcher(const std::wstring& folder) {
    const std::optional<std::wstring> program = OwnProgramPath();
    if (!program) return {};
    std::wstring watcher = folder;
    if (!watcher.ends_with(L'\\')) watcher += L'\\';
    watcher += kUpdateWatcherFileName;
    // A file or a link left in the way goes first, and the copy never replaces one, so nothing is
    // written through a link.
    DeleteFileW(watcher.c_str());
    if (!CopyFileW(program->c_str(), watcher.c_str(), TRUE)) {
        DebugTrace(L"ERROR copying the update watcher to %s (%u)", watcher, GetLastError());
        return {};
    }
    return watcher;
}

bool StartUpdateWatcher(const std::wstring& watcherPath, HANDLE installer) {
    const std::optional<std::wstring> program = OwnProgramPath();
    UniqueKernelHandle installerCopy = InheritableCopy(installer);
    UniqueKernelHandle self = InheritableCopy(GetCurrentProcess());
    if (!program || !installerCopy || !self) {
        DebugTrace(L"ERROR starting the update watcher: no handles to hand over (%u)", GetLastError());
        return false;
    }
    std::array<HANDLE, 2> handed{installerCopy.get(), self.get()};
    const UniqueAttributeList attributes = InheritOnly(handed);
    if (!attributes) {
        DebugTrace(L"ERROR starting the update watcher: no attribute list (%u)", GetLastError());
        return false;
    }
    UpdateWatcherArguments arguments;
    arguments.installer = reinterpret_cast<std::uintptr_t>(installerCopy.get());
    arguments.program = reinterpret_cast<std::uintptr_t>(self.get());
    arguments.programPath = *program;
    const std::wstring commandLine = UpdateWatcherCommandLine(watcherPath, arguments);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.lpAttributeList = attributes.get();
    if (!StartProgram(watcherPath, commandLine, startup.StartupInfo, EXTENDED_STARTUPINFO_PRESENT, true)) {
        DebugTrace(L"ERROR starting the update watcher %s (%u)", watcherPath, GetLastError());
        return false;
    }
    DebugTrace(L"Update watcher started: %s", commandLine);
    return true;
}

int RunUpdateWatcher(std::wstring_view commandLine, ISettingsStore& store) {
    const std::optional<UpdateWatcherArguments> arguments = ParseUpdateWatcherArguments(commandLine);
    if (!arguments) {
        DebugTrace(L"Update watcher: the command line names no installer and program");
        return 2;
    }
    const UniqueKernelHandle installer(reinterpret_cast<HANDLE>(arguments->installer));
    const UniqueKernelHandle program(reinterpret_cast<HANDLE>(arguments->program));
    DebugTrace(L"Update watcher %u: waiting for the installer and for %s to end", GetCurrentProcessId(),
               arguments->programPath);

    // Both must have ended: the old program still running would take the new start for a second
    // instance, and the installer's exit code tells whether the update happened.
    const std::array<HANDLE, 2> waited{installer.get(), program.get()};
    WaitForMultipleObjects(static_cast<DWORD>(waited.size()), waited.data(), TRUE, kInstallerWaitMs);
    DWORD code = STILL_ACTIVE;
    std::optional<std::uint32_t> exitCode;
    if (GetExitCodeProcess(installer.get(), &code) && code != STILL_ACTIVE) exitCode = code;
    if (exitCode) {
        DebugTrace(L"Update watcher: the installer ended with exit code %u", *exitCode);
    } else {
        DebugTrace(L"Update watcher: the installer did not end within %u minutes", kInstallerWaitMs / 60000);
    }
    if (exitCode != 0u) {
        // No update happened, so the program must not announce one.
        if (const std::unique_ptr<ISettingsKey> key = store.CreateKey()) key->WriteNumber(L"UpdateFinished", 0);
    }

    const std::wstring target = ProgramAfterUpdate(exitCode, InstalledProgram(), arguments->programPath);
    const std::wstring trayCommand = TrayCommandLine(target);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (!StartProgram(target, trayCommand, startup, 0, false)) {
        DebugTrace(L"Update watcher: ERROR starting %s (%u)", trayCommand, GetLastError());
        return 1;
    }
    DebugTrace(L"Update watcher: started %s", trayCommand);
    return 0;
}

}  // namespace quenmarl
