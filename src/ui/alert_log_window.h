// The alert log window (dialog 132), run modally on a thread of its own for each request; several
// may be open at once. It lists the alert history as it was when the window opened, oldest on top,
// exports the live history as CSV and clears it. Under the list, a details pane shows the selected
// alert's violation, rule, handle types and dump, whose folder it can open.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

namespace quenmarl {

// The dialog procedure; the dialog's init parameter is the Application.
INT_PTR CALLBACK AlertLogDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// For tests: the path that Export CSV writes to instead of asking with the save dialog (nothing:
// ask the user).
void SetAlertExportPathForTesting(std::optional<std::wstring> path);

// For tests: what "Open Dump Folder" calls instead of the shell (empty: the shell).
void SetShowDumpInFolderForTesting(std::function<bool(const std::wstring& path)> show);

}  // namespace quenmarl
