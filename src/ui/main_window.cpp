/*
 * Runs the program's main window, a modeless dialog whose procedure hands its messages to one
 * MainWindow object stored in DWLP_USER. Open fills the controls and starts a two-second timer;
 * Refresh then looks at the shared Application state (alerts, history, pause, process table,
 * policy) and redraws what has changed. Commands change that state through app_ and save it, while
 * work for the tray window is posted to it. Keyboard messages pass PreTranslate before they are
 * dispatched. The object lives as long as its window: End destroys the window, and WM_NCDESTROY
 * then deletes the object.
 */
#include "ui/main_window.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "alerts/alert_log.h"
#include "app/application.h"
#include "app/dialog_threads.h"
#include "app/update_ui.h"
#include "app/message_box.h"
#include "app/messages.h"
#include "common/format.h"
#include "common/string_resources.h"
#include "common/system_library_win.h"
#include "common/version.h"
#include "resource.h"
#include "settings/app_settings.h"
#include "settings/startup_mode.h"
#include "settings/startup_system_win.h"
#include "store/policy_rules.h"
#include "store/rule_store.h"
#include "ui/dialog_support.h"
#include "ui/about_dialog.h"
#include "ui/anchor_layout.h"
#include "ui/common_controls.h"
#include "ui/exclusions_dialog.h"
#include "ui/field_tip.h"
#include "ui/file_dialog.h"
#include "ui/main_window_layout.h"
#include "ui/main_window_text.h"
#include "ui/processes_page.h"
#include "ui/rule_checks.h"
#include "ui/rule_editor.h"
#include "ui/theme.h"

namespace quenmarl {

// The static inside the function gives every caller the same handle, and being atomic it can be
// read from other threads. Open stores the window here; End and WM_NCDESTROY clear it, but only
// while it still holds the window that is going.
std::atomic<HWND>& MainWindowHandle() {
    static std::atomic<HWND> handle{nullptr};
    return handle;
}

namespace {

// A new alert, a pause or a policy change can take about this long to show in the window.
constexpr UINT kRefreshPeriodMs = 2000;
constexpr std::size_t kCellTextChars = 256;  // cell and editor texts: up to 255 characters
// Room for 259 characters and the terminator; Apply cuts a longer path there.
constexpr std::size_t kPathBufferChars = 260;
// At most 31 characters of a number field are read.
constexpr std::size_t kNumberBufferChars = 32;
constexpr UINT kConfirmStyle = MB_YESNO | MB_ICONWARNING;                       // 0x34
// No is the default button here, so a stray Enter resets nothing.
constexpr UINT kConfirmResetStyle = MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2;  // 0x134
constexpr UINT kClipboardStyle = MB_YESNOCANCEL | MB_ICONQUESTION;              // 0x23

// One list column. AddColumns inserts the columns in array order, so a position in the array is
// also the column index in the list.
struct Column {
    UINT header;  // string id
    int width;    // pixels
};
// The order matters: RuleCellText, CommitCellValue and the cell editor get positions in this table
// as their column numbers. A new column needs kRuleColumnCount to grow with it, and an entry left
// out at the end would still compile, as a column with header id 0 and width 0.
constexpr std::array<Column, kRuleColumnCount> kRuleColumns = {{
    {IDS_COL_ENABLED, 55},
    {IDS_COL_PATTERN, 150},
    {IDS_COL_HANDLES, 65},
    {IDS_COL_WORKING_SET, 65},
    {IDS_COL_PRIVATE_BYTES, 65},
    {IDS_COL_CPU, 55},
    {IDS_COL_THREADS, 60},
    {IDS_COL_GDI, 50},
    {IDS_COL_USER, 50},
}};
// FillRecentAlerts writes the time, the process id, the process name and the violation in this
// order.
constexpr std::array<Column, 4> kAlertColumns = {
    {{IDS_COL_TIME, 120}, {IDS_COL_PID, 50}, {IDS_COL_PROCESS, 110}, {IDS_COL_VIOLATION, 300}}};

// The settings page, in its order; list 1053 alone is the recent alerts page.
constexpr int kSettingsPage[] = {
    IDC_SETTINGS_GROUP, IDC_POLL_INTERVAL_LABEL, IDC_POLL_INTERVAL,
    IDC_TRAY_NOTIFICATIONS, IDC_THROTTLE_LABEL, IDC_THROTTLE,
    IDC_LOG_TO_FILE, IDC_LOG_FILE_PATH, IDC_BROWSE_LOG_FILE,
    IDC_PLAY_SOUND, IDC_SOUND_FILE_PATH, IDC_BROWSE_SOUND_FILE,
    IDC_APPLY, IDC_POLICY_NOTE,
};

// Every control that follows the window's size (see main_window_layout.h), the rule buttons in
// their row order.
constexpr int kRuleButtons[] = {IDC_ADD_RULE, IDC_EDIT_RULE, IDC_REMOVE_RULE, IDC_PRESETS, IDC_IMPORT_RULES, IDC_EXPORT_RULES};
// RecordMainLayout notes where these stand when the window opens. The rule buttons are missing
// here because it records them in a loop of its own, which also measures their texts.
constexpr int kLaidOut[] = {
    IDC_RULES_GROUP, IDC_RULES_LIST, IDC_TABS, IDC_RECENT_ALERTS, IDC_PROCESSES_LIST, IDC_SETTINGS_GROUP, IDC_POLL_INTERVAL_LABEL,
    IDC_POLL_INTERVAL, IDC_TRAY_NOTIFICATIONS, IDC_THROTTLE_LABEL, IDC_THROTTLE, IDC_LOG_TO_FILE, IDC_LOG_FILE_PATH,
    IDC_BROWSE_LOG_FILE, IDC_PLAY_SOUND, IDC_SOUND_FILE_PATH, IDC_BROWSE_SOUND_FILE, IDC_APPLY, IDC_POLICY_NOTE, IDC_STATUS,
    IDC_VERSION_LINK, IDOK, IDCANCEL, IDC_MAIN_SIZE_GRIP,
};
// The window can be made this small at 96 DPI (scaled for the window's DPI), or to what its
// controls need when that is more. In pixels.
constexpr SIZE kMinimumWindowAt96Dpi = {560, 440};
// The narrowest the last columns get when they fill the lists' width; narrower lists scroll.
constexpr int kRulesLastColumnMin = 50;
constexpr int kAlertsLastColumnMin = 120;

// Colours in the platform's 0x00BBGGRR form.
struct Palette {
    COLORREF statusBackground;  // CLR_INVALID: the button-face colour
    COLORREF statusAlertText;
    COLORREF statusText;        // CLR_INVALID: the window-text colour
    COLORREF highlightText;
    COLORREF highlightBackground;
    COLORREF greyText;          // CLR_INVALID: the platform's grey text
};
// The CLR_INVALID entries are looked up when something is painted, so they follow the system
// colours in use at that moment.
constexpr Palette kLightPalette = {CLR_INVALID, 0x2020C0, CLR_INVALID, 0x00008B, 0xE2E2FF, CLR_INVALID};
constexpr Palette kDarkPalette = {0x202020, 0x8080FF, 0xE0E0E0, 0xC0C0FF, 0x1F1F4A, 0x808080};

// The update commands that the machine policy's UpdateChecksDisabled fixes.
constexpr UINT kUpdateCommands[] = {IDM_UPDATE_DAILY, IDM_UPDATE_EVERY_3_DAYS, IDM_UPDATE_WEEKLY, IDM_INCLUDE_BETAS,
                                    IDM_CHECK_FOR_UPDATES};

// The tabs in their order.
enum TabPage : int { kRecentAlertsTab, kSettingsTab, kProcessesTab };

using FileQuestion = MainWindowServices::FileQuestion;

// For DCs made by CreateCompatibleDC, which are deleted. A DC from GetDC is borrowed and goes back
// with ReleaseDC instead.
struct MemoryDcTraits {
    using Type = HDC;
    static Type Invalid() { return nullptr; }
    static void Close(Type dc) { DeleteDC(dc); }
};
using UniqueMemoryDc = UniqueHandle<MemoryDcTraits>;
using UniqueBitmap = UniqueHandle<GdiObjectTraits<HBITMAP>>;

// The colour the tab control paints its body in (the visual style may make it differ from the
// dialog's), read from the control's own painting; CLR_INVALID when it cannot be read.
COLORREF TabBodyColour(HWND tabs) {
    RECT client{};
    GetClientRect(tabs, &client);
    // The pixel is read 8 above the lower edge, so a control smaller than this has no usable place
    // to read.
    if (client.right < 16 || client.bottom < 16) return CLR_INVALID;
    const HDC screen = GetDC(tabs);
    if (!screen) return CLR_INVALID;
    const UniqueMemoryDc memory(CreateCompatibleDC(screen));
    // The bitmap is made to match the screen DC. A new memory DC holds a monochrome bitmap of one
    // pixel, and a bitmap made to match that would lose the colours.
    const UniqueBitmap bitmap(CreateCompatibleBitmap(screen, client.right, client.bottom));
    ReleaseDC(tabs, screen);
    if (!memory || !bitmap) return CLR_INVALID;
    const HGDIOBJ old = SelectObject(memory.get(), bitmap.get());
    // The control paints itself into the bitmap, so windows that cover it on the screen do not
    // change the answer.
    SendMessageW(tabs, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory.get()), PRF_CLIENT | PRF_ERASEBKGND);
    // For a control of 400 x 200 pixels this reads the pixel at (200, 192).
    const COLORREF colour = GetPixel(memory.get(), client.right / 2, client.bottom - 8);  // inside the pane's border
    // The bitmap has to leave the DC before the two handles close, because GDI does not delete a
    // bitmap that is still selected.
    SelectObject(memory.get(), old);
    return colour;
}

std::wstring Text(UINT id) { return LoadStringResource(id); }

// Answers the window's file questions when the caller supplied no askFile of its own. Each
// question brings its own title and filter, and the result is empty when the user cancels.
std::optional<std::wstring> AskFileWithCommonDialogs(HWND owner, FileQuestion question) {
    switch (question) {
    case FileQuestion::ExportRules:
        return AskSaveFilePath(owner, {Text(IDS_EXPORT_RULES_TITLE), Text(IDS_JSON_FILTER), L"json", Text(IDS_RULES_EXPORT_NAME)});
    case FileQuestion::ImportRules:
        return AskOpenFilePath(owner, {Text(IDS_IMPORT_CAPTION), Text(IDS_JSON_FILTER), nullptr, {}});
    case FileQuestion::AlertLogPath:
        return AskSaveFilePath(owner, {Text(IDS_CHOOSE_LOG_FILE_TITLE), Text(IDS_LOG_FILE_FILTER), L"log", {}},
                               ExistingFile::AppendedTo);
    case FileQuestion::SoundFile:
        return AskOpenFilePath(owner, {Text(IDS_CHOOSE_SOUND_TITLE), Text(IDS_SOUND_FILE_FILTER), nullptr, {}});
    }
    return std::nullopt;
}

// The width in pixels that a text takes in the control's font, on one line; `format` adds
// DT_NOPREFIX where an ampersand is a plain character.
int TextWidth(HWND control, std::wstring_view text, UINT format = 0) {
    const HDC dc = GetDC(control);
    // Without a DC the width counts as 0, and a rule button is then recorded with its padding
    // alone.
    if (!dc) return 0;
    // A DC from GetDC starts with the system font, so without this the width would not be that of
    // the text the control draws.
    const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    RECT bounds{};
    DrawTextW(dc, text.data(), static_cast<int>(text.size()), &bounds, DT_CALCRECT | DT_SINGLELINE | format);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return bounds.right - bounds.left;
}

// A link control's text as shown: without its <a> and </a> marks.
std::wstring LinkShownText(std::wstring_view markup) {
    // Everything from an opening angle bracket up to the closing one is dropped. A bracket that
    // never closes drops the rest of the text.
    std::wstring shown;
    bool inMark = false;
    for (const wchar_t c : markup) {
        if (c == L'<') inMark = true;
        if (!inMark) shown += c;
        if (c == L'>') inMark = false;
    }
    return shown;
}

// MapDialogRect converts by the dialog's own font, so distances given in dialog units grow with
// the font. It works only on a dialog box.
int DialogUnitsX(HWND dialog, int units) {
    RECT r{0, 0, units, 0};
    MapDialogRect(dialog, &r);
    return r.right;
}

// Vertical dialog units have another size than horizontal ones, so heights need their own
// conversion.
int DialogUnitsY(HWND dialog, int units) {
    RECT r{0, 0, 0, units};
    MapDialogRect(dialog, &r);
    return r.bottom;
}

UINT WindowDpi(HWND window) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    // Looked up at run time and only once, because older Windows versions lack the function and a
    // direct import would keep the program from starting there. Without it, or when it returns 0,
    // the DPI comes from the screen DC, and 96 is the last resort.
    static const auto getDpiForWindow = SystemFunction<GetDpiForWindowFunction>(L"user32.dll", "GetDpiForWindow");
    if (getDpiForWindow) {
        if (const UINT dpi = getDpiForWindow(window)) return dpi;
    }
    const HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// The clipboard's Unicode text, or nothing when it holds none or cannot be opened.
std::optional<std::wstring> ClipboardText(HWND owner) {
    // The format is checked first, so a clipboard without text is not opened at all. When opening
    // fails there is nothing to close, hence the early return.
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(owner)) return std::nullopt;
    std::optional<std::wstring> text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            // The block may lack its terminator: read no further than its size.
            const std::wstring_view block(chars, GlobalSize(data) / sizeof(wchar_t));
            // The text is copied while the block is locked: the block belongs to the clipboard and
            // must not be used after CloseClipboard. When no terminator is found, the whole block
            // is taken.
            text.emplace(block.substr(0, block.find(L'\0')));
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

// Puts `note` after a tab at the end of a menu item's text (the column of shortcuts), or takes it
// away when empty. For items without a shortcut of their own.
void MarkMenuItem(HMENU menu, UINT command, const std::wstring& note) {
    wchar_t buffer[256] = L"";
    // A command that the menu does not hold, or one without a text, is left alone.
    if (GetMenuStringW(menu, command, buffer, 256, MF_BYCOMMAND) <= 0) return;
    const std::wstring_view shown(buffer);
    const std::wstring_view base = shown.substr(0, shown.find(L'\t'));
    // The text is cut at its first tab before a note is added, so repeated calls do not pile notes
    // up. "Daily" with the note "fixed" becomes "Daily", a tab and "fixed"; a later call with an
    // empty note brings back "Daily".
    std::wstring wanted(base);
    if (!note.empty()) wanted.append(L"\t").append(note);
    // This runs each time a menu opens, so a text that is already right is not written again.
    if (wanted == shown) return;
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_STRING;
    info.dwTypeData = wanted.data();
    SetMenuItemInfoW(menu, command, FALSE, &info);
}

// A quick look rather than a parse: both key names, with their quotes, have to occur somewhere in
// the text. Whether the rules can be read is decided by ImportJsonString, so a text that merely
// resembles rules ends in the import error.
bool LooksLikeRules(std::wstring_view text) {
    return text.find(L"\"rules\"") != std::wstring_view::npos && text.find(L"\"processPattern\"") != std::wstring_view::npos;
}

// Made at WM_INITDIALOG and deleted at WM_NCDESTROY, so no pointer to it may be kept beyond the
// window. It holds the params and the Application by reference, and both have to outlive the
// window.
class MainWindow {
public:
    MainWindow(HWND dialog, MainWindowParams& params);

