// Access keys: in each window the menu bar and the controls shown have distinct underlined letters,
// Alt + a letter reaches its control (a label's goes to its field), and the about box's link works
// from the keyboard.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <map>
#include <string>
#include <vector>

#include "resource.h"
#include "ui/about_dialog.h"
#include "ui/common_controls.h"

namespace quenmarl {
namespace {

// The letter after a single '&' ("&&" is a plain ampersand), upper case; 0 without one.
wchar_t AccessKey(const std::wstring& text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != L'&') continue;
        if (text[i + 1] == L'&') {
            ++i;
            continue;
        }
        return static_cast<wchar_t>(towupper(text[i + 1]));
    }
    return 0;
}

std::wstring TextOf(HWND window) {
    wchar_t text[256] = L"";
    GetWindowTextW(window, text, 256);
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    return name;
}

bool IsStaticLabel(HWND control) {
    return CompareStringOrdinal(ClassOf(control).c_str(), -1, L"Static", -1, TRUE) == CSTR_EQUAL &&
           !(GetWindowLongPtrW(control, GWL_STYLE) & SS_NOPREFIX);
}

bool IsButton(HWND control) { return CompareStringOrdinal(ClassOf(control).c_str(), -1, L"Button", -1, TRUE) == CSTR_EQUAL; }

bool IsGroupBox(HWND control) {
    return IsButton(control) && (GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX;
}

int lastCommand = 0;  // the control a recording dialog last heard from

INT_PTR CALLBACK RecordingDialogProc(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) return TRUE;
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) lastCommand = LOWORD(wParam);
    return message == WM_COMMAND;
}

// Alt + the letter, as the dialog manager gets it from the window that has the focus.
void PressAlt(HWND dialog, wchar_t letter) {
    MSG message{GetFocus() ? GetFocus() : dialog, WM_SYSCHAR, static_cast<WPARAM>(towlower(letter)), 1 << 29, 0, {}};
    IsDialogMessageW(dialog, &message);
}

struct Window {
    int dialog;
    int menu;               // 0: none
    int labelledFields;     // labels whose access key moves to a field
};

class AccessKeys : public ::testing::TestWithParam<Window> {
protected:
    static void SetUpTestSuite() { EnsureCommonControls(); }
};

// Every control of the template is shown at once (the main window's two pages lie on one another),
// so the letters are distinct whichever page is shown.
TEST_P(AccessKeys, AreDistinctAndEachReachesItsControl) {
    const Window& w = GetParam();
    const HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(w.dialog), nullptr,
                                           RecordingDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    ShowWindow(dialog, SW_SHOW);

    std::map<wchar_t, std::wstring> owners;  // letter -> what carries it
    const auto claim = [&owners](wchar_t key, const std::wstring& text) {
        if (!key) return;
        const auto [it, fresh] = owners.emplace(key, text);
        EXPECT_TRUE(fresh) << "Alt+" << static_cast<char>(key) << ": " << testing::PrintToString(it->second) << " and "
                           << testing::PrintToString(text);
    };
    if (w.menu) {
        const HMENU bar = GetMenu(dialog);
        ASSERT_NE(bar, nullptr);
        for (int i = 0; i < GetMenuItemCount(bar); ++i) {
            wchar_t text[64] = L"";
            GetMenuStringW(bar, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
            ASSERT_NE(AccessKey(text), 0) << testing::PrintToString(std::wstring(text));
            claim(AccessKey(text), text);
        }
    }

    int labels = 0;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (!IsStaticLabel(c) && !IsButton(c)) continue;
        const std::wstring text = TextOf(c);
        const wchar_t key = AccessKey(text);
        claim(key, text);
        const DWORD type = static_cast<DWORD>(GetWindowLongPtrW(c, GWL_STYLE)) & BS_TYPEMASK;
        const bool checkBox = IsButton(c) && (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX);
        // Every check box and every button with a word has a letter (OK and Cancel have Enter and Esc).
        if (checkBox || (IsButton(c) && !IsGroupBox(c) && GetDlgCtrlID(c) != IDOK && GetDlgCtrlID(c) != IDCANCEL &&
                         text != L"...")) {
            EXPECT_NE(key, 0) << testing::PrintToString(text);
        }
        if (!key) continue;
        SCOPED_TRACE(testing::PrintToString(text));
        SetFocus(dialog);
        lastCommand = 0;
        PressAlt(dialog, key);
        if (IsStaticLabel(c) || IsGroupBox(c)) {
            const HWND field = GetWindow(c, GW_HWNDNEXT);
            ASSERT_NE(field, nullptr);
            EXPECT_EQ(GetFocus(), field);
            EXPECT_EQ(ClassOf(field), L"Edit");
            ++labels;
        } else {
            EXPECT_EQ(lastCommand, GetDlgCtrlID(c));
        }
    }
    EXPECT_EQ(labels, w.labelledFields);
    DestroyWindow(dialog);
}

