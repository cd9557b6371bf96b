// The common open and save dialogs, for the windows that import and export files. comdlg32 is
// loaded at first use: the tray never needs it.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace quenmarl {

// A filter as the string table gives it ("JSON Files (*.json)|*.json|All Files (*.*)|*.*||"), with
// every "|" turned into the string end the dialogs expect.
std::wstring DialogFilter(std::wstring_view text);

// The save dialog: the chosen path, or nothing when the user cancels. defaultExtension is appended
// to a name typed without one. An existing file is confirmed before it is chosen, unless the file
// is one the program appends to (the alert log).
enum class ExistingFile { AskBeforeReplacing, AppendedTo };
std::optional<std::wstring> AskSaveFilePath(HWND owner, std::wstring_view filter, const wchar_t* defaultExtension,
                                            ExistingFile existing = ExistingFile::AskBeforeReplacing);

// The open dialog for an existing file, starting in initialFolder when given.
std::optional<std::wstring> AskOpenFilePath(HWND owner, std::wstring_view filter, const wchar_t* initialFolder);

}  // namespace quenmarl