    // Null until WM_INITDIALOG has stored the object and again after WM_NCDESTROY has cleared it,
    // so callers test the result.
    static MainWindow* From(HWND dialog) { return reinterpret_cast<MainWindow*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

    // Runs once, when the object can already be reached through From: the controls it fills send
    // their notifications to Handle while it is still at work.
    void Open();
    // A message of the dialog procedure; nothing when it is left to the dialog manager.
    std::optional<INT_PTR> Handle(UINT message, WPARAM wParam, LPARAM lParam);
    // True when the message has been used up and must not be dispatched.
    bool PreTranslate(MSG& message);
    // Public because RefillRulesList calls it from outside the class.
    void FillRulesList();

private:
    // ---- Opening, lists, status
    void AddColumns(HWND list, std::span<const Column> columns);
    void FillSettingsPage();
    void ApplySavedPlacement();
    void SetVersionLink(bool updateAvailable);
    bool UpdateAvailable() const;
    void Refresh();
    void FillRecentAlerts(const std::vector<AlertRecord>& records);
    void RefreshStatus();
    void ShowTabPage(int index);
    void SwitchTab(int step);
    // Ctrl+1 to Ctrl+3: that tab, with the focus on its page.
    void SelectTab(int index);
    bool FocusOnPage() const;
    void DrawStatus(const DRAWITEMSTRUCT& item);
    void FollowTheme();
    std::optional<INT_PTR> PageControlColour(HDC dc, HWND control);
    LRESULT CustomDraw(NMLVCUSTOMDRAW& draw);
    // The item data is a rule id in the rules list and an index into recentAlertKeys_ in the
    // alerts list.
    bool Highlighted(HWND list, LPARAM itemData) const;
    void OnSize(UINT kind, int width, int height);
    void RecordMainLayout();
    void MeasureVersionLink();
    void PlaceControls(SIZE client);
    void FitColumns();
    void UpdateRuleCommands();
    // The policy's rules, the settings it fixes and a new failure of its file, when any changed.
    void FollowPolicy();
    void ShowPolicyNotice();
    // The Settings tab's line on what the policy fixes there.
    void ShowPolicyNote();
    // A command that would change a rule the policy sets says why it does not; true when refused.
    bool RefusePolicyRules(std::span<const std::uint32_t> ids, UINT text);
    bool UpdateChecksFixed() const;
    // Selects the rows of the rules with ids from `first` up to (not including) `end`, and scrolls
    // them into view.
    void SelectRules(std::uint32_t first, std::uint32_t end);
    void OnInitMenuPopup(HMENU popup);
    std::optional<INT_PTR> OnNotify(NMHDR& header);

    // ---- Cell editor
    void OpenCellEditor(int item, int column);
    // With keep false the typed text is thrown away. byEnter matters only for a refused value,
    // which then leaves the editor open.
    void EndCellEdit(bool keep, bool byEnter = false);
    void CommitCell(int row, int column, std::wstring_view text, std::uint32_t ruleId);
    static LRESULT CALLBACK CellEditorProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data);

    // ---- Commands
    void OnCommand(int id, int code);
    // Add: a new rule in the editor, `prefill` filling it first (New Rule for This Process).
    void AddRule(const std::function<void(ThresholdRule&)>& prefill = {});
    void EditRule();
    void RemoveRules();
    void ShowPresets();
    void AddPreset(unsigned command);
    void ExportRules();
    void ImportRules();
    void Apply();
    void ResetAllSettings();
    void ResetRules();
    void ClearLog();
    void FlipAlertAction(std::uint32_t bit, int checkBox);
    void SetUpdateInterval(std::uint32_t hours);
    void BrowseFor(FileQuestion question, int field);
    void OnVersionLink();
    void SaveRules();
    void SaveAppSettings();
    int Ask(UINT text, UINT caption, UINT style) { return Ask(Text(text), Text(caption), style); }
    // Goes through services_.ask, so a caller that supplied its own function answers these
    // questions instead of the user.
    int Ask(std::wstring_view text, std::wstring_view caption, UINT style);
    void Tell(UINT text, UINT icon) { Ask(Text(text), Text(IDS_APP_TITLE), icon); }
    std::vector<std::uint32_t> SelectedRuleIds() const;
    void PostToTray(UINT message, WPARAM wParam = 0);
    // OK and Cancel: stops the refresh, stores the window's place, saves the settings (OK) and ends.
    void Close(INT_PTR result, bool saveSettings);
    void End(INT_PTR result);

    HWND dialog_;
    // Belongs to the caller. End writes the window's result into it.
    MainWindowParams& params_;
    Application& app_;
    // A copy, so the defaults that the constructor fills in do not reach the caller's params.
    MainWindowServices services_;
    // Set only when the caller gave no startup system; services_.startup then points at this one.
    std::unique_ptr<IStartupSystem> ownStartup_;
    HACCEL accelerators_ = nullptr;  // a resource table: freed with the module
    HWND rules_ = nullptr;
    HWND alerts_ = nullptr;
    HWND tabs_ = nullptr;
    HWND status_ = nullptr;
    // Null during the first part of Open, so code that runs for the lists' early notifications
    // tests it first.
    std::unique_ptr<ProcessesPage> processes_;
    // The settings page's labels and check boxes stand on the tab control's body and take its
    // colour; made at their first paint.
    UniqueBrush pageBrush_;
    // Read together with pageBrush_ and meaningful only while that brush exists.
    COLORREF pageColour_ = CLR_INVALID;

    // Set at every theme change from the app mode; selects the dark palette.
    bool dark_ = false;
    const Palette& palette() const { return dark_ ? kDarkPalette : kLightPalette; }

    // The places at opening, in client coordinates, with the widths the texts need. It is the base
    // from which every later size is worked out.
    MainLayoutBase layout_;
    // Zero until RecordMainLayout has run, and OnSize does nothing before that.
    SIZE initialClientSize_{};
    // The smallest size of the whole window in pixels, frame included. While it is zero the
    // system's own limit holds.
    SIZE minTrackSize_{};
    SIZE nonClientSize_{};  // the window's size beyond its client area: frame, caption and menu bar

    // What the last RefreshStatus found. Painting reads this copy and the two sets made from it,
    // so it does not have to ask the shared list.
    ActiveAlertList activeAlertsCopy_;
    bool statusPaused_ = false;  // the status line says that monitoring is paused
    std::set<std::uint32_t> activeRuleIds_;
    std::set<std::pair<std::uint32_t, std::uint32_t>> activePairs_;  // (pid, rule id)
    // One (pid, rule id) for each row of the alerts list, oldest first. A row's lParam is its
    // index here.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> recentAlertKeys_;

    std::uint64_t policyChanges_ = 0;  // PolicyWatch::Changes when the window last followed the policy