INSTANTIATE_TEST_SUITE_P(Windows, AccessKeys,
                         ::testing::Values(Window{IDD_MAIN, IDR_MAIN_MENU, 2}, Window{IDD_RULE_EDITOR, 0, 17},
                                           Window{IDD_ALERT_LOG, 0, 0}),
                         [](const ::testing::TestParamInfo<Window>& info) {
                             return "Dialog" + std::to_string(info.param.dialog);
                         });

TEST(AccessKeysOfTheMainWindow, MoveOnlyTheUnderlinedLetter) {
    // The words stay; the letters avoid the menu bar's F, R, M, S and H.
    const HWND dialog =
        CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MAIN), nullptr, RecordingDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    const std::map<int, std::wstring> texts = {
        {IDC_ADD_RULE, L"&Add Rule..."},          {IDC_EDIT_RULE, L"&Edit Rule..."},
        {IDC_REMOVE_RULE, L"Remo&ve Rule"},        {IDC_PRESETS, L"&Presets..."},
        {IDC_IMPORT_RULES, L"&Import Rules..."},   {IDC_EXPORT_RULES, L"E&xport Rules..."},
        {IDC_POLL_INTERVAL_LABEL, L"Poll i&nterval (sec):"}, {IDC_TRAY_NOTIFICATIONS, L"Enable &tray notifications"},
        {IDC_THROTTLE_LABEL, L"Thr&ottle (sec):"}, {IDC_LOG_TO_FILE, L"&Log alerts to file:"},
        {IDC_PLAY_SOUND, L"Play alert so&und:"},   {IDC_APPLY, L"Appl&y"},
    };
    for (const auto& [id, text] : texts) EXPECT_EQ(TextOf(GetDlgItem(dialog, id)), text) << id;
    DestroyWindow(dialog);
}

// The about box's home page line: a tab stop that opens with Enter or Space, as a click does.
class AboutLinkTest : public ::testing::Test {
protected:
    static LRESULT CALLBACK CountOpens(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                       DWORD_PTR data) {
        if (message == WM_COMMAND && LOWORD(wParam) == IDC_ABOUT_HOME_PAGE && HIWORD(wParam) == STN_CLICKED) {
            ++*reinterpret_cast<int*>(data);
            return 0;  // the test opens no browser
        }
        return EnsureCommonControls().defSubclassProc(dialog, message, wParam, lParam);
    }
};

TEST_F(AboutLinkTest, TabReachesTheLinkAndEnterOrSpaceOpensIt) {
    EnsureCommonControls();
    const HWND dialog =
        CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ABOUT), nullptr, AboutDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    int opens = 0;
    const CommonControls& controls = EnsureCommonControls();
    controls.setWindowSubclass(dialog, CountOpens, 0, reinterpret_cast<DWORD_PTR>(&opens));
    ShowWindow(dialog, SW_SHOW);
    const HWND link = GetDlgItem(dialog, IDC_ABOUT_HOME_PAGE);
    const auto key = [dialog](WPARAM vk) {
        MSG message{GetFocus(), WM_KEYDOWN, vk, 1, 0, {}};
        if (!IsDialogMessageW(dialog, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    };
    SetFocus(GetDlgItem(dialog, IDOK));
    key(VK_TAB);
    EXPECT_EQ(GetFocus(), link);  // the only other tab stop
    key(VK_RETURN);
    EXPECT_EQ(opens, 1);
    EXPECT_TRUE(IsWindowVisible(dialog));  // Enter on the link is not OK
    key(VK_SPACE);
    EXPECT_EQ(opens, 2);
    key(VK_TAB);
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDOK));
    controls.removeWindowSubclass(dialog, CountOpens, 0);
    DestroyWindow(dialog);
}

}  // namespace
}  // namespace quenmarl
