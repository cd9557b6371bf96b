#include "ui/dialog_support.h"

#include <vector>

#include "resource.h"

namespace quenmarl {

void SetProgramIcons(HWND window) {
    const HINSTANCE resources = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
    for (const auto& [which, size] : {std::pair{ICON_SMALL, 16}, std::pair{ICON_BIG, 32}}) {
        if (HANDLE icon = LoadImageW(resources, MAKEINTRESOURCEW(IDI_QUENMARL), IMAGE_ICON, size, size, LR_SHARED)) {
            SendMessageW(window, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
        }
    }
}

std::wstring ControlText(HWND dialog, int id, std::size_t bufferChars) {
    std::vector<wchar_t> buffer(bufferChars, L'\0');
    const UINT length = GetDlgItemTextW(dialog, id, buffer.data(), static_cast<int>(buffer.size()));
    return std::wstring(buffer.data(), length);
}

void SetControlText(HWND dialog, int id, std::wstring_view text) {
    SetDlgItemTextW(dialog, id, std::wstring(text).c_str());
}

bool IsChecked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

void SetChecked(HWND dialog, int id, bool checked) { CheckDlgButton(dialog, id, checked ? BST_CHECKED : BST_UNCHECKED); }

}  // namespace quenmarl