    // Null when no cell is being edited; the four fields below count only while it is set.
    HWND cellEditor_ = nullptr;
    int cellEditItem_ = -1;
    int cellEditColumn_ = -1;
    // The rule is remembered by its id, since its row can move while the editor is open.
    std::uint32_t cellEditRuleId_ = 0;
    // Compared with the final text to tell an untouched cell from an edited one.
    std::wstring cellEditInitialText_;
};

MainWindow::MainWindow(HWND dialog, MainWindowParams& params)
    : dialog_(dialog), params_(params), app_(params.app), services_(params.services) {
    // Each service left empty gets the program's own, so a caller can replace one and keep the
    // others.
    if (!services_.ask) services_.ask = ShowMessageBox;
    if (!services_.askFile) services_.askFile = AskFileWithCommonDialogs;
    if (!services_.editRule) services_.editRule = ShowRuleEditor;
    if (!services_.startDownload) services_.startDownload = StartUpdateDownloadThread;
    if (!services_.startup) {
        ownStartup_ = std::make_unique<WindowsStartupSystem>();
        services_.startup = ownStartup_.get();
    }
}

// ---- Opening --------------------------------------------------------------------------------

void MainWindow::Open() {
    MainWindowHandle().store(dialog_);
    SetProgramIcons(dialog_);
    // The menu bar (133) comes with the template, which sizes the window around it.
    const HINSTANCE resources = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog_, GWLP_HINSTANCE));
    // Null when the table does not load; PreTranslate then goes without the shortcuts.
    accelerators_ = LoadAcceleratorsW(resources, MAKEINTRESOURCEW(IDR_MAIN_ACCELERATORS));

    rules_ = GetDlgItem(dialog_, IDC_RULES_LIST);
    alerts_ = GetDlgItem(dialog_, IDC_RECENT_ALERTS);
    tabs_ = GetDlgItem(dialog_, IDC_TABS);
    status_ = GetDlgItem(dialog_, IDC_STATUS);

    ListView_SetExtendedListViewStyle(rules_, LVS_EX_FULLROWSELECT);
    AddColumns(rules_, kRuleColumns);
    // Read before the list is filled: a policy change that comes in between is then found by the
    // next Refresh instead of being missed.
    policyChanges_ = app_.policy.Changes();
    FillRulesList();

    FillSettingsPage();

    ListView_SetExtendedListViewStyle(alerts_, LVS_EX_FULLROWSELECT);
    AddColumns(alerts_, kAlertColumns);

    // The page asks its questions and adds its rules through these functions. They capture this
    // object, which owns the page, so they stay valid as long as the page does.
    ProcessesPage::Host host;
    host.ask = [this](std::wstring_view text, std::wstring_view caption, UINT style) { return Ask(text, caption, style); };
    host.addRule = [this](const std::function<void(ThresholdRule&)>& prefill) { AddRule(prefill); };
    host.showInFolder = services_.showInFolder;
    host.table = services_.processTable;
    // RefreshStatus, ShowTabPage and the theme calls below use the page without testing it, so it
    // has to exist before them. From here on OnNotify also stops ignoring the lists.
    processes_ = std::make_unique<ProcessesPage>(GetDlgItem(dialog_, IDC_PROCESSES_LIST), app_, std::move(host));

    SetTimer(dialog_, IDT_MAIN_REFRESH, kRefreshPeriodMs, nullptr);
    // Without the mark TakeNewestIfChanged could return nothing, because an earlier window may
    // have taken the same alerts already, and this list would stay empty.
    app_.history.MarkChanged();
    PostMessageW(dialog_, WM_TIMER, IDT_MAIN_REFRESH, 0);  // the recent alerts fill at once

    RefreshStatus();
    // After RefreshStatus, which would otherwise write the status text over the notice.
    ShowPolicyNotice();

    // The order has to match TabPage, whose values serve as tab indexes.
    for (const UINT tab : {IDS_TAB_RECENT_ALERTS, IDS_TAB_SETTINGS, IDS_TAB_PROCESSES}) {
        std::wstring text = Text(tab);
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = text.data();
        TabCtrl_InsertItem(tabs_, TabCtrl_GetItemCount(tabs_), &item);
    }
    TabCtrl_SetCurSel(tabs_, 0);
    ShowTabPage(0);

    InstallMenuBarPainter(dialog_);
    ApplyListViewTheme(rules_);
    ApplyListViewTheme(alerts_);
    ApplyListViewTheme(processes_->List());
    processes_->SetColours(palette().highlightText, palette().highlightBackground, palette().greyText);
    // FollowTheme colours the process page's list as well, so the page has to be there by now.
    ApplyDialogTheme(dialog_, theme_ids::kMain);  // its theme change runs FollowTheme

    // These steps depend on each other. SetVersionLink measures the link, which needs the recorded
    // base layout, and the measuring sets the smallest window size, which has to be known before
    // the saved placement is applied.
    RecordMainLayout();
    SetVersionLink(UpdateAvailable());
    PlaceControls(initialClientSize_);
    // A changed size sends WM_SIZE, so OnSize lays the controls out again for the saved place.
    ApplySavedPlacement();
    UpdateRuleCommands();

    SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(rules_), TRUE);  // the focus starts on the rules
}

void MainWindow::AddColumns(HWND list, std::span<const Column> columns) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // A copy that can be written to, because pszText does not take a const string.
        std::wstring header = Text(columns[i].header);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.pszText = header.data();
        column.cx = columns[i].width;
        column.iSubItem = static_cast<int>(i);
        ListView_InsertColumn(list, static_cast<int>(i), &column);
    }
}

// Rebuilds all rows from one snapshot of the published rules, so a change made meanwhile cannot
// mix old and new rules. Each row carries its rule's id in lParam, which is how the other methods
// get from a row to its rule. The selection is lost, so callers that want one call SelectRules
// afterwards.
void MainWindow::FillRulesList() {
    // The user's rules, then the policy's (their ids tell them apart).
    const std::shared_ptr<const RuleList> rules = app_.rules.Published().Get();
    const std::wstring policyMark = Text(IDS_POLICY_MARK);
    // Redrawing is off while the rows go and come back, which would flicker otherwise. It has to
    // be on again before the final InvalidateRect.
    SendMessageW(rules_, WM_SETREDRAW, FALSE, 0);
    ListView_DeleteAllItems(rules_);
    ListView_SetItemCount(rules_, static_cast<int>(rules->size()));
    int row = 0;
    for (const ThresholdRule& rule : *rules) {
        const std::wstring_view mark = IsPolicyRuleId(rule.id) ? std::wstring_view(policyMark) : std::wstring_view();
        std::wstring text = RuleCellText(rule, 0);
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = row;
        item.pszText = text.data();
        item.lParam = static_cast<LPARAM>(rule.id);
        const int inserted = ListView_InsertItem(rules_, &item);
        // Column 0 was written by the insertion. The others get the policy mark as well, and
        // RuleCellText decides what to do with it.
        for (int column = 1; column < kRuleColumnCount; ++column) {
            text = RuleCellText(rule, column, mark);
            ListView_SetItemText(rules_, inserted, column, text.data());
        }
        ++row;
    }
    SendMessageW(rules_, WM_SETREDRAW, TRUE, 0);
    FitLastColumn(rules_, kRulesLastColumnMin);  // the rows may have brought or taken a scroll bar
    InvalidateRect(rules_, nullptr, TRUE);
    UpdateRuleCommands();  // no row is selected any more
    // The page does not exist yet when Open fills the list for the first time.
    if (processes_ && processes_->Shown()) processes_->Refresh(true);  // its Rules column
}

void MainWindow::FillSettingsPage() {
    ShowPolicyNote();
    // The poll interval comes from the engine, the other values from the settings.
    const SettingsPage page = SettingsPageFor(app_.settings, app_.engine.pollIntervalMs.load());
    SetControlText(dialog_, IDC_POLL_INTERVAL, page.pollIntervalSec);
    SetChecked(dialog_, IDC_TRAY_NOTIFICATIONS, page.trayNotifications);
    SetControlText(dialog_, IDC_THROTTLE, page.throttleSec);
    SetChecked(dialog_, IDC_LOG_TO_FILE, page.logToFile);
    SetChecked(dialog_, IDC_PLAY_SOUND, page.playSound);
    SetControlText(dialog_, IDC_LOG_FILE_PATH, page.logFilePath);
    SetControlText(dialog_, IDC_SOUND_FILE_PATH, page.soundFilePath);
    // Has to come last: setting the edit fields above sends EN_CHANGE, and OnCommand enables Apply
    // for it.
    EnableWindow(GetDlgItem(dialog_, IDC_APPLY), FALSE);  // the page shows what is stored
}

