#include "ui/file_dialog.h"

#include <commdlg.h>
#include <shlobj.h>

#include <algorithm>
#include <mutex>

#include "common/known_folders_win.h"
#include "common/system_library_win.h"

namespace quenmarl {
namespace {

using AskFunction = decltype(&GetOpenFileNameW);  // the save dialog's entry point has the same type

// The folder of the file chosen last in this run; dialogs run on the main window's thread and on
// each alert log window's.
std::mutex lastFolderMutex;
std::wstring lastFolder;  // under lastFolderMutex; empty until a file is chosen

std::wstring DocumentsFolder() { return ShellFolderPath(CSIDL_PERSONAL).value_or(std::wstring()); }

void RememberFolderOf(const std::wstring& path) {
    const std::size_t separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos) return;
    // A root keeps its separator ("C:\"): "C:" alone would mean that drive's current folder.
    const std::wstring folder = path.substr(0, separator == 0 || path[separator - 1] == L':' ? separator + 1 : separator);
    std::lock_guard lock(lastFolderMutex);
    lastFolder = folder;
}

std::optional<std::wstring> AskFilePath(AskFunction ask, HWND owner, const FileDialogText& text, DWORD flags) {
    if (!ask) return std::nullopt;
    const std::wstring filters = DialogFilter(text.filter);
    const std::wstring folder = FileDialogFolder();
    wchar_t path[MAX_PATH] = L"";  // the dialogs' file name buffer, holding the proposed name
    text.proposedName.copy(path, std::min<std::size_t>(text.proposedName.size(), MAX_PATH - 1));
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filters.c_str();
    dialog.lpstrFile = path;
    dialog.nMaxFile = MAX_PATH;
    dialog.lpstrTitle = text.title.empty() ? nullptr : text.title.c_str();
    dialog.lpstrDefExt = text.defaultExtension;
    dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    dialog.Flags = flags | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (!ask(&dialog)) return std::nullopt;
    std::wstring chosen(path);
    RememberFolderOf(chosen);
    return chosen;
}

}  // namespace

std::wstring DialogFilter(std::wstring_view text) {
    std::wstring filter(text);
    std::replace(filter.begin(), filter.end(), L'|', L'\0');
    return filter;
}

std::wstring FileDialogFolder() {
    {
        std::lock_guard lock(lastFolderMutex);
        if (!lastFolder.empty()) return lastFolder;
    }
    return DocumentsFolder();
}

void ResetFileDialogFolderForTesting() {
    std::lock_guard lock(lastFolderMutex);
    lastFolder.clear();
}

std::optional<std::wstring> AskSaveFilePath(HWND owner, const FileDialogText& text, ExistingFile existing) {
    static const auto getSaveFileName = SystemFunction<AskFunction>(L"comdlg32.dll", "GetSaveFileNameW");
    return AskFilePath(getSaveFileName, owner, text, existing == ExistingFile::AskBeforeReplacing ? OFN_OVERWRITEPROMPT : 0);
}

std::optional<std::wstring> AskOpenFilePath(HWND owner, const FileDialogText& text) {
    static const auto getOpenFileName = SystemFunction<AskFunction>(L"comdlg32.dll", "GetOpenFileNameW");
    return AskFilePath(getOpenFileName, owner, text, OFN_FILEMUSTEXIST);
}

}  // namespace quenmarl
