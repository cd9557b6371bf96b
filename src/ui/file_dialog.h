// The common open and save dialogs, for the windows that import, export and choose files. comdlg32
// is loaded at first use: the tray never needs it.
//
// Every dialog of a run starts in one folder: the user's Documents folder until a file is chosen,
// then the folder of the file chosen last, in whichever window it was.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace quenmarl {

// A filter as the string table gives it ("JSON Files (*.json)|*.json|All Files (*.*)|*.*||"), with
// every "|" turned into the string end the dialogs expect.
std::wstring DialogFilter(std::wstring_view text);

// What a dialog shows: its title, its filter (string-table form), the extension appended to a name
// typed without one (none: nothing appended) and the file name it proposes (empty: none).
struct FileDialogText {
    std::wstring title;
    std::wstring filter;
    const wchar_t* defaultExtension = nullptr;
    std::wstring proposedName;
};

// The save dialog: the chosen path, or nothing when the user cancels. An existing file is confirmed
// before it is chosen, unless the file is one the program appends to (the alert log).
enum class ExistingFile { AskBeforeReplacing, AppendedTo };
std::optional<std::wstring> AskSaveFilePath(HWND owner, const FileDialogText& text,
                                            ExistingFile existing = ExistingFile::AskBeforeReplacing);

// The open dialog for an existing file.
std::optional<std::wstring> AskOpenFilePath(HWND owner, const FileDialogText& text);

// The folder the next dialog starts in: the last chosen file's, else Documents (empty when neither
// is known).
std::wstring FileDialogFolder();

// For tests: forget the last chosen folder, as at the start of a run.
void ResetFileDialogFolderForTesting();

}  // namespace quenmarl