void MainWindow::ApplySavedPlacement() {
    const WindowPlacement placement = app_.settings.MainDialogPlacement();
    if (!placement.HasArea()) return;
    // Added in 64 bits, so extreme stored coordinates cannot overflow. A window from x 100 to 900
    // has its centre at 500, and the saved place is used only when some monitor still shows that
    // centre point.
    const POINT centre{static_cast<LONG>((std::int64_t{placement.left} + placement.right) / 2),
                       static_cast<LONG>((std::int64_t{placement.top} + placement.bottom) / 2)};
    if (!MonitorFromPoint(centre, MONITOR_DEFAULTTONULL)) return;  // its monitor is gone
    SetWindowPos(dialog_, nullptr, placement.left, placement.top, placement.right - placement.left,
                 placement.bottom - placement.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool MainWindow::UpdateAvailable() const {
    // A timeout of 0 just looks at the event and returns at once. Without an event there is no
    // update to offer.
    const HANDLE event = app_.updateAvailableEvent.get();
    return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

void MainWindow::SetVersionLink(bool updateAvailable) {
    // With an update waiting the link names the version on offer, otherwise the version that is
    // running.
    const std::wstring text =
        updateAvailable ? Format(FormatString::Trusted(Text(IDS_LINK_UPDATE_NOW)), *app_.availableVersion.Get())
                        : Format(FormatString::Trusted(Text(IDS_LINK_CHECK_FOR_UPDATES)), DisplayVersion);
    const HWND link = GetDlgItem(dialog_, IDC_VERSION_LINK);
    SetWindowTextW(link, text.c_str());
    ShowWindow(link, SW_SHOW);
    // A longer text can raise the window's smallest width, so it is measured after each change.
    MeasureVersionLink();
}

// ---- Refresh and status -----------------------------------------------------------------------

void MainWindow::Refresh() {
    // One lock at a time: the active-alert list's, then the history's.
    const bool alertsChanged = app_.activeAlerts.TakeChanged();
    // A pause or a resume is noticed by comparing it with what the status line showed last.
    if (alertsChanged || app_.engine.paused.load() != statusPaused_) RefreshStatus();
    // Nothing comes back while the history is unchanged, and the list then keeps its rows and its
    // scroll position.
    if (std::optional<std::vector<AlertRecord>> newest = app_.history.TakeNewestIfChanged(kRecentAlertRows)) {
        FillRecentAlerts(*newest);
    }
    if (processes_->Shown()) processes_->Refresh();  // when a poll has published a new table
    if (app_.policy.Changes() != policyChanges_) FollowPolicy();
}

void MainWindow::FollowPolicy() {
    // Taken before the rules and values are read, so a change that arrives during the work below
    // brings another round at the next Refresh.
    policyChanges_ = app_.policy.Changes();
    EndCellEdit(true);  // the row it stands on may go
    FillRulesList();
    ShowPolicyNote();
    ShowPolicyNotice();
}

void MainWindow::ShowPolicyNotice() {
    // Each failure once: in the window open when it happens, or else in the next one to open.
    const std::optional<PolicyNotice> notice = app_.policy.TakeUnshownNotice();
    if (!notice) return;
    // A failure that is neither an oversized nor a damaged file is reported as an unreadable one.
    const UINT text = notice->failure == PolicyFailure::TooLarge ? IDS_POLICY_FILE_TOO_LARGE
                      : notice->failure == PolicyFailure::Damaged ? IDS_POLICY_FILE_DAMAGED
                                                                  : IDS_POLICY_FILE_UNREADABLE;
    // Until the next change of the active alerts or of the pause redraws the status line.
    SetWindowTextW(status_, Format(FormatString::Trusted(Text(text)), notice->path).c_str());
    InvalidateRect(status_, nullptr, TRUE);
}

void MainWindow::ShowPolicyNote() {
    SetControlText(dialog_, IDC_POLICY_NOTE, UpdateChecksFixed() ? Text(IDS_POLICY_UPDATES_OFF) : std::wstring());
}

// A policy that does not set the value counts as 0, which leaves the update checks to the user.
bool MainWindow::UpdateChecksFixed() const { return app_.policy.Values()->updateChecksDisabled.value_or(0) != 0; }

// One policy rule among the ids refuses the whole command, so a mixed selection is not removed in
// part.
bool MainWindow::RefusePolicyRules(std::span<const std::uint32_t> ids, UINT text) {
    if (!AnyPolicyRule(ids)) return false;
    Ask(Text(text), Text(IDS_POLICY_CAPTION), MB_OK | MB_ICONINFORMATION);
    return true;
}

void MainWindow::FillRecentAlerts(const std::vector<AlertRecord>& records) {
    SendMessageW(alerts_, WM_SETREDRAW, FALSE, 0);
    ListView_DeleteAllItems(alerts_);
    recentAlertKeys_.clear();
    for (const AlertRecord& record : records) {  // oldest first: each goes on top
        // The key goes in before its row, so the row's index is valid as soon as it can be drawn.
        // After three records the rows carry 2, 1 and 0 from the top, the newest first.
        recentAlertKeys_.emplace_back(record.pid, record.ruleId);
        std::wstring text = AlertTimeText(record.time);
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = 0;
        item.pszText = text.data();
        item.lParam = static_cast<LPARAM>(recentAlertKeys_.size() - 1);
        const int row = ListView_InsertItem(alerts_, &item);
        text = Format(L"%u", record.pid);
        ListView_SetItemText(alerts_, row, 1, text.data());
        text = record.processName;
        ListView_SetItemText(alerts_, row, 2, text.data());
        text = record.violation;
        ListView_SetItemText(alerts_, row, 3, text.data());
    }
    SendMessageW(alerts_, WM_SETREDRAW, TRUE, 0);
    FitLastColumn(alerts_, kAlertsLastColumnMin);
    InvalidateRect(alerts_, nullptr, TRUE);
}

// Takes one snapshot of the active alerts and derives everything from it: the status text, the
// sets that custom drawing looks up, and the process page's highlights. All of them therefore show
// the same moment.
void MainWindow::RefreshStatus() {
    activeAlertsCopy_ = app_.activeAlerts.Snapshot();
    activeRuleIds_.clear();
    activePairs_.clear();
    for (const ActiveAlert& alert : activeAlertsCopy_) {
        activeRuleIds_.insert(alert.ruleId);
        activePairs_.emplace(alert.pid, alert.ruleId);
    }
    statusPaused_ = app_.engine.paused.load();
    // A pause hides the alert text even when alerts are still active.
    SetWindowTextW(status_, (statusPaused_ ? Text(IDS_STATUS_PAUSED) : StatusText(activeAlertsCopy_)).c_str());
    InvalidateRect(status_, nullptr, TRUE);
    // The texts in both lists stay as they are; the rows are repainted because their highlighting
    // is looked up in the sets just rebuilt.
    InvalidateRect(rules_, nullptr, FALSE);
    InvalidateRect(alerts_, nullptr, FALSE);
    processes_->SetActiveAlerts(activeAlertsCopy_);
}

// The controls of all three pages exist the whole time and are only shown or hidden here. The tab
// itself is not selected by this method: callers do that first.
void MainWindow::ShowTabPage(int index) {
    ShowWindow(alerts_, index == kRecentAlertsTab ? SW_SHOW : SW_HIDE);
    for (const int id : kSettingsPage) ShowWindow(GetDlgItem(dialog_, id), index == kSettingsTab ? SW_SHOW : SW_HIDE);
    const bool processes = index == kProcessesTab;
    // Its commands stand in the Rules menu while the page is shown.
    if (const HMENU rulesMenu = GetSubMenu(GetMenu(dialog_), 1); rulesMenu && processes != processes_->Shown()) {
        // This is reached only when the page's state changes, so the commands are neither added
        // twice nor removed when they are not there.
        if (processes)
            processes_->AddCommands(rulesMenu);
        else
            ProcessesPage::RemoveCommands(rulesMenu);
    }
    // After the menu, because the test above compares with the page's previous state.
    processes_->Show(processes);
    ShowWindow(processes_->List(), processes ? SW_SHOW : SW_HIDE);
}

bool MainWindow::FocusOnPage() const {
    const HWND focus = GetFocus();
    const int focusId = focus && IsChild(dialog_, focus) ? GetDlgCtrlID(focus) : 0;
    return focus == alerts_ || focus == processes_->List() ||
           std::find(std::begin(kSettingsPage), std::end(kSettingsPage), focusId) != std::end(kSettingsPage);
}

void MainWindow::SelectTab(int index) {
    TabCtrl_SetCurSel(tabs_, index);
    ShowTabPage(index);
    const HWND first = index == kRecentAlertsTab ? alerts_
                       : index == kSettingsTab   ? GetDlgItem(dialog_, IDC_POLL_INTERVAL)
                                                  : processes_->List();
    // WM_NEXTDLGCTL instead of SetFocus, so that the dialog manager also keeps its default button
    // in step.
    SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(first), TRUE);
}

// Ctrl+Tab and Ctrl+Shift+Tab: the next or the previous tab, round. A focus left on the page that
// went goes to the tab control, as in the platform's property sheets.
void MainWindow::SwitchTab(int step) {
    const int count = TabCtrl_GetItemCount(tabs_);
    if (count <= 0) return;
    // In C++ the remainder of a negative number is negative, so count is added and the remainder
    // taken again. With 3 tabs, a step of -1 from tab 0 gives -1 and then 2, and a step of 1 from
    // tab 2 gives 0.
    const int next = ((TabCtrl_GetCurSel(tabs_) + step) % count + count) % count;
    // Asked before ShowTabPage, because the answer is about the page being left.
    const bool focusOnPage = FocusOnPage();
    TabCtrl_SetCurSel(tabs_, next);
    ShowTabPage(next);
    if (focusOnPage) SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(tabs_), TRUE);
}

// The palette, the lists' colours, the tabs and the size grip follow the app mode.
void MainWindow::FollowTheme() {
    // Without dark mode support dark_ stays false, so the light palette with its system colours
    // remains in use.
    if (!DarkModeSupported()) return;
    dark_ = DarkModeEnabled();
    ApplyListColours(rules_);
    ApplyListColours(alerts_);
    ApplyListColours(processes_->List());
    processes_->SetColours(palette().highlightText, palette().highlightBackground, palette().greyText);
    ApplyTabTheme(tabs_);
    ApplySizeGripTheme(GetDlgItem(dialog_, IDC_MAIN_SIZE_GRIP));
    InvalidateRect(status_, nullptr, TRUE);
}

void MainWindow::DrawStatus(const DRAWITEMSTRUCT& item) {
    const Palette& colours = palette();
    if (colours.statusBackground == CLR_INVALID) {
        FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
    } else {
        const UniqueBrush background(CreateSolidBrush(colours.statusBackground));
        FillRect(item.hDC, &item.rcItem, background.get());
    }
    // The alert colour needs both active alerts and running monitoring. The text of a pause has
    // the normal colour.
    COLORREF text = activeAlertsCopy_.empty() || statusPaused_ ? colours.statusText : colours.statusAlertText;
    if (text == CLR_INVALID) text = GetSysColor(COLOR_WINDOWTEXT);
    wchar_t buffer[256] = L"";
    const int length = GetWindowTextW(item.hwndItem, buffer, 256);
    // The control draws its text itself, so the dialog's font has to be selected by hand. The DC
    // is only lent, and its old font goes back at the end.
    const HGDIOBJ oldFont = SelectObject(item.hDC, reinterpret_cast<HFONT>(SendMessageW(dialog_, WM_GETFONT, 0, 0)));
    SetTextColor(item.hDC, text);
    SetBkMode(item.hDC, TRANSPARENT);
    RECT bounds = item.rcItem;
    // A text too long for the line ends in dots, and an ampersand is drawn as it is.
    DrawTextW(item.hDC, buffer, length, &bounds, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    SelectObject(item.hDC, oldFont);
}

std::optional<INT_PTR> MainWindow::PageControlColour(HDC dc, HWND control) {
    const int id = GetDlgCtrlID(control);
    // The status line and other controls outside the settings page keep their default colours.
    if (std::find(std::begin(kSettingsPage), std::end(kSettingsPage), id) == std::end(kSettingsPage)) return std::nullopt;
    if (!pageBrush_) {
        // Kept until the next theme change: painting the tab control into a bitmap for each label
        // would be wasteful. A colour that cannot be read leaves the control to the default and is
        // tried again at the next paint.
        pageColour_ = TabBodyColour(tabs_);
        if (pageColour_ == CLR_INVALID) return std::nullopt;
        pageBrush_.reset(CreateSolidBrush(pageColour_));
        if (!pageBrush_) return std::nullopt;
    }
    SetBkColor(dc, pageColour_);
    // The system paints with the brush after this returns, so it has to be a member rather than a
    // local that would be deleted here.
    return reinterpret_cast<INT_PTR>(pageBrush_.get());
}

bool MainWindow::Highlighted(HWND list, LPARAM itemData) const {
    if (list == rules_) return activeRuleIds_.count(static_cast<std::uint32_t>(itemData)) != 0;
    const auto index = static_cast<std::size_t>(itemData);
    // A negative item data, or an index beyond the keys, is simply not highlighted. The sign is
    // tested on the original value, since the conversion would turn it into a huge index.
    return itemData >= 0 && index < recentAlertKeys_.size() && activePairs_.count(recentAlertKeys_[index]) != 0;
}

LRESULT MainWindow::CustomDraw(NMLVCUSTOMDRAW& draw) {
    switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        // Asks for a call for each row; without this answer the item stage below would not come.
        return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: {
        // The policy's rules in grey, in violation too: they are evaluated, but not the user's to change.
        const bool policyRow = draw.nmcd.hdr.hwndFrom == rules_ && IsPolicyRuleId(static_cast<std::uint32_t>(draw.nmcd.lItemlParam));
        const bool highlighted = Highlighted(draw.nmcd.hdr.hwndFrom, draw.nmcd.lItemlParam);
        if (!highlighted && !policyRow) return CDRF_DODEFAULT;
        if (highlighted) {
            draw.clrText = palette().highlightText;
            draw.clrTextBk = palette().highlightBackground;
        }
        // Comes after the highlight on purpose: a policy rule in violation keeps the highlighted
        // background and gets grey text on it.
        if (policyRow) draw.clrText = palette().greyText == CLR_INVALID ? GetSysColor(COLOR_GRAYTEXT) : palette().greyText;
        // This answer tells the list to use the colours that were set.
        return CDRF_NEWFONT;
    }
    default:
        return CDRF_DODEFAULT;
    }
}

// ---- Layout -----------------------------------------------------------------------------------

void MainWindow::OnSize(UINT kind, int width, int height) {
    // A minimized window has no client area to arrange, and before RecordMainLayout there are no
    // recorded places to start from.
    if (kind == SIZE_MINIMIZED || initialClientSize_.cx == 0) return;
    PlaceControls({width, height});
    RedrawWindow(dialog_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// The controls' places as the template opened them, and what the rule buttons' and the version
// link's texts need.
void MainWindow::RecordMainLayout() {
    RECT client{}, window{};
    GetClientRect(dialog_, &client);
    GetWindowRect(dialog_, &window);
    initialClientSize_ = {client.right, client.bottom};
    // The window rectangle includes the menu bar, which the template attached before creation.
    nonClientSize_ = {(window.right - window.left) - client.right, (window.bottom - window.top) - client.bottom};

    layout_ = MainLayoutBase{};
    layout_.client = initialClientSize_;
    const auto record = [this](int id) {
        // A control that the template lacks is left out instead of being recorded with an empty
        // rectangle.
        const HWND control = GetDlgItem(dialog_, id);
        if (!control) return false;
        RECT rect{};
        GetWindowRect(control, &rect);
        // Screen coordinates become client coordinates. The 2 stands for the rectangle's two
        // corners, converted as points.
        MapWindowPoints(HWND_DESKTOP, dialog_, reinterpret_cast<POINT*>(&rect), 2);
        layout_.controls.emplace_back(id, rect);
        return true;
    };
    for (const int id : kLaidOut) record(id);
    const int padding = DialogUnitsX(dialog_, 10);  // the button's frame and some air on each side
    for (const int id : kRuleButtons) {
        if (!record(id)) continue;
        // The least width of the button: a text of 60 pixels with a padding of 15 is recorded as
        // 75.
        layout_.ruleButtons.emplace_back(id, TextWidth(GetDlgItem(dialog_, id), ControlText(dialog_, id, kCellTextChars)) + padding);
    }
    layout_.buttonGapMin = DialogUnitsX(dialog_, 4);
    layout_.rulesListMin = DialogUnitsY(dialog_, 48);  // the header and a few rows
    layout_.pageMargin = DialogUnitsY(dialog_, 6);
    layout_.controlGap = DialogUnitsX(dialog_, 4);
}

// The version link's text changes with what is known about updates; the narrowest window follows.
void MainWindow::MeasureVersionLink() {
    const HWND link = GetDlgItem(dialog_, IDC_VERSION_LINK);
    // SetVersionLink can come here only after the base layout is known; until then there is
    // nothing to add the width to.
    if (!link || layout_.client.cx == 0) return;
    layout_.linkTextWidth = TextWidth(link, LinkShownText(ControlText(dialog_, IDC_VERSION_LINK, kCellTextChars)), DT_NOPREFIX) +
                            DialogUnitsX(dialog_, 2);
    const SIZE content = MainWindowMinimumClient(layout_);
    const int dpi = static_cast<int>(WindowDpi(dialog_));
    // The larger of the two needs wins. At 144 DPI the 560 becomes 840; if the controls need 820
    // and the frame adds 16, that is 836, so 840 holds. The content's size is a client size, hence
    // the added frame, caption and menu bar.
    minTrackSize_.cx = std::max<LONG>(MulDiv(kMinimumWindowAt96Dpi.cx, dpi, 96), content.cx + nonClientSize_.cx);
    minTrackSize_.cy = std::max<LONG>(MulDiv(kMinimumWindowAt96Dpi.cy, dpi, 96), content.cy + nonClientSize_.cy);
}

// Works from the recorded base and not from where the controls stand now, so making the window
// small and large again brings them back to the same places.
void MainWindow::PlaceControls(SIZE client) {
    std::vector<LayoutEntry> placed;
    for (const auto& [id, rect] : LayOutMainWindow(layout_, client)) placed.push_back({id, 0, rect});
    ApplyLayout(dialog_, placed, 0, 0);
    // The lists have new widths, and their last columns have to follow.
    FitColumns();
}

void MainWindow::FitColumns() {
    FitLastColumn(rules_, kRulesLastColumnMin);
    FitLastColumn(alerts_, kAlertsLastColumnMin);
    if (processes_) FitLastColumn(processes_->List(), kRulesLastColumnMin);
}

// Edit and Remove act on the selection: without one their buttons are disabled (the menu items
// are greyed when the menu opens). A button that had the focus hands it to the rules list.
void MainWindow::UpdateRuleCommands() {
    const bool selected = ListView_GetSelectedCount(rules_) > 0;
    for (const int id : {IDC_EDIT_RULE, IDC_REMOVE_RULE}) {
        const HWND button = GetDlgItem(dialog_, id);
        // A button that is already right is skipped, which matters because each row whose
        // selection changes sends its own notification.
        if (!button || (IsWindowEnabled(button) != FALSE) == selected) continue;
        // Done before the button is disabled: a disabled control that keeps the focus would leave
        // the keyboard without effect.
        if (!selected && GetFocus() == button) SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(rules_), TRUE);
        EnableWindow(button, selected);
    }
}

void MainWindow::SelectRules(std::uint32_t first, std::uint32_t end) {
    int firstRow = -1, lastRow = -1;
    const int count = ListView_GetItemCount(rules_);
    for (int row = 0; row < count; ++row) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = row;
        if (!ListView_GetItem(rules_, &item)) continue;
        const auto id = static_cast<std::uint32_t>(item.lParam);
        // The end is not part of the range, so (12, 13) selects rule 12 alone.
        if (id < first || id >= end) continue;
        ListView_SetItemState(rules_, row, LVIS_SELECTED, LVIS_SELECTED);
        if (firstRow < 0) firstRow = row;
        lastRow = row;
    }
    // No row matched: the selection and the view stay as they are.
    if (firstRow < 0) return;
    // The arrow keys go on from the focused row, so it is set along with the selection.
    ListView_SetItemState(rules_, firstRow, LVIS_FOCUSED, LVIS_FOCUSED);
    // The last one first, so that the whole block shows when it fits, and its first row always.
    ListView_EnsureVisible(rules_, lastRow, FALSE);
    ListView_EnsureVisible(rules_, firstRow, FALSE);
    UpdateRuleCommands();
}

// ---- Menus ------------------------------------------------------------------------------------

void MainWindow::OnInitMenuPopup(HMENU popup) {
    // All marks and grey states are set from the current values whenever a popup opens. Commands
    // therefore change only the settings and need not keep the menu in step.
    const HMENU bar = GetMenu(dialog_);
    if (!bar) return;
    const bool selected = ListView_GetSelectedCount(rules_) > 0;
    EnableMenuItem(bar, IDM_EDIT_RULE, MF_BYCOMMAND | (selected ? MF_ENABLED : MF_GRAYED));
    EnableMenuItem(bar, IDM_REMOVE_RULE, MF_BYCOMMAND | (selected ? MF_ENABLED : MF_GRAYED));
    // These commands are in the menu only while the process page is shown.
    if (processes_->Shown()) processes_->UpdateCommands(bar);
    const bool paused = app_.engine.paused.load();
    EnableMenuItem(bar, IDM_PAUSE, MF_BYCOMMAND | (paused ? MF_GRAYED : MF_ENABLED));
    EnableMenuItem(bar, IDM_RESUME, MF_BYCOMMAND | (paused ? MF_ENABLED : MF_GRAYED));
    const std::uint32_t actions = app_.settings.alertActions.load();
    CheckMenuItem(bar, IDM_TRAY_NOTIFICATIONS, MF_BYCOMMAND | ((actions & kAlertBalloon) ? MF_CHECKED : MF_UNCHECKED));
    CheckMenuItem(bar, IDM_LOG_TO_FILE, MF_BYCOMMAND | ((actions & kAlertLogLine) ? MF_CHECKED : MF_UNCHECKED));
    CheckMenuItem(bar, IDM_PLAY_SOUND, MF_BYCOMMAND | ((actions & kAlertSound) ? MF_CHECKED : MF_UNCHECKED));
    const std::uint32_t hours = app_.settings.updateCheckIntervalHours.load();
    // Stored hours need not be one of the three choices: 48 marks every three days, and anything
    // above 72 marks weekly.
    CheckMenuRadioItem(bar, IDM_UPDATE_DAILY, IDM_UPDATE_WEEKLY,
                       hours <= 24 ? IDM_UPDATE_DAILY : hours <= 72 ? IDM_UPDATE_EVERY_3_DAYS : IDM_UPDATE_WEEKLY,
                       MF_BYCOMMAND);
    CheckMenuItem(bar, IDM_INCLUDE_BETAS, MF_BYCOMMAND | (app_.settings.includeBetas.load() ? MF_CHECKED : MF_UNCHECKED));
    const bool updatesFixed = UpdateChecksFixed();
    const std::wstring setByAdministrator = Text(IDS_POLICY_SET_BY_ADMIN);
    // Both the grey state and the note are set on each opening, so they also go away again when
    // the policy no longer fixes the updates.
    for (const UINT command : kUpdateCommands) {
        EnableMenuItem(bar, command, MF_BYCOMMAND | (updatesFixed ? MF_GRAYED : MF_ENABLED));
        MarkMenuItem(bar, command, updatesFixed ? setByAdministrator : std::wstring());
    }
    // The start mode and elevation ask the system (the task service among it): only for the menus
    // that show them.
    if (GetMenuState(popup, IDM_START_LOGIN_NO, MF_BYCOMMAND) != static_cast<UINT>(-1) ||
        GetMenuState(popup, IDM_RUN_AS_ADMIN, MF_BYCOMMAND) != static_cast<UINT>(-1)) {
        // GetMenuState gives -1 for a command that the popup does not hold, so other menus open
        // without waiting for these questions.
        IStartupSystem& system = *services_.startup;
        const StartMode mode = DetectStartMode(system);
        CheckMenuRadioItem(bar, IDM_START_LOGIN_NO, IDM_START_LOGIN_ADMIN,
                           mode == StartMode::Admin         ? IDM_START_LOGIN_ADMIN
                           : mode == StartMode::LimitedUser ? IDM_START_LOGIN_LIMITED
                                                            : IDM_START_LOGIN_NO,
                           MF_BYCOMMAND);
        EnableMenuItem(bar, IDM_RUN_AS_ADMIN, MF_BYCOMMAND | (system.IsElevated() ? MF_GRAYED : MF_ENABLED));
    }
}

// ---- Notifications ----------------------------------------------------------------------------

std::optional<INT_PTR> MainWindow::OnNotify(NMHDR& header) {
    // The lists notify while the window opens, before the page exists.
    if (!processes_) return std::nullopt;
    // The process page sees each notification first, and a result from it ends the handling.
    if (const std::optional<LRESULT> result = processes_->OnNotify(header)) return *result;
    if (header.code == NM_CUSTOMDRAW && (header.hwndFrom == rules_ || header.hwndFrom == alerts_)) {
        return CustomDraw(reinterpret_cast<NMLVCUSTOMDRAW&>(header));
    }
    switch (header.idFrom) {
    case IDC_RULES_LIST:
        // A double-click below the rows adds a rule, one in column 0 commits at once without an
        // editor, and one in another column opens the cell editor.
        if (header.code == NM_DBLCLK) {
            const auto& activate = reinterpret_cast<const NMITEMACTIVATE&>(header);
            if (activate.iItem < 0) {
                AddRule();
            } else if (activate.iSubItem == 0) {
                LVITEMW item{};
                item.mask = LVIF_PARAM;
                item.iItem = activate.iItem;
                if (ListView_GetItem(rules_, &item)) {
                    // Column 0 takes no typed text, so an empty one is passed and CommitCellValue
                    // works the new value out from the rule.
                    CommitCell(activate.iItem, 0, {}, static_cast<std::uint32_t>(item.lParam));
                }
            } else if (activate.iSubItem < kRuleColumnCount) {
                OpenCellEditor(activate.iItem, activate.iSubItem);
            }
        } else if (header.code == LVN_KEYDOWN && reinterpret_cast<const NMLVKEYDOWN&>(header).wVKey == VK_DELETE) {
            RemoveRules();
        } else if (header.code == LVN_ITEMCHANGED && (reinterpret_cast<const NMLISTVIEW&>(header).uChanged & LVIF_STATE)) {
            // Each selected or deselected row arrives here as a change of state, whether by mouse,
            // keyboard or SelectRules.
            UpdateRuleCommands();
        }
        break;
    case IDC_RECENT_ALERTS:
        if (header.code == NM_RCLICK) {
            const UniqueMenu menu(CreatePopupMenu());
            if (!menu) break;
            const std::wstring text = Text(IDS_MENU_CLEAR_LOG);
            AppendMenuW(menu.get(), MF_STRING, IDM_CLEAR_LOG, text.c_str());
            POINT cursor{};
            GetCursorPos(&cursor);
            // With TPM_RETURNCMD the choice is returned here instead of being sent as a
            // WM_COMMAND; 0 means that the menu was dismissed.
            const UINT command = static_cast<UINT>(
                TrackPopupMenu(menu.get(), TPM_RIGHTBUTTON | TPM_RETURNCMD, cursor.x, cursor.y, 0, dialog_, nullptr));
            if (command == IDM_CLEAR_LOG) ClearLog();
        }
        break;
    case IDC_TABS:
        if (header.code == TCN_SELCHANGE) ShowTabPage(TabCtrl_GetCurSel(tabs_));
        break;
    case IDC_VERSION_LINK:
        if (header.code == NM_CLICK || header.code == NM_RETURN) OnVersionLink();
        break;
    default:
        break;
    }
    return std::nullopt;
}

// ---- Cell editor ------------------------------------------------------------------------------

void MainWindow::OpenCellEditor(int item, int column) {
    EndCellEdit(true);  // one editor at a time
    LVITEMW data{};
    data.mask = LVIF_PARAM;
    data.iItem = item;
    if (!ListView_GetItem(rules_, &data)) return;
    RECT bounds{};
    if (!ListView_GetSubItemRect(rules_, item, column, LVIR_BOUNDS, &bounds)) return;
    const std::uint32_t ruleId = static_cast<std::uint32_t>(data.lParam);
    if (RefusePolicyRules({&ruleId, 1}, IDS_POLICY_NO_EDIT)) return;
    // The editor starts from the rule, not the cell: the pattern cell may carry the leak/spike mark.
    const std::shared_ptr<const RuleList> rules = app_.rules.Rules();
    const ThresholdRule* rule = FindRule(*rules, static_cast<std::uint32_t>(data.lParam));
    // A row can outlast its rule; then there is nothing to edit.
    if (!rule) return;
    // Cut to 255 characters, which is also as much as EndCellEdit reads back. Without the cut, a
    // longer text would look edited although nobody touched it.
    std::wstring initial = CutText(RuleCellEditText(*rule, column), kCellTextChars - 1);

    // A child of the list itself, so the cell's rectangle can be used without converting it.
    const HWND editor = CreateWindowExW(0, WC_EDITW, initial.c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL,
                                        bounds.left, bounds.top, bounds.right - bounds.left,
                                        bounds.bottom - bounds.top, rules_, nullptr,
                                        reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog_, GWLP_HINSTANCE)), nullptr);
    if (!editor) return;
    cellEditor_ = editor;
    cellEditItem_ = item;
    cellEditColumn_ = column;
    cellEditRuleId_ = static_cast<std::uint32_t>(data.lParam);
    cellEditInitialText_ = std::move(initial);
    SendMessageW(editor, WM_SETFONT, SendMessageW(rules_, WM_GETFONT, 0, 0), FALSE);
    // With the whole text selected, typing replaces the old value.
    SendMessageW(editor, EM_SETSEL, 0, -1);
    // The editor gets the dialog's handle and not this object: a message posted to a window that
    // is gone is simply lost, while a pointer would dangle.
    EnsureCommonControls().setWindowSubclass(editor, CellEditorProc, 0, reinterpret_cast<DWORD_PTR>(dialog_));
    // The focus comes after the subclass, so the first loss of focus is already noticed.
    SetFocus(editor);
}

