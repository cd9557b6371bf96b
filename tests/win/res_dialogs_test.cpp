// Dialog templates 130 to 136, created hidden from the executable's resources: every control with
// its id, class, text, style and place.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "resource.h"
#include "ui/common_controls.h"

namespace quenmarl {
namespace {

// Expected dialog layouts are kept here as data, and one parameterised test body runs over them.
// Templates() builds the table once, the suite instantiation hands each Template to the test, and
// the test creates a real window from it and reads back caption, styles, client size and children.
// Expected places go through ToPixels and actual ones through ClientRectOf, so both sides meet as
// pixel rectangles in the dialog's client coordinates. The common control classes have to be
// registered before the first dialog is created, which the fixture sees to. A separate test at the
// end only looks up resources and opens no window.
struct Control {
    int id;
    const wchar_t* windowClass;
    const wchar_t* text;  // nullptr: not checked
    // Here right and bottom hold a width and a height, not edges; ToPixels turns them into edges.
    RECT dlu;             // x, y, width, height in dialog units
    // For statics, and for buttons whose type is not zero, the type bits must match exactly; the
    // remaining bits only have to be present.
    DWORD style;          // bits that must be set
};

struct Template {
    int id;
    const wchar_t* caption;
    // Size of the client area, as dialog templates give it; caption and frame come on top of it.
    SIZE dlu;
    DWORD style;    // bits that must be set
    // Needed because the check of style accepts extra bits: a thick frame on a fixed dialog would
    // go unnoticed without it.
    DWORD noStyle;  // bits that must be clear
    DWORD exStyle;
    // The order is part of the expectation: each entry must be the next sibling window of the one
    // before it.
    std::vector<Control> controls;  // in tab order
};

constexpr DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kDefault = BS_DEFPUSHBUTTON | WS_TABSTOP;
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD kGroup = BS_GROUPBOX;
constexpr DWORD kNumber = ES_NUMBER | WS_TABSTOP | WS_BORDER;
constexpr DWORD kEdit = WS_TABSTOP | WS_BORDER;
// Of the entries in the table only the scroll bars have both bits, which is how the test picks out
// size grips. One bit would not do, since ES_MULTILINE and LVS_SINGLESEL have the same value as
// SBS_SIZEBOXBOTTOMRIGHTALIGN.
constexpr DWORD kGrip = SBS_SIZEGRIP | SBS_SIZEBOXBOTTOMRIGHTALIGN;
constexpr DWORD kResizable = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
// WS_SYSMENU is left out because the update dialog must not have it; the other fixed dialogs add
// it themselves.
constexpr DWORD kFixed = WS_POPUP | WS_CAPTION | DS_MODALFRAME;

// The table is built on the first call and lives until the program ends. Ids may recur between
// dialogs, as IDCANCEL does, but must be unique within one list, because GetDlgItem returns the
// first match. A control added to a dialog resource needs an entry at the same position here, or
// both the child count and the sibling check can fail.
const std::vector<Template>& Templates() {
    static const std::vector<Template> templates = {
        {IDD_MAIN,
         L"Quenmarl - Process Resource Monitor",
         {480, 388},
         kResizable | DS_CENTER | DS_SETFOREGROUND,
         0,
         0,
         {
             {1057, L"Button", L"Monitoring Rules", {7, 7, 466, 190}, kGroup},
             {1000, L"SysListView32", L"", {14, 20, 452, 145}, LVS_REPORT | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP},
             {1001, L"Button", L"&Add Rule...", {14, 170, 75, 14}, kPush},
             {1002, L"Button", L"&Edit Rule...", {94, 170, 75, 14}, kPush},
             {1003, L"Button", L"Remo&ve Rule", {174, 170, 75, 14}, kPush},
             {1052, L"Button", L"&Presets...", {260, 170, 50, 14}, kPush},
             {1050, L"Button", L"&Import Rules...", {314, 170, 75, 14}, kPush},
             {1051, L"Button", L"E&xport Rules...", {394, 170, 72, 14}, kPush},
             {1054, L"SysTabControl32", L"", {7, 202, 466, 122}, WS_TABSTOP},
             {1053,
              L"SysListView32",
              L"",
              {14, 220, 452, 97},
              LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_BORDER | WS_TABSTOP},
             {1012,
              L"SysListView32",
              L"",
              {14, 220, 452, 97},
              LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP},
             {1055, L"Button", L"Global Settings", {14, 218, 452, 97}, kGroup},
             {1058, L"Static", L"Poll i&nterval (sec):", {21, 234, 60, 8}, SS_LEFT},
             {1004, L"Edit", L"", {87, 232, 50, 12}, kNumber},
             {1005, L"Button", L"Enable &tray notifications", {21, 250, 120, 10}, kCheck},
             {1061, L"Static", L"Thr&ottle (sec):", {150, 250, 50, 10}, SS_LEFT},
             {1060, L"Edit", L"", {205, 249, 30, 12}, kNumber},
             {1006, L"Button", L"&Log alerts to file:", {21, 266, 70, 10}, kCheck},
             {1008, L"Edit", L"", {97, 265, 325, 12}, kEdit},
             {1010, L"Button", L"...", {426, 265, 24, 12}, kPush},
             {1007, L"Button", L"Play alert so&und:", {21, 282, 70, 10}, kCheck},
             {1009, L"Edit", L"", {97, 281, 325, 12}, kEdit},
             {1011, L"Button", L"...", {426, 281, 24, 12}, kPush},
             {1070, L"Button", L"Appl&y", {400, 310, 50, 14}, kPush},
             {1071, L"Static", L"", {7, 328, 350, 10}, SS_OWNERDRAW},
             {1069, L"SysLink", nullptr, {7, 345, 250, 10}, WS_TABSTOP},
             {IDOK, L"Button", L"OK", {365, 342, 50, 14}, kDefault},
             {IDCANCEL, L"Button", L"Cancel", {420, 342, 50, 14}, kPush},
             {1056, L"ScrollBar", nullptr, {466, 374, 14, 14}, kGrip},
         }},
        {IDD_RULE_EDITOR,
         L"Edit Threshold Rule",
         {521, 244},
         kFixed | WS_SYSMENU | DS_CENTER,
         WS_THICKFRAME,
         0,
         {
             {1030, L"Static", L"&Process pattern (wildcards: * ?):", {7, 10, 120, 8}, SS_LEFT},
             {1020, L"Edit", L"", {135, 8, 138, 12}, kEdit},
             {1029, L"Button", L"Ena&bled", {7, 26, 50, 10}, kCheck},
             {1031, L"Button", L"Thresholds (0 or blank = no limit)", {7, 42, 266, 130}, kGroup},
             {1032, L"Static", L"Max &handles:", {14, 58, 84, 8}, SS_LEFT},
             {1021, L"Edit", L"", {100, 56, 60, 12}, kNumber},
             {1033, L"Static", L"Max &working set (MB):", {14, 74, 84, 8}, SS_LEFT},
             {1022, L"Edit", L"", {100, 72, 60, 12}, kNumber},
             {1034, L"Static", L"Max p&rivate bytes (MB):", {14, 90, 84, 8}, SS_LEFT},
             {1023, L"Edit", L"", {100, 88, 60, 12}, kNumber},
             {1035, L"Static", L"Max &CPU %:", {14, 106, 84, 8}, SS_LEFT},
             {1024, L"Edit", L"", {100, 104, 60, 12}, kEdit},
             {1036, L"Static", L"Max &threads:", {14, 122, 84, 8}, SS_LEFT},
             {1025, L"Edit", L"", {100, 120, 60, 12}, kNumber},
             {1037, L"Static", L"Max GDI ob&jects:", {14, 138, 84, 8}, SS_LEFT},
             {1026, L"Edit", L"", {100, 136, 60, 12}, kNumber},
             {1038, L"Static", L"Max &USER objects:", {14, 154, 84, 8}, SS_LEFT},
             {1027, L"Edit", L"", {100, 152, 60, 12}, kNumber},
             // Leaks and spikes, beside the thresholds: label, field and unit on the same rows.
             {1080, L"Button", L"Leaks and spikes", {280, 42, 234, 148}, kGroup},
             {1089, L"Static", L"&Alert after:", {287, 58, 92, 8}, SS_LEFT},
             {1081, L"Edit", L"", {381, 56, 50, 12}, kNumber},
             {1097, L"Static", L"polls in a row", {435, 58, 72, 8}, SS_LEFT},
             {1094, L"Static", L"Growth w&indow:", {287, 74, 92, 8}, SS_LEFT},
             {1086, L"Edit", L"", {381, 72, 50, 12}, kNumber},
             {1102, L"Static", L"minutes (blank = 30)", {435, 74, 72, 8}, SS_LEFT},
             {1090, L"Static", L"Max ha&ndles growth:", {287, 90, 92, 8}, SS_LEFT},
             {1082, L"Edit", L"", {381, 88, 50, 12}, kNumber},
             {1098, L"Static", L"per hour", {435, 90, 72, 8}, SS_LEFT},
             {1091, L"Static", L"Max pri&vate bytes growth:", {287, 106, 92, 8}, SS_LEFT},
             {1083, L"Edit", L"", {381, 104, 50, 12}, kEdit},
             {1099, L"Static", L"MB per hour", {435, 106, 72, 8}, SS_LEFT},
             {1092, L"Static", L"Ma&x GDI growth:", {287, 122, 92, 8}, SS_LEFT},
             {1084, L"Edit", L"", {381, 120, 50, 12}, kNumber},
             {1100, L"Static", L"per hour", {435, 122, 72, 8}, SS_LEFT},
             {1093, L"Static", L"Max USER gr&owth:", {287, 138, 92, 8}, SS_LEFT},
             {1085, L"Edit", L"", {381, 136, 50, 12}, kNumber},
             {1101, L"Static", L"per hour", {435, 138, 72, 8}, SS_LEFT},
             {1095, L"Static", L"&Max GDI quota use:", {287, 154, 92, 8}, SS_LEFT},
             {1087, L"Edit", L"", {381, 152, 50, 12}, kNumber},
             {1103, L"Static", L"% of quota", {435, 154, 72, 8}, SS_LEFT},
             {1096, L"Static", L"Max USER &quota use:", {287, 170, 92, 8}, SS_LEFT},
             {1088, L"Edit", L"", {381, 168, 50, 12}, kNumber},
             {1104, L"Static", L"% of quota", {435, 170, 72, 8}, SS_LEFT},
             {1039, L"Static", L"Coo&ldown (sec):", {7, 180, 91, 8}, SS_LEFT},
             {1028, L"Edit", L"", {100, 178, 60, 12}, kNumber},
             {1018, L"Static", L"On alert:", {7, 199, 91, 8}, SS_LEFT},
             {1015, L"Button", L"Tra&y balloon", {100, 198, 60, 10}, kCheck},
             {1016, L"Button", L"Lo&g line", {165, 198, 50, 10}, kCheck},
             {1017, L"Button", L"&Sound", {220, 198, 50, 10}, kCheck},
             {1105, L"Button", L"Write a &dump", {275, 198, 65, 10}, kCheck},
             {1106, L"Button", L"&Event log", {345, 198, 55, 10}, kCheck},
             {IDOK, L"Button", L"OK", {409, 222, 50, 14}, kDefault},
             {IDCANCEL, L"Button", L"Cancel", {464, 222, 50, 14}, kPush},
         }},
        {IDD_ALERT_LOG,
         L"Quenmarl - Alert Log",
         {520, 300},
         kResizable | DS_CENTER | DS_SETFOREGROUND,
         0,
         0,
         {
             {1040,
              L"SysListView32",
              L"",
              {7, 7, 506, 188},
              LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP},
             {1110, L"Edit", L"", {7, 199, 506, 72}, ES_MULTILINE | ES_READONLY | WS_VSCROLL | kEdit},
             {1041, L"Button", L"&Export CSV...", {7, 278, 75, 14}, kPush},
             {1042, L"Button", L"&Clear Log", {87, 278, 75, 14}, kPush},
             {1111, L"Button", L"Open &Dump Folder", {167, 278, 80, 14}, kPush},
             {IDCANCEL, L"Button", L"Close", {463, 278, 50, 14}, kPush},
             {1059, L"ScrollBar", nullptr, {506, 286, 14, 14}, kGrip},
         }},
        {IDD_UPDATE_PROGRESS,
         L"Quenmarl",
         {220, 50},
         kFixed | DS_CENTER,
         WS_SYSMENU | WS_VISIBLE,
         WS_EX_TOPMOST,
         {
             {1062, L"Static", L"Checking for updates...", {7, 7, 206, 8}, SS_LEFT},
             // (its border becomes an edge or the visual style's frame as the bar is created)
             {1063, L"msctls_progress32", nullptr, {7, 20, 206, 14}, PBS_MARQUEE},
             {IDCANCEL, L"Button", L"Cancel", {85, 36, 50, 14}, kPush},
         }},
        {IDD_ABOUT,
         L"About Quenmarl",
         {230, 110},
         kFixed | WS_SYSMENU | DS_CENTER,
         WS_THICKFRAME,
         0,
         {
             {1067, L"Static", nullptr, {7, 7, 32, 32}, SS_ICON | SS_CENTERIMAGE},
             {1064, L"Static", L"Quenmarl", {45, 7, 178, 12}, SS_NOPREFIX},
             {1065, L"Static", L"", {45, 21, 178, 8}, SS_NOPREFIX},
             {1072, L"Static", L"Copyright \u00A9 2025 Quenmarl", {45, 33, 120, 8}, SS_NOPREFIX},
             {1066, L"Static", L"https://quenmarl.example", {45, 45, 130, 8}, SS_NOPREFIX | SS_NOTIFY | WS_TABSTOP},
             {1073, L"Static", L"Process resource monitoring and alerting utility.", {45, 64, 178, 16}, SS_LEFT},
             {IDOK, L"Button", L"OK", {173, 92, 50, 14}, kDefault},
         }},
        {IDD_EXCLUSIONS,
         L"Process Exclusions",
         {250, 200},
         kFixed | WS_SYSMENU | DS_CENTER | DS_SETFOREGROUND,
         WS_THICKFRAME,
         0,
         {
             {1074, L"Static", L"Enter one process pattern per line (wildcards: * ?)", {7, 7, 236, 8}, SS_LEFT},
             {1068,
              L"Edit",
              L"",
              {7, 20, 236, 152},
              ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL | WS_BORDER | WS_TABSTOP},
             {IDOK, L"Button", L"OK", {137, 180, 50, 14}, kDefault},
             {IDCANCEL, L"Button", L"Cancel", {193, 180, 50, 14}, kPush},
         }},
    };
    return templates;
}

// Returning TRUE for WM_INITDIALOG lets the system set the default focus, and FALSE for the rest
// leaves them to the dialog manager. Nothing here fills or moves a control, so what the test reads
// back comes from the template and the control classes alone.
INT_PTR CALLBACK PlainDialogProc(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG;
}

class DialogTemplates : public ::testing::TestWithParam<Template> {
protected:
    // Runs once before the first template, not once per template. CreateDialogParamW returns null
    // if the class of a control, such as SysListView32 or SysLink, is not registered.
    static void SetUpTestSuite() {
        EnsureCommonControls();  // as the windows do before they open
    }
};

// The buffer starts zeroed, so a failed call gives an empty string, which matches no class in the
// table.
std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// Returns at most 255 characters, which every expected caption and label has to stay below.
// Ampersands of access keys are kept, so the table spells them out.
std::wstring TextOf(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

// The dialog manager converts position and size separately, as MapDialogRect converts each value.
RECT ToPixels(HWND dialog, RECT dlu) {
    // Width and height are mapped while they still sit in right and bottom, and are added to the
    // origin only afterwards. Adding first can round differently: with a horizontal base unit of
    // 6, x 7 gives 11 and width 75 gives 113, so the right edge is 124, whereas 82 mapped in one
    // go gives 123.
    RECT r = dlu;
    MapDialogRect(dialog, &r);
    return {r.left, r.top, r.left + r.right, r.top + r.bottom};
}

RECT ClientRectOf(HWND control, HWND dialog) {
    RECT r{};
    GetWindowRect(control, &r);
    // A null source window means screen coordinates. The RECT is passed as two points, top left
    // and bottom right, so both corners are converted in one call.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

TEST_P(DialogTemplates, CreatesWithEveryControlInPlace) {
    const Template& t = GetParam();
    // The module is the running executable, so the templates must be linked into the test program
    // itself. The dialog is modeless: the call returns at once and no message loop is needed. It
    // stays hidden as long as the template lacks WS_VISIBLE.
    HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(t.id), nullptr, PlainDialogProc, 0);
    ASSERT_NE(dialog, nullptr) << "dialog " << t.id << " error " << GetLastError();

    EXPECT_EQ(TextOf(dialog), t.caption);
    EXPECT_FALSE(IsWindowVisible(dialog));
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE));
    // Asks only that the wanted bits are set; others may be set as well. The next check covers
    // those that must be absent.
    EXPECT_EQ(style & t.style, t.style) << std::hex << style;
    EXPECT_EQ(style & t.noStyle, 0u) << std::hex << style;
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE));
    EXPECT_EQ(exStyle & t.exStyle, t.exStyle) << std::hex << exStyle;

    RECT client{};
    GetClientRect(dialog, &client);
    // A client rectangle starts at 0,0, so its right and bottom are the size and can be compared
    // directly with the mapped template size.
    const RECT expectedClient = ToPixels(dialog, {0, 0, t.dlu.cx, t.dlu.cy});
    EXPECT_EQ(client.right, expectedClient.right);
    EXPECT_EQ(client.bottom, expectedClient.bottom);

    // Every child is one of the listed controls, and they follow one another in tab order.
    int children = 0;
    // Counts direct children only. A control appended to the end of a template would be caught by
    // this count alone, since the loop below looks up just the listed ids.
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) ++children;
    EXPECT_EQ(children, static_cast<int>(t.controls.size()));

    // The first control has no predecessor to be checked against. The count closes that gap: if
    // the listed controls follow one another without a break and there are no more children than
    // entries, none can stand before the first.
    HWND previous = nullptr;
    for (const Control& c : t.controls) {
        SCOPED_TRACE(testing::Message() << "dialog " << t.id << " control " << c.id);
        HWND control = GetDlgItem(dialog, c.id);
        // The remaining checks need the handle, so a missing control ends the test for this dialog
        // instead of only being reported.
        ASSERT_NE(control, nullptr);
        if (previous) {
            EXPECT_EQ(GetWindow(previous, GW_HWNDNEXT), control) << "tab order";
        }
        previous = control;

        // The comparison ignores case, because window class names are case-insensitive. The length
        // -1 marks both strings as null-terminated.
        EXPECT_EQ(CompareStringOrdinal(ClassOf(control).c_str(), -1, c.windowClass, -1, TRUE), CSTR_EQUAL)
            << "class " << testing::PrintToString(ClassOf(control));
        // An empty string in the table is a real expectation, that the control has no text; only
        // nullptr skips the check.
        if (c.text) {
            EXPECT_EQ(TextOf(control), c.text);
        }
        const DWORD controlStyle = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
        // The type of a button is a number in the low bits, not a set of flags: BS_GROUPBOX is 7
        // and BS_AUTOCHECKBOX is 3, so a plain mask test would take a group box for a check box.
        // The class has to be compared too, since LVS_REPORT falls within the same mask.
        // BS_PUSHBUTTON is 0, so kPush entries go on to the last branch, where WS_TABSTOP is what
        // they must have.
        if ((c.style & BS_TYPEMASK) && CompareStringOrdinal(c.windowClass, -1, L"Button", -1, TRUE) == CSTR_EQUAL) {
            EXPECT_EQ(controlStyle & BS_TYPEMASK, c.style & BS_TYPEMASK) << std::hex << controlStyle;
            EXPECT_EQ(controlStyle & ~BS_TYPEMASK & c.style, c.style & ~BS_TYPEMASK) << std::hex << controlStyle;
        } else if (CompareStringOrdinal(c.windowClass, -1, L"Static", -1, TRUE) == CSTR_EQUAL) {
            // Static types are numbers as well. SS_LEFT is 0, so entries that give only flags such
            // as SS_NOPREFIX still require a left-aligned text control.
            EXPECT_EQ(controlStyle & SS_TYPEMASK, c.style & SS_TYPEMASK) << std::hex << controlStyle;
            EXPECT_EQ(controlStyle & ~SS_TYPEMASK & c.style, c.style & ~SS_TYPEMASK) << std::hex << controlStyle;
        } else {
            // Dialogs draw the border of edits and lists as a sunken client edge instead.
            const DWORD controlExStyle = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_EXSTYLE));
            // Either form of border counts as WS_BORDER, so the table can state the style as the
            // resource does.
            const DWORD border = (controlStyle & WS_BORDER) || (controlExStyle & WS_EX_CLIENTEDGE) ? WS_BORDER : 0;
            EXPECT_EQ((controlStyle | border) & c.style, c.style) << std::hex << controlStyle;
        }

        const RECT expected = ToPixels(dialog, c.dlu);
        const RECT actual = ClientRectOf(control, dialog);
        // Only the bottom right corner is compared for a grip. In the main dialog the entry
        // 466,374 with size 14 by 14 ends at 480,388, exactly the dialog's client size, so the
        // grip must sit in the corner of the window.
        if ((c.style & kGrip) == kGrip) {
            // A size grip takes the system's size, aligned to the bottom right of its rectangle.
            EXPECT_EQ(actual.right, expected.right);
            EXPECT_EQ(actual.bottom, expected.bottom);
        } else {
            EXPECT_EQ(actual.left, expected.left);
            EXPECT_EQ(actual.top, expected.top);
            EXPECT_EQ(actual.right, expected.right);
            EXPECT_EQ(actual.bottom, expected.bottom);
        }
    }
    // The modeless dialog does not close by itself, and each template creates its own.
    DestroyWindow(dialog);
}

INSTANTIATE_TEST_SUITE_P(Resources, DialogTemplates, ::testing::ValuesIn(Templates()),
                         [](const ::testing::TestParamInfo<Template>& info) {
                             // The resource id in the name lets a failure or a test filter point
                             // at one dialog: id 130 gives the ending Dialog130. Test names must
                             // be unique, so no id may occur twice in the table.
                             return "Dialog" + std::to_string(info.param.id);
                         });

// A resource is found by type and id together, so a menu and a dialog could share the number 133.
// Finding the menu in the same module also shows that the null result for the dialog is not due to
// a wrong module.
TEST(DialogTemplatesSet, MenuBarIdIsNoDialog) {
    // 133 names the main window's menu bar; there is no dialog under that id.
    EXPECT_EQ(FindResourceW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(133), RT_DIALOG), nullptr);
    EXPECT_NE(FindResourceW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(133), RT_MENU), nullptr);
}

}  // namespace
}  // namespace quenmarl
