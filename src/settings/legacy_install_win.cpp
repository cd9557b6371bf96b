#include "settings/legacy_install_win.h"

#include <vector>

#include "common/format.h"
#include "common/known_folders.h"
#include "common/text_file.h"
#include "common/unique_handle_win.h"
#include "settings/elevation_win.h"
#include "settings/run_value_win.h"

namespace quenmarl {
namespace {

void CopyLegacySettings(const LegacyInstall& legacy) {
    UniqueRegKey from;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, legacy.legacySettingsKey.c_str(), 0, KEY_READ, from.put()) != ERROR_SUCCESS) {
        from.release();
        return;
    }
    UniqueRegKey to;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, legacy.settingsKey.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                        to.put(), &disposition) != ERROR_SUCCESS) {
        to.release();
        return;
    }
    if (disposition != REG_CREATED_NEW_KEY) return;

    // Buffers sized by the key itself, so that no value is left behind for being long: the copy
    // happens once, and whatever it skips is gone for good.
    DWORD maxName = 0, maxData = 0;
    if (RegQueryInfoKeyW(from.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxName, &maxData,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return;
    std::vector<wchar_t> name(maxName + 1);
    std::vector<BYTE> data(maxData + 1);
    for (DWORD index = 0;; ++index) {
        DWORD nameChars = static_cast<DWORD>(name.size());
        DWORD dataBytes = static_cast<DWORD>(data.size());
        DWORD type = 0;
        if (RegEnumValueW(from.get(), index, name.data(), &nameChars, nullptr, &type, data.data(), &dataBytes) !=
            ERROR_SUCCESS)
            break;  // no more items, or an error: the copy ends either way
        RegSetValueExW(to.get(), name.data(), 0, type, data.data(), dataBytes);
    }
}

void MoveLegacyDataFolder(const LegacyInstall& legacy) {
    const auto roaming = RoamingAppDataFolder();
    if (!roaming) return;
    const std::wstring from = JoinPath(*roaming, legacy.legacyFolderName);
    const std::wstring to = JoinPath(*roaming, legacy.folderName);
    if (!IsFolder(from)) return;
    if (PathExists(to)) return;  // never over the program's own folder
    MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED);
}

void ReplaceLegacyRunValue(const LegacyInstall& legacy) {
    UniqueRegKey key = OpenRunKey(KEY_QUERY_VALUE | KEY_SET_VALUE);
    if (!key || !HasValue(key.get(), legacy.legacyRunValueName)) return;
    RegDeleteValueW(key.get(), legacy.legacyRunValueName.c_str());
    if (HasValue(key.get(), legacy.target.runValueName)) return;
    if (const auto path = ProgramPathOf(legacy.target)) WriteRunValue(key.get(), legacy.target.runValueName, *path);
}

}  // namespace

void DeleteLegacyTask(const LegacyInstall& legacy) {
    // By its full path in the system folder: a bare "schtasks" would be searched for in the current
    // folder and along PATH first, and whatever program of that name sits there would run.
    wchar_t system[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    const std::wstring application = Format(L"%s\\schtasks.exe", system);
    const std::wstring commandLine =
        Format(L"\"%s\" /Delete /TN \"%s\" /F", application, legacy.legacyTaskName);
    if (legacy.runTool)
        legacy.runTool(application, commandLine);
    else
        RunHiddenProcess(application, commandLine, 0);
}

bool RunHiddenProcess(const std::wstring& application, const std::wstring& commandLine, DWORD timeoutMs) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION info{};
    std::wstring line = commandLine;  // CreateProcessW may write into it
    if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &info))
        return false;
    UniqueKernelHandle process(info.hProcess);
    UniqueKernelHandle thread(info.hThread);
    if (timeoutMs != 0) WaitForSingleObject(process.get(), timeoutMs);
    return true;
}

void MigrateLegacyInstall(const LegacyInstall& legacy) {
    CopyLegacySettings(legacy);
    MoveLegacyDataFolder(legacy);
    ReplaceLegacyRunValue(legacy);
}

}  // namespace quenmarl