// Turns Enter, Escape and the loss of focus into a UWM_END_CELL_EDIT for the dialog. The message
// is posted and not sent, because EndCellEdit destroys this edit control, which must not happen
// while the control is still handling a message.
LRESULT CALLBACK MainWindow::CellEditorProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                            DWORD_PTR data) {
    const HWND dialog = reinterpret_cast<HWND>(data);
    const CommonControls& controls = EnsureCommonControls();  // loaded by the window already
    switch (message) {
    case WM_GETDLGCODE:
        // Without this the dialog manager would take Enter and Escape for the window's own OK and
        // Cancel.
        return DLGC_WANTALLKEYS | controls.defSubclassProc(edit, message, wParam, lParam);
    case WM_KEYDOWN:
        if (wParam == VK_RETURN || wParam == VK_ESCAPE) {
            // lParam 1: ended by Enter, so a refused value keeps the editor open to be mended.
            PostMessageW(dialog, UWM_END_CELL_EDIT, wParam == VK_RETURN ? 1 : 0, wParam == VK_RETURN ? 1 : 0);
            return 0;
        }
        break;
    case WM_CHAR:
        if (wParam == L'\r' || wParam == L'\n' || wParam == 0x1B) return 0;  // no beep, no line break
        break;
    case WM_KILLFOCUS:
        PostMessageW(dialog, UWM_END_CELL_EDIT, 1, 0);  // clicking elsewhere keeps the typed text
        return 0;
    case WM_NCDESTROY:
        // A subclass has to be removed before its window is gone.
        controls.removeWindowSubclass(edit, CellEditorProc, 0);
        break;
    default:
        break;
    }
    return controls.defSubclassProc(edit, message, wParam, lParam);
}

