// The clean-up of the earlier product, which ran under the name Ferrowick: its settings are copied
// once, its data folder is taken over, and its Run value and scheduled task go.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "settings/startup_target.h"

namespace quenmarl {

// Starts a program by its full path as a hidden process without a console window and waits for it
// at most timeoutMs (0: not at all). True when it started; its outcome is not examined.
bool RunHiddenProcess(const std::wstring& application, const std::wstring& commandLine, DWORD timeoutMs);

struct LegacyInstall {
    std::wstring legacySettingsKey = L"Software\\Ferrowick";  // under the current user
    std::wstring settingsKey = L"Software\\Quenmarl";
    std::wstring legacyFolderName = L"Ferrowick";  // in the roaming application-data folder
    std::wstring folderName = L"Quenmarl";
    std::wstring legacyRunValueName = L"Ferrowick";
    std::wstring legacyTaskName = L"FerrowickAdminAutoStart";
    StartupTarget target;  // the Run value written in place of the legacy one
    // Runs the task-deletion tool; RunHiddenProcess, not waited for, when empty.
    std::function<void(const std::wstring& application, const std::wstring& commandLine)> runTool;
};

// At every start. Each step fails silently and skips only itself:
// 1. the legacy settings key is copied value by value into the settings key, only when this call
//    created that key (an existing one is never overwritten);
// 2. the legacy data folder is renamed to the program's, only when no entry of that name exists;
// 3. the legacy Run value is deleted and, when the program has none, the program's is written.
void MigrateLegacyInstall(const LegacyInstall& legacy = {});

// Starts the system folder's schtasks.exe, hidden, to delete the legacy task, and returns at once:
// the task almost never exists, and the start-up does not wait for a tool to find that out.
void DeleteLegacyTask(const LegacyInstall& legacy = {});

}  // namespace quenmarl
