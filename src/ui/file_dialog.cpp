#include "ui/file_dialog.h"

#include <commdlg.h>

#include <algorithm>

#include "common/system_library_win.h"

namespace quenmarl {
namespace {

constexpr DWORD kPathChars = MAX_PATH;  // the dialogs' file name buffer

template <typename Ask>
std::optional<std::wstring> RunFileDialog(Ask ask, OPENFILENAMEW& dialog) {
    if (!ask) return std::nullopt;
    wchar_t path[kPathChars] = L"";
    dialog.lStructSize = sizeof(dialog);
    dialog.lpstrFile = path;
    dialog.nMaxFile = kPathChars;
    if (!ask(&dialog)) return std::nullopt;
    return std::wstring(path);
}

}  // namespace

std::wstring DialogFilter(std::wstring_view text) {
    std::wstring filter(text);
    std::replace(filter.begin(), filter.end(), L'|', L'\0');
    return filter;
}

std::optional<std::wstring> AskSaveFilePath(HWND owner, std::wstring_view filter, const wchar_t* defaultExtension) {
    static const auto getSaveFileName = SystemFunction<decltype(&GetSaveFileNameW)>(L"comdlg32.dll", "GetSaveFileNameW");
    const std::wstring filters = DialogFilter(filter);
    OPENFILENAMEW dialog{};
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filters.c_str();
    dialog.lpstrDefExt = defaultExtension;
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    return RunFileDialog(getSaveFileName, dialog);
}

std::optional<std::wstring> AskOpenFilePath(HWND owner, std::wstring_view filter, const wchar_t* initialFolder) {
    static const auto getOpenFileName = SystemFunction<decltype(&GetOpenFileNameW)>(L"comdlg32.dll", "GetOpenFileNameW");
    const std::wstring filters = DialogFilter(filter);
    OPENFILENAMEW dialog{};
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filters.c_str();
    dialog.lpstrInitialDir = initialFolder;
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    return RunFileDialog(getOpenFileName, dialog);
}

}  // namespace quenmarl