void MainWindow::EndCellEdit(bool keep, bool byEnter) {
    if (!cellEditor_) return;  // e.g. the focus loss of an editor already gone
    // A balloon from an earlier refusal no longer fits the text about to be checked.
    HideFieldTip(dialog_);
    if (keep) {
        wchar_t text[kCellTextChars] = L"";
        GetWindowTextW(cellEditor_, text, static_cast<int>(kCellTextChars));
        // An untouched cell keeps its exact value: its text may round it ("1" for 1.5 MB).
        if (cellEditInitialText_ != text) {
            // The search gives -1 when the rule's row is gone; the typed text is then dropped
            // without a commit or a balloon.
            LVFINDINFOW find{};
            find.flags = LVFI_PARAM;
            find.lParam = static_cast<LPARAM>(cellEditRuleId_);
            const int row = ListView_FindItem(rules_, -1, &find);  // the row may have moved meanwhile
            if (const std::optional<FieldProblem> problem = CheckCellText(cellEditColumn_, text)) {
                // The rule keeps its value. After Enter the editor stays to be mended; after a click
                // elsewhere it goes, and the balloon points at the cell.
                if (byEnter) {
                    SendMessageW(cellEditor_, EM_SETSEL, 0, -1);
                    ShowFieldTip(cellEditor_, *problem);
                    // The method returns with cellEditor_ still set, so the next Enter, Escape or
                    // loss of focus comes back through here.
                    return;
                }
                RECT cell{};
                if (row >= 0 && ListView_GetSubItemRect(rules_, row, cellEditColumn_, LVIR_BOUNDS, &cell)) {
                    // ShowFieldTipAt expects screen coordinates, while the list gives the cell in
                    // its own.
                    MapWindowPoints(rules_, nullptr, reinterpret_cast<POINT*>(&cell), 2);
                    ShowFieldTipAt(dialog_, cell, *problem);
                }
            } else if (row >= 0) {
                CommitCell(row, cellEditColumn_, text, cellEditRuleId_);
            }
        }
    }
    // Cleared before the window is destroyed, so a call that comes back into this method during
    // the destruction finds no editor to end.
    const HWND editor = std::exchange(cellEditor_, nullptr);
    DestroyWindow(editor);
    cellEditItem_ = -1;
    cellEditColumn_ = -1;
    SetFocus(rules_);
}

void MainWindow::CommitCell(int row, int column, std::wstring_view text, std::uint32_t ruleId) {
    // Tested here as well as in OpenCellEditor, since a double-click in column 0 comes straight to
    // this method.
    if (RefusePolicyRules({&ruleId, 1}, IDS_POLICY_NO_EDIT)) return;
    const std::shared_ptr<const RuleList> rules = app_.rules.Rules();
    const ThresholdRule* rule = FindRule(*rules, ruleId);
    if (!rule) return;
    // The rules in the snapshot are const and may be in use elsewhere, so the change is made on a
    // copy that Replace then puts in.
    ThresholdRule changed = *rule;
    std::optional<std::wstring> cell = CommitCellValue(changed, column, text);
    // No new cell text means that nothing was changed, and then nothing is saved.
    if (!cell) return;
    app_.rules.Replace(changed);
    // Only this cell is written, with the text that CommitCellValue gives back. A full refill
    // would lose the selection and the scroll position.
    ListView_SetItemText(rules_, row, column, cell->data());
    SaveRules();
}

// ---- Commands ---------------------------------------------------------------------------------

