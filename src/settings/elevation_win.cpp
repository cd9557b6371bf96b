/*
 * Finds the program file to start, tells whether this process is elevated, and starts a program
 * elevated through the shell. The functions share no state; starting without a given path uses
 * this process's own executable. Failures come back as false or an empty result, without saying
 * which step failed.
 */
#include "settings/elevation_win.h"

#include <windows.h>
#include <shellapi.h>

#include "common/unique_handle_win.h"

namespace quenmarl {

std::optional<std::wstring> OwnProgramPath() {
    // Long paths exceed MAX_PATH; a truncated path would start nothing, so grow until it fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return std::nullopt;
        // The count leaves out the NUL when the path fits; a truncated path returns the whole
        // buffer size and fails this test.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        if (path.size() >= 32768) return std::nullopt;
        // 260 doubles up to 33280, the last size tried.
        path.resize(path.size() * 2);
    }
}

std::optional<std::wstring> ProgramPathOf(const StartupTarget& target) {
    if (!target.programPath.empty()) return target.programPath;
    return OwnProgramPath();
}

bool IsElevated() {
    UniqueKernelHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size)) return false;
    return elevation.TokenIsElevated != 0;
}

bool RunElevated(std::wstring_view parameters, bool wait, std::uint32_t* exitCode, std::wstring_view programPath) {
    std::wstring file(programPath);
    if (file.empty()) {
        auto own = OwnProgramPath();
        if (!own) return false;
        file = std::move(*own);
    }
    // A view need not end in NUL, which the shell call requires.
    const std::wstring params(parameters);

    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // No error box of the shell's own: the outcome is the result alone (the elevation prompt still shows).
    info.fMask = SEE_MASK_FLAG_NO_UI | (wait ? SEE_MASK_NOCLOSEPROCESS : 0);
    info.hwnd = nullptr;
    info.lpVerb = L"runas";
    info.lpFile = file.c_str();
    info.lpParameters = params.c_str();
    info.lpDirectory = nullptr;
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) return false;  // also a declined prompt
    if (!wait) return true;

    UniqueKernelHandle process(info.hProcess);
    if (process) {
        // Waits first because a process still running reports STILL_ACTIVE as its exit code.
        WaitForSingleObject(process.get(), INFINITE);
        DWORD code = 0;
        if (exitCode && GetExitCodeProcess(process.get(), &code)) *exitCode = code;
    }
    return true;
}

}  // namespace quenmarl
