#include "update/installer_win.h"

#include <shellapi.h>
#include <softpub.h>
#include <wintrust.h>

#include <algorithm>
#include <vector>

#include "common/own_folder_win.h"
#include "common/system_library_win.h"
#include "common/trace.h"
#include "common/unique_handle_win.h"
#include "update/download.h"
#include "update/update_server.h"
#include "update/update_watcher_win.h"

namespace quenmarl {
namespace {

void WriteUpdateFinished(ISettingsStore& store, std::uint32_t value) {
    if (const std::unique_ptr<ISettingsKey> key = store.CreateKey()) key->WriteNumber(L"UpdateFinished", value);
}

// The installer's folder, of the program's own; the handle keeps it from being renamed or replaced
// while the installer is written, checked and started from it.
UniqueFileHandle OpenInstallerFolder(const std::wstring& folder) {
    UniqueFileHandle handle = OpenOwnFolder(folder);
    if (!handle) DebugTrace(L"DownloadAndLaunchInstaller - %s is not a folder of its own; not used", folder);
    return handle;
}

bool WriteAll(HANDLE file, std::span<const std::uint8_t> data) {
    DWORD written = 0;
    return data.size() <= MAXDWORD && WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
           written == data.size();
}

// Whether the open file holds exactly `expected`.
bool HoldsExactly(HANDLE file, std::span<const std::uint8_t> expected) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || static_cast<std::uint64_t>(size.QuadPart) != expected.size()) return false;
    std::vector<std::uint8_t> piece(1 << 20);
    std::size_t offset = 0;
    while (offset < expected.size()) {
        DWORD read = 0;
        const auto want = static_cast<DWORD>(std::min(piece.size(), expected.size() - offset));
        if (!ReadFile(file, piece.data(), want, &read, nullptr) || read != want ||
            !std::equal(piece.begin(), piece.begin() + want, expected.begin() + static_cast<std::ptrdiff_t>(offset))) {
            return false;
        }
        offset += want;
    }
    return true;
}

}  // namespace

LONG VerifyFileSignature(HANDLE file, const std::wstring& path) {
    static const auto verify = SystemFunction<decltype(&WinVerifyTrust)>(L"wintrust.dll", "WinVerifyTrust");
    if (!verify) return static_cast<LONG>(TRUST_E_PROVIDER_UNKNOWN);

    WINTRUST_FILE_INFO fileInfo{};
    fileInfo.cbStruct = sizeof(fileInfo);
    fileInfo.pcwszFilePath = path.c_str();
    fileInfo.hFile = file;  // the open file itself, so what is checked is what stays held
    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_SAFER_FLAG;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG result = verify(nullptr, &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    verify(nullptr, &action, &data);
    return result;
}

bool LaunchInstaller(std::span<const std::uint8_t> installer, const InstallerPaths& paths, ISettingsStore& store) {
    const UniqueFileHandle folder = OpenInstallerFolder(paths.folder);
    if (!folder) return false;

    // A file or a link left in the way goes first, so nothing is written through a link.
    DeleteFileW(paths.file.c_str());
    {
        UniqueFileHandle file(CreateFileW(paths.file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                          nullptr));
        if (!file) {
            DebugTrace(L"ERROR creating file");
            return false;
        }
        if (!WriteAll(file.get(), installer)) {
            DebugTrace(L"ERROR writing file");
            return false;
        }
    }

    // From here to the start, nobody may write, rename or delete the file; what it holds is
    // compared with what was downloaded, so nothing can have slipped in before this handle.
    UniqueFileHandle held(CreateFileW(paths.file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!held || !HoldsExactly(held.get(), installer)) {
        DebugTrace(L"DownloadAndLaunchInstaller - %s changed after it was written", paths.file);
        return false;
    }

    const LONG trust = VerifyFileSignature(held.get(), paths.file);
    if (trust != 0) {
        DebugTrace(L"WinVerifyTrust failed with 0x%08X for %s", static_cast<std::uint32_t>(trust), paths.file);
        DebugTrace(L"ERROR: digital signature verification failed for %s", paths.file);
        held.reset();
        DeleteFileW(paths.file.c_str());
        return false;
    }

    // The program comes back after the update through a watcher of the user's own, never through
    // the installer, which runs elevated (perhaps as another account).
    const std::wstring watcher = PrepareUpdateWatcher(paths.folder);
    if (watcher.empty()) return false;

    DebugTrace(L"Launching installer: %s", paths.file);
    WriteUpdateFinished(store, 1);
    // The full path decides what runs; neither the working folder nor the search path takes part.
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof(execute);
    execute.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    execute.lpVerb = L"open";
    execute.lpFile = paths.file.c_str();
    execute.lpParameters = kInstallerArguments;
    execute.lpDirectory = paths.folder.c_str();
    execute.nShow = SW_SHOWNORMAL;
    const bool started = ShellExecuteExW(&execute) != FALSE;
    const UniqueKernelHandle process(execute.hProcess);
    if (started && process) {
        // The installer runs whether or not the watcher could start; without it the user starts
        // the new version, which still announces the update.
        StartUpdateWatcher(watcher, process.get());
        return true;
    }

    DebugTrace(L"ERROR Launching %s", paths.file);
    WriteUpdateFinished(store, 0);
    return started;
}

bool DownloadAndLaunchInstaller(ISettingsStore& store, bool includeBetas, const HttpClientFactory& makeClient,
                                const std::optional<std::wstring>& policyServerUrl) {
    std::wstring temporary(4096, L'\0');
    const DWORD length = GetTempPathW(static_cast<DWORD>(temporary.size()), temporary.data());
    if (length == 0 || length >= temporary.size()) {
        DebugTrace(L"DownloadAndLaunchInstaller - The temporary folder is unknown");
        return false;
    }
    temporary.resize(length);
    const InstallerPaths paths = InstallerPathsIn(temporary);
    DebugTrace(L"Download save path: %s", paths.file);

    std::optional<std::wstring> url;
    {
        const std::unique_ptr<ISettingsKey> key = store.OpenKey(KeyAccess::Read);
        url = UpdateServerAddress(key.get(), includeBetas ? kBetaInstallerPath : kStableInstallerPath,
                                  L"DownloadAndLaunchInstaller", policyServerUrl);
    }
    std::optional<std::vector<std::uint8_t>> installer;
    if (url) installer = DownloadUnlessSilent(makeClient, *url);
    if (!installer || installer->empty()) {
        DebugTrace(L"ERROR downloading file");
        return false;
    }
    return LaunchInstaller(*installer, paths, store);
}

}  // namespace quenmarl