void MainWindow::OnCommand(int id, int code) {
    switch (id) {
    // The settings page's edits enable Apply.
    case IDC_POLL_INTERVAL:
    case IDC_THROTTLE:
    case IDC_LOG_FILE_PATH:
    case IDC_SOUND_FILE_PATH:
        // Also comes when the program sets the text, so code that fills the page and wants Apply
        // disabled has to do that afterwards.
        if (code == EN_CHANGE) EnableWindow(GetDlgItem(dialog_, IDC_APPLY), TRUE);
        return;
    case IDC_TRAY_NOTIFICATIONS:
    case IDC_LOG_TO_FILE:
    case IDC_PLAY_SOUND:
        if (code == BN_CLICKED) EnableWindow(GetDlgItem(dialog_, IDC_APPLY), TRUE);
        return;
    default:
        break;
    }
    // Menu items arrive with code 0, which is also the value of BN_CLICKED, and shortcuts with 1.
    if (code != BN_CLICKED && code != 1) return;  // buttons, menu items and shortcuts only

    switch (id) {
    case IDC_ADD_RULE:
    case IDM_ADD_RULE: AddRule(); break;
    case IDC_EDIT_RULE:
    case IDM_EDIT_RULE: EditRule(); break;
    case IDC_REMOVE_RULE:
    case IDM_REMOVE_RULE: RemoveRules(); break;
    case IDC_PRESETS:
    case IDM_PRESETS: ShowPresets(); break;
    case IDM_PRESET_BROWSER:
    case IDM_PRESET_CPU:
    case IDM_PRESET_HANDLES:
    case IDM_PRESET_MEMORY:
    case IDM_PRESET_GDI:
    case IDM_PRESET_THREADS: AddPreset(static_cast<unsigned>(id)); break;
    case IDC_IMPORT_RULES:
    case IDM_IMPORT_RULES: ImportRules(); break;
    case IDC_EXPORT_RULES:
    case IDM_EXPORT_RULES: ExportRules(); break;
    case IDC_APPLY: Apply(); break;
    case IDC_BROWSE_LOG_FILE: BrowseFor(FileQuestion::AlertLogPath, IDC_LOG_FILE_PATH); break;
    case IDC_BROWSE_SOUND_FILE: BrowseFor(FileQuestion::SoundFile, IDC_SOUND_FILE_PATH); break;
    case IDM_RESET_SETTINGS: ResetAllSettings(); break;
    case IDM_RESET_RULES: ResetRules(); break;
    case IDM_CLEAR_LOG: ClearLog(); break;
    case IDM_TRAY_NOTIFICATIONS: FlipAlertAction(kAlertBalloon, IDC_TRAY_NOTIFICATIONS); break;
    case IDM_LOG_TO_FILE: FlipAlertAction(kAlertLogLine, IDC_LOG_TO_FILE); break;
    case IDM_PLAY_SOUND: FlipAlertAction(kAlertSound, IDC_PLAY_SOUND); break;
    case IDM_INCLUDE_BETAS:
        app_.settings.includeBetas.store(!app_.settings.includeBetas.load());
        SaveAppSettings();
        break;
    case IDM_UPDATE_DAILY: SetUpdateInterval(24); break;
    case IDM_UPDATE_EVERY_3_DAYS: SetUpdateInterval(72); break;
    case IDM_UPDATE_WEEKLY: SetUpdateInterval(168); break;
    case IDM_EXCLUSIONS: ShowExclusionsDialog(dialog_, app_); break;
    case IDM_START_LOGIN_NO: ChangeStartMode(*services_.startup, StartMode::No); break;
    case IDM_START_LOGIN_LIMITED: ChangeStartMode(*services_.startup, StartMode::LimitedUser); break;
    case IDM_START_LOGIN_ADMIN: ChangeStartMode(*services_.startup, StartMode::Admin); break;
    case IDM_RUN_AS_ADMIN:
        // The new elevated instance ends this one; a declined prompt leaves the window open.
        if (RestartAsAdministrator(*services_.startup)) End(IDCANCEL);
        break;
    case IDM_SHOW_RECENT_ALERTS: SelectTab(kRecentAlertsTab); break;
    case IDM_SHOW_SETTINGS: SelectTab(kSettingsTab); break;
    case IDM_SHOW_PROCESSES: SelectTab(kProcessesTab); break;
    case IDM_NEW_RULE_FOR_PROCESS:
    case IDM_EXCLUDE_PROCESS:
    case IDM_OPEN_FILE_LOCATION:
    case IDM_COPY_PROCESSES:
        // Ignored on the other tabs, because these commands act on the page's rows, which are then
        // hidden.
        if (processes_->Shown()) processes_->OnCommand(id);
        break;
    // The status line is not touched here: the next Refresh sees that the pause differs from what
    // it shows.
    case IDM_PAUSE: app_.engine.Pause(); break;
    case IDM_RESUME: app_.engine.Resume(); break;
    case IDM_VIEW_ALERT_LOG: StartAlertLogDialogThread(params_.trayWindow); break;
    case IDM_ABOUT:
        ShowAboutDialog(reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog_, GWLP_HINSTANCE)), dialog_);
        break;
    case IDM_CHECK_FOR_UPDATES: PostToTray(UWM_CHECK_FOR_UPDATES, 1); break;
    case IDM_EXIT:
        // Posted before End, which deletes this object: PostToTray still has to read its members.
        PostToTray(UWM_TERMINATE);
        End(IDCANCEL);
        break;
    // Stores the settings as app_ holds them. The fields of the settings page are read by Apply
    // alone.
    case IDOK: Close(IDOK, true); break;
    case IDCANCEL:
    case IDM_CLOSE: Close(IDCANCEL, false); break;
    default: break;
    }
}

int MainWindow::Ask(std::wstring_view text, std::wstring_view caption, UINT style) {
    return services_.ask(dialog_, text, caption, style);
}

void MainWindow::PostToTray(UINT message, WPARAM wParam) {
    // Posted, so this window does not wait for the tray window to act. Without a tray window
    // nothing happens.
    if (params_.trayWindow) PostMessageW(params_.trayWindow, message, wParam, 0);
}

// The same writer as for Export Rules, aimed at the program's own rules file.
void MainWindow::SaveRules() { app_.rules.ExportJson(RuleStore::GetRulesFilePath()); }

void MainWindow::SaveAppSettings() { SaveSettings(app_.settingsStore, app_.settings, app_.engine); }

std::vector<std::uint32_t> MainWindow::SelectedRuleIds() const {
    std::vector<std::uint32_t> ids;
    // Each search starts behind the row found last, with -1 for the beginning, so the ids come in
    // the order of the rows.
    for (int row = ListView_GetNextItem(rules_, -1, LVNI_SELECTED); row >= 0;
         row = ListView_GetNextItem(rules_, row, LVNI_SELECTED)) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = row;
        if (ListView_GetItem(rules_, &item)) ids.push_back(static_cast<std::uint32_t>(item.lParam));
    }
    return ids;
}

void MainWindow::AddRule(const std::function<void(ThresholdRule&)>& prefill) {
    ThresholdRule rule = app_.rules.NewRule();  // the id is taken even when the editor is cancelled
    // The prefill runs before the editor opens, so the user sees its values and can change them.
    if (prefill) prefill(rule);
    if (!services_.editRule(dialog_, rule, true)) return;
    // Read before the rule is moved into the store, after which it may not be used.
    const std::uint32_t id = rule.id;
    app_.rules.Append(std::move(rule));
    SaveRules();
    FillRulesList();
    SelectRules(id, id + 1);
}

void MainWindow::EditRule() {
    // With several rows selected, the topmost one is edited.
    const int row = ListView_GetNextItem(rules_, -1, LVNI_SELECTED);
    if (row < 0) return;
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!ListView_GetItem(rules_, &item)) return;
    const std::uint32_t ruleId = static_cast<std::uint32_t>(item.lParam);
    if (RefusePolicyRules({&ruleId, 1}, IDS_POLICY_NO_EDIT)) return;
    // Holding the snapshot keeps the rule pointer valid while the editor is open, even if the list
    // is replaced meanwhile.
    const std::shared_ptr<const RuleList> rules = app_.rules.Rules();
    const ThresholdRule* rule = FindRule(*rules, ruleId);
    if (!rule) return;
    ThresholdRule copy = *rule;
    if (!services_.editRule(dialog_, copy, false)) return;
    // Whatever the editor did to the copy, it goes back in place of the rule it was made from.
    copy.id = rule->id;
    app_.rules.Replace(copy);
    SaveRules();
    FillRulesList();
    SelectRules(copy.id, copy.id + 1);
}

void MainWindow::RemoveRules() {
    const std::vector<std::uint32_t> ids = SelectedRuleIds();
    if (ids.empty() || RefusePolicyRules(ids, IDS_POLICY_NO_REMOVE)) return;
    const std::wstring question = ids.size() == 1
                                      ? Text(IDS_CONFIRM_REMOVE_ONE)
                                      : Format(FormatString::Trusted(Text(IDS_CONFIRM_REMOVE_MANY)), static_cast<int>(ids.size()));
    if (Ask(question, Text(IDS_CONFIRM_REMOVE_CAPTION), kConfirmStyle) != IDYES) return;
    // Works with the ids collected before the question, so the answer applies to the rows that
    // were selected then, even if the list was refilled while the question was open.
    app_.rules.Remove(ids);
    SaveRules();
    FillRulesList();
}

void MainWindow::ShowPresets() {
    const UniqueMenu menu(CreatePopupMenu());
    if (!menu) return;
    constexpr std::pair<UINT, UINT> kPresets[] = {{IDM_PRESET_BROWSER, IDS_PRESET_BROWSER}, {IDM_PRESET_CPU, IDS_PRESET_CPU},
                                                  {IDM_PRESET_HANDLES, IDS_PRESET_HANDLES}, {IDM_PRESET_MEMORY, IDS_PRESET_MEMORY},
                                                  {IDM_PRESET_GDI, IDS_PRESET_GDI},         {IDM_PRESET_THREADS, IDS_PRESET_THREADS}};
    for (const auto& [command, text] : kPresets) AppendMenuW(menu.get(), MF_STRING, command, Text(text).c_str());
    RECT button{};
    // The menu opens at the button's lower left corner, also when it was called from the menu bar
    // or by a shortcut.
    GetWindowRect(GetDlgItem(dialog_, IDC_PRESETS), &button);
    const UINT command = static_cast<UINT>(
        TrackPopupMenu(menu.get(), TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD, button.left, button.bottom, 0, dialog_, nullptr));
    if (command != 0) AddPreset(command);  // 0: dismissed
}

void MainWindow::AddPreset(unsigned command) {
    const std::uint32_t firstNew = app_.rules.NextRuleId();  // the preset's rules take the next ids
    RuleList rules = PresetRules(command, app_.rules);
    // A command without preset rules changes nothing and saves nothing.
    if (rules.empty()) return;
    app_.rules.Append(std::move(rules));
    SaveRules();
    FillRulesList();
    // When 12 was the next id and the preset brought three rules, they have the ids 12 to 14 and
    // the next id is 15, so the range (12, 15) covers exactly the new ones.
    SelectRules(firstNew, app_.rules.NextRuleId());
}

void MainWindow::ExportRules() {
    const std::optional<std::wstring> path = services_.askFile(dialog_, FileQuestion::ExportRules);
    if (!path) return;
    // The store writes a temporary file and replaces the target only once it is complete.
    if (app_.rules.ExportJson(*path)) {
        Tell(IDS_EXPORT_DONE, MB_ICONINFORMATION);
    } else {
        Tell(IDS_EXPORT_FAILED, MB_ICONERROR);
    }
}

// The clipboard is offered first when it seems to hold rules. Yes imports it and ends the command
// either way, No goes on to the file dialog, and Cancel ends the command. Both ways note the next
// id beforehand, so that the new rows can be selected after the refill.
void MainWindow::ImportRules() {
    if (const std::optional<std::wstring> clipboard = ClipboardText(dialog_); clipboard && LooksLikeRules(*clipboard)) {
        switch (Ask(IDS_CLIPBOARD_IMPORT, IDS_IMPORT_CAPTION, kClipboardStyle)) {
        case IDYES:
            if (const std::uint32_t firstNew = app_.rules.NextRuleId(); app_.rules.ImportJsonString(*clipboard)) {
                SaveRules();
                FillRulesList();
                SelectRules(firstNew, app_.rules.NextRuleId());  // imported rules take fresh ids
            } else {
                Tell(IDS_IMPORT_FAILED, MB_ICONERROR);
            }
            return;
        case IDNO:
            break;  // on to the file
        default:
            return;
        }
    }
    const std::optional<std::wstring> path = services_.askFile(dialog_, FileQuestion::ImportRules);
    if (!path) return;
    if (const std::uint32_t firstNew = app_.rules.NextRuleId(); app_.rules.ImportJson(*path)) {
        SaveRules();
        FillRulesList();
        SelectRules(firstNew, app_.rules.NextRuleId());
    } else {
        Tell(IDS_IMPORT_FAILED, MB_ICONERROR);
    }
}

void MainWindow::Apply() {
    // The fields are gathered as they stand, numbers still as text, and ApplySettingsPage turns
    // them into settings. Only then are the settings saved, because SaveAppSettings writes what
    // app_ holds.
    SettingsPage page;
    page.pollIntervalSec = ControlText(dialog_, IDC_POLL_INTERVAL, kNumberBufferChars);
    page.throttleSec = ControlText(dialog_, IDC_THROTTLE, kNumberBufferChars);
    page.trayNotifications = IsChecked(dialog_, IDC_TRAY_NOTIFICATIONS);
    page.logToFile = IsChecked(dialog_, IDC_LOG_TO_FILE);
    page.playSound = IsChecked(dialog_, IDC_PLAY_SOUND);
    page.logFilePath = ControlText(dialog_, IDC_LOG_FILE_PATH, kPathBufferChars);
    page.soundFilePath = ControlText(dialog_, IDC_SOUND_FILE_PATH, kPathBufferChars);
    ApplySettingsPage(page, app_.settings, app_.engine.pollIntervalMs);
    SaveAppSettings();
    EnableWindow(GetDlgItem(dialog_, IDC_APPLY), FALSE);
}

