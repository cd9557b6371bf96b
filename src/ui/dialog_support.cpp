/*
 * Wraps common window and control calls for the dialogs in helpers that keep no state: each works
 * on the handle it is given, and the text and check-box helpers find their control by its id.
 */
#include "ui/dialog_support.h"

#include <commctrl.h>

#include <algorithm>
#include <vector>

#include "common/format.h"
#include "common/string_resources.h"
#include "resource.h"

namespace quenmarl {

void SetProgramIcons(HWND window) {
    const HINSTANCE resources = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
    for (const auto& [which, size] : {std::pair{ICON_SMALL, 16}, std::pair{ICON_BIG, 32}}) {
        // An icon that does not load is skipped, since WM_SETICON with a null handle would take
        // the window's icon away.
        if (HANDLE icon = LoadImageW(resources, MAKEINTRESOURCEW(IDI_QUENMARL), IMAGE_ICON, size, size, LR_SHARED)) {
            SendMessageW(window, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
        }
    }
}

std::wstring ControlText(HWND dialog, int id, std::size_t bufferChars) {
    std::vector<wchar_t> buffer(bufferChars, L'\0');
    const UINT length = GetDlgItemTextW(dialog, id, buffer.data(), static_cast<int>(buffer.size()));
    // The returned length leaves out the terminator, so the zeros that fill the buffer stay out of
    // the result.
    return std::wstring(buffer.data(), length);
}

void SetControlText(HWND dialog, int id, std::wstring_view text) {
    // The view need not end in a zero, so a terminated copy is passed.
    SetDlgItemTextW(dialog, id, std::wstring(text).c_str());
}

bool IsChecked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

void SetChecked(HWND dialog, int id, bool checked) { CheckDlgButton(dialog, id, checked ? BST_CHECKED : BST_UNCHECKED); }

void FitLastColumn(HWND list, int minimumWidth) {
    const int columns = Header_GetItemCount(ListView_GetHeader(list));
    if (columns < 1) return;
    RECT client{};
    GetClientRect(list, &client);  // without the scroll bars
    int others = 0;
    for (int i = 0; i < columns - 1; ++i) others += ListView_GetColumnWidth(list, i);
    // With the other columns at 565 pixels and a minimum of 50, a client width of 700 gives 135,
    // and 600 gives 50 rather than 35.
    const int width = std::max(minimumWidth, static_cast<int>(client.right) - others);
    if (ListView_GetColumnWidth(list, columns - 1) != width) ListView_SetColumnWidth(list, columns - 1, width);
}

ClearLogQuestion ClearLogQuestionFor(std::size_t alerts) {
    return {Format(FormatString::Trusted(LoadStringResource(IDS_CONFIRM_CLEAR_LOG)), static_cast<unsigned>(alerts)),
            LoadStringResource(IDS_CONFIRM_CLEAR_CAPTION), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2};
}

}  // namespace quenmarl
