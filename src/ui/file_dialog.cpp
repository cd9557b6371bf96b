#include "ui/file_dialog.h"

#include <commdlg.h>

#include <algorithm>

#include "common/system_library_win.h"

namespace quenmarl {
namespace {

using AskFunction = decltype(&GetOpenFileNameW);  // the save dialog's entry point has the same type

std::optional<std::wstring> AskFilePath(AskFunction ask, HWND owner, std::wstring_view filter,
                                        const wchar_t* defaultExtension, const wchar_t* initialFolder, DWORD flags) {
    if (!ask) return std::nullopt;
    const std::wstring filters = DialogFilter(filter);
    wchar_t path[MAX_PATH] = L"";  // the dialogs' file name buffer
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filters.c_str();
    dialog.lpstrFile = path;
    dialog.nMaxFile = MAX_PATH;
    dialog.lpstrDefExt = defaultExtension;
    dialog.lpstrInitialDir = initialFolder;
    dialog.Flags = flags | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (!ask(&dialog)) return std::nullopt;
    return std::wstring(path);
}

}  // namespace

std::wstring DialogFilter(std::wstring_view text) {
    std::wstring filter(text);
    std::replace(filter.begin(), filter.end(), L'|', L'\0');
    return filter;
}

std::optional<std::wstring> AskSaveFilePath(HWND owner, std::wstring_view filter, const wchar_t* defaultExtension,
                                            ExistingFile existing) {
    static const auto getSaveFileName = SystemFunction<AskFunction>(L"comdlg32.dll", "GetSaveFileNameW");
    return AskFilePath(getSaveFileName, owner, filter, defaultExtension, nullptr,
                       existing == ExistingFile::AskBeforeReplacing ? OFN_OVERWRITEPROMPT : 0);
}

std::optional<std::wstring> AskOpenFilePath(HWND owner, std::wstring_view filter, const wchar_t* initialFolder) {
    static const auto getOpenFileName = SystemFunction<AskFunction>(L"comdlg32.dll", "GetOpenFileNameW");
    return AskFilePath(getOpenFileName, owner, filter, nullptr, initialFolder, OFN_FILEMUSTEXIST);
}

}  // namespace quenmarl