void MainWindow::ResetAllSettings() {
    if (Ask(IDS_CONFIRM_RESET_SETTINGS, IDS_CONFIRM_RESET_CAPTION, kConfirmResetStyle) != IDYES) return;
    ResetSettings(app_.settingsStore, app_.settings, app_.engine);  // saves too
    // Shows the values after the reset and disables Apply again, so edits that were not applied
    // are gone.
    FillSettingsPage();
    // The reset covers the settings that the update timer runs by, so the timer has to start
    // again.
    PostToTray(UWM_RESTART_UPDATE_CHECK_TIMER);
}

void MainWindow::ResetRules() {
    if (Ask(IDS_CONFIRM_RESET_RULES, IDS_CONFIRM_RESET_CAPTION, kConfirmResetStyle) != IDYES) return;
    app_.rules.Clear();
    SaveRules();
    FillRulesList();
}

void MainWindow::ClearLog() {
    // The question names the size of the whole history, which can be larger than the number of
    // rows shown here.
    const ClearLogQuestion question = ClearLogQuestionFor(app_.history.Size());
    if (Ask(question.text, question.caption, question.style) != IDYES) return;
    ClearAlertLog(app_.settings.LogFilePath(), app_.history);
    // The rows go before the keys, so no row is left with an index into an empty list.
    ListView_DeleteAllItems(alerts_);
    recentAlertKeys_.clear();
}

void MainWindow::FlipAlertAction(std::uint32_t bit, int checkBox) {
    // fetch_xor gives back the old value, so the bit is flipped once more to get the new one: old
    // 0b101 with the bit 0b100 gives 0b001, and the box is cleared. Flipping in one atomic step
    // keeps a change that another thread makes to the other bits.
    const std::uint32_t actions = app_.settings.alertActions.fetch_xor(bit) ^ bit;
    SetChecked(dialog_, checkBox, (actions & bit) != 0);
    SaveAppSettings();
}

void MainWindow::SetUpdateInterval(std::uint32_t hours) {
    // Stored before the message is posted, so the tray window finds the new interval when it
    // restarts its timer.
    app_.settings.updateCheckIntervalHours.store(hours);
    PostToTray(UWM_RESTART_UPDATE_CHECK_TIMER);  // the tray window's timer, on its own thread
    SaveAppSettings();
}

void MainWindow::BrowseFor(FileQuestion question, int field) {
    if (const std::optional<std::wstring> path = services_.askFile(dialog_, question)) {
        SetControlText(dialog_, field, *path);  // its change enables Apply
    }
}

void MainWindow::OnVersionLink() {
    // The event is asked again at the click, since the link's text only shows what was known when
    // it was last set.
    if (UpdateAvailable()) {
        services_.startDownload(params_.trayWindow);
    } else {
        PostToTray(UWM_CHECK_FOR_UPDATES, 1);  // a check the user asked for
    }
}

void MainWindow::Close(INT_PTR result, bool saveSettings) {
    // Stopped first, so no further refresh starts while the window is closing.
    KillTimer(dialog_, IDT_MAIN_REFRESH);
    RECT rect{};
    // When the rectangle cannot be read, the place stored before stays.
    if (GetWindowRect(dialog_, &rect)) app_.settings.SetMainDialogPlacement({rect.left, rect.top, rect.right, rect.bottom});
    if (saveSettings) SaveAppSettings();  // the new place of a Cancel is written by the next save
    End(result);
}

void MainWindow::End(INT_PTR result) {
    HWND self = dialog_;
    // A failed exchange writes the found value into its first argument, hence the local copy. A
    // handle that another window has stored meanwhile is left alone.
    MainWindowHandle().compare_exchange_strong(self, nullptr);
    // Written before DestroyWindow, because params_ can no longer be reached through this object
    // afterwards.
    params_.result = result;
    DestroyWindow(dialog_);  // deletes this object: nothing may follow
}

// ---- Messages ---------------------------------------------------------------------------------

std::optional<INT_PTR> MainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        // A command can end the window and delete this object, so nothing after this call may use
        // a member.
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_NOTIFY:
        return OnNotify(*reinterpret_cast<NMHDR*>(lParam));
    case WM_TIMER:
        if (wParam != IDT_MAIN_REFRESH) return std::nullopt;
        Refresh();
        return TRUE;
    case WM_DRAWITEM:
        if (wParam == IDC_TABS) {
            DrawDarkTab(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        }
        if (wParam != IDC_STATUS) return std::nullopt;
        DrawStatus(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_CTLCOLORSTATIC:  // labels, check boxes and the group box
        return PageControlColour(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_THEMECHANGED:
        pageBrush_.reset();  // read again at the next paint
        FollowTheme();
        // Without a result the message also goes on to the dialog's default handling.
        return std::nullopt;
    case WM_SIZE:
        OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
        return TRUE;
    case WM_GETMINMAXINFO:
        // The message also comes while the window is being created, before the smallest size has
        // been measured.
        if (minTrackSize_.cx < 1) return std::nullopt;
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {minTrackSize_.cx, minTrackSize_.cy};
        return TRUE;
    case WM_INITMENUPOPUP:
        OnInitMenuPopup(reinterpret_cast<HMENU>(wParam));
        return TRUE;
    case UWM_UPDATE_AVAILABLE:
        SetVersionLink(true);
        return TRUE;
    case UWM_END_CELL_EDIT:
        // The two parameters were set by CellEditorProc: wParam tells whether to keep the text,
        // and lParam 1 that Enter ended the edit.
        EndCellEdit(wParam != 0, lParam == 1);
        return TRUE;
    case WM_CONTEXTMENU:
        if (!processes_ || reinterpret_cast<HWND>(wParam) != processes_->List()) return std::nullopt;
        // These macros keep the sign, which places on a monitor left of or above the primary one
        // need: with LOWORD, -100 would become 65436.
        processes_->ShowContextMenu(dialog_, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return TRUE;
    case WM_CLOSE:  // the close box: Cancel
        // Takes the same way as the Cancel button, so the window's place is stored here too.
        OnCommand(IDCANCEL, BN_CLICKED);
        return TRUE;
    default:
        return std::nullopt;
    }
}

bool MainWindow::PreTranslate(MSG& message) {
    // The thread's loop also brings messages for other windows, and those are not touched here.
    if (message.hwnd != dialog_ && !IsChild(dialog_, message.hwnd)) return false;
    // Tested before IsDialogMessageW, which would use Tab to move the focus. A negative key state
    // means that the key is down. The cell editor is left out and gets its keys itself.
    if (message.message == WM_KEYDOWN && message.wParam == VK_TAB && GetKeyState(VK_CONTROL) < 0 &&
        message.hwnd != cellEditor_) {
        SwitchTab(GetKeyState(VK_SHIFT) < 0 ? -1 : 1);
        return true;
    }
    // Enter on a process: a rule made from it (the dialog would take Enter for OK).
    if (message.message == WM_KEYDOWN && message.wParam == VK_RETURN && processes_ && message.hwnd == processes_->List()) {
        processes_->NewRuleForProcess();
        return true;
    }
    if (accelerators_ && message.hwnd != cellEditor_) {
        // Ins, Enter and Del are the rules list's: elsewhere they type, press buttons or delete text.
        const bool listKey = (message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN) &&
                             (message.wParam == VK_INSERT || message.wParam == VK_RETURN || message.wParam == VK_DELETE);
        // The command may have ended the window and deleted this object, so the method returns at
        // once without reading a member.
        if ((!listKey || message.hwnd == rules_) && TranslateAcceleratorW(dialog_, accelerators_, &message)) return true;
    }
    // Gives Tab, the arrows, Enter and Escape their meaning in a dialog. When it returns true it
    // has already dispatched the message.
    return IsDialogMessageW(dialog_, &message);
}

// Connects the window with its object: makes it at WM_INITDIALOG, passes the later messages to
// Handle and deletes it at WM_NCDESTROY, the last message a window gets.
INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* window = new MainWindow(dialog, *reinterpret_cast<MainWindowParams*>(lParam));
        // Stored before Open runs, because filling the controls sends notifications back to this
        // procedure.
        SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(window));
        window->Open();
        return FALSE;  // the focus is set
    }
    MainWindow* window = MainWindow::From(dialog);
    // Some messages, WM_SETFONT among them, arrive before WM_INITDIALOG, when there is no object
    // yet.
    if (!window) return FALSE;
    if (message == WM_NCDESTROY) {
        HWND self = dialog;
        MainWindowHandle().compare_exchange_strong(self, nullptr);  // however the window went
        // Cleared before the delete, so a message that arrives while the members are being
        // destroyed finds no object.
        SetWindowLongPtrW(dialog, DWLP_USER, 0);
        delete window;
        return FALSE;
    }
    const std::optional<INT_PTR> result = window->Handle(message, wParam, lParam);
    // FALSE leaves the message to the dialog manager.
    if (!result) return FALSE;
    if (message == WM_NOTIFY) {
        // The control that notified gets its answer, such as the one for custom drawing, only
        // through DWLP_MSGRESULT. The return value merely says that the message was handled.
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, *result);
        return TRUE;
    }
    // For WM_CTLCOLORSTATIC the value itself is the answer, the brush, so it is returned directly.
    return *result;
}

}  // namespace

// The window keeps a reference to params, so params has to live until the window is destroyed.
HWND CreateMainWindow(HINSTANCE resources, MainWindowParams& params) {
    // The classes of the list, tab and link controls have to be registered before the template is
    // created, or the dialog would not open.
    EnsureCommonControls();
    return CreateDialogParamW(resources, MAKEINTRESOURCEW(IDD_MAIN), nullptr, MainDialogProc,
                              reinterpret_cast<LPARAM>(&params));
}

// Shows the window and runs a message loop on the calling thread until the window is gone, then
// gives back what End stored.
INT_PTR RunMainWindow(HINSTANCE resources, MainWindowParams& params) {
    // The result for the ways out that do not pass through End, such as a quit message.
    params.result = IDCANCEL;
    const HWND window = CreateMainWindow(resources, params);
    if (!window) return IDCANCEL;
    ShowWindow(window, SW_SHOW);
    BringWindowToTop(window);
    SetForegroundWindow(window);
    // Activation may have moved the focus: it starts on the rules list.
    SendMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(window, IDC_RULES_LIST)), TRUE);
    // End destroys the window, so this test is what normally ends the loop. It comes before each
    // wait, since a loop that waited again would hang on a thread with no more messages.
    while (IsWindow(window)) {
        MSG message;
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            // GetMessageW has taken the quit message out of the queue, so it is posted again with
            // the same exit code.
            PostQuitMessage(static_cast<int>(message.wParam));  // for whoever runs this thread's loop
            DestroyWindow(window);
            break;
        }
        if (got < 0) break;
        // A message used as a shortcut or by the dialog must not be dispatched a second time.
        if (PreTranslateMainWindowMessage(window, message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return params.result;
}

// Lets a loop other than RunMainWindow's give the window its shortcuts and dialog keys. Without an
// object behind the window nothing is consumed, and the loop dispatches the message as usual.
bool PreTranslateMainWindowMessage(HWND window, MSG& message) {
    MainWindow* self = MainWindow::From(window);
    return self && self->PreTranslate(message);
}

// Uses the object directly and not through a message, so it belongs on the window's own thread.
// Nothing happens when the window has no object.
void RefillRulesList(HWND window) {
    if (MainWindow* self = MainWindow::From(window)) self->FillRulesList();
}

}  // namespace quenmarl
