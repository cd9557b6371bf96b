// The watcher that restarts the program after a self-update, on Windows.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "settings/settings_store.h"

namespace quenmarl {

// The running program copied as the watcher into `folder` (the installer's folder, held by the
// caller): its path, or empty when the copy failed.
std::wstring PrepareUpdateWatcher(const std::wstring& folder);

// Starts the prepared watcher with this process's own token, handing it the installer's process and
// this process: true when it runs.
bool StartUpdateWatcher(const std::wstring& watcherPath, HANDLE installer);

// The watcher's whole life ("--after-update"): waits for the installer and the old program to end,
// clears UpdateFinished when the installer failed, and starts the installed (or the old) program in
// the tray. The exit code is 0 when a program was started.
int RunUpdateWatcher(std::wstring_view commandLine, ISettingsStore& store);

}  // namespace quenmarl
