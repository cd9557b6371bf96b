// The main window created in the test process against an in-memory settings store, its own rule
// store and history, and recorded answers for its questions: the lists and their texts, the
// status line, the cell editor, the layout and placement, Apply, the presets, Remove, the
// clipboard import, the menu states and the shortcuts.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "common/clock.h"
#include "common/known_folders.h"
#include "fake_process_source.h"
#include "fake_startup_system.h"
#include "memory_settings_store.h"
#include "message_window_win.h"
#include "resource.h"
#include "rule_builder.h"
#include "shown_balloon_win.h"
#include "ui/main_window.h"
#include "ui/main_window_text.h"
#include "ui/rule_checks.h"

namespace quenmarl {
namespace {

using FileQuestion = MainWindowServices::FileQuestion;

// Runs the message loop for at least one pass, even with a zero duration, and goes on until the
// time is up, so timers and posted messages get their turn. The window filter is null, so it
// dispatches what waits for any window of this thread. That includes requests posted to tray_,
// which TrayRequests can then no longer collect: call that before pumping.
void Pump(std::chrono::milliseconds duration = std::chrono::milliseconds(30)) {
    const auto end = std::chrono::steady_clock::now() + duration;
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(2);
    } while (std::chrono::steady_clock::now() < end);
}

// Reads the text through the control, so a test sees what the list holds and not what the rule
// store holds. The buffer takes 255 characters and the terminator; longer cell text comes back
// cut.
std::wstring CellText(HWND list, int row, int column) {
    wchar_t text[256] = L"";
    ListView_GetItemText(list, row, column, text, 256);
    return text;
}

std::vector<std::wstring> RowTexts(HWND list, int row, int columns) {
    std::vector<std::wstring> texts;
    for (int c = 0; c < columns; ++c) texts.push_back(CellText(list, row, c));
    return texts;
}

// The number attached to a row: the rule's id in the rules list, the alert's index among the shown
// keys in the recent alerts list. The item is zeroed first, so a failed lookup gives 0, which is
// also the valid index of the oldest alert shown.
LPARAM ItemData(HWND list, int row) {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    ListView_GetItem(list, &item);
    return item.lParam;
}

// Gives the rectangle in the parent's client coordinates. MapWindowPoints treats the RECT as two
// points, hence the cast and the 2. The controls fetched with Item are all direct children of the
// main window, so their rectangles can be compared with each other and with its client area.
RECT ClientRectOf(HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The day is the fourth value of the time, 14; the 0 before it does not show in the list.
// Alert(1025, 1, 25) thus appears as "2025-03-14 09:26:25", pid 1025, "p1025.exe". Tests vary pid
// and second together so that each row can be recognised.
AlertRecord Alert(std::uint32_t pid, std::uint32_t ruleId, std::uint16_t second) {
    AlertRecord record;
    record.time = LocalDateTime{2025, 3, 0, 14, 9, 26, second, 0};
    record.pid = pid;
    record.processName = L"p" + std::to_wstring(pid) + L".exe";
    record.ruleId = ruleId;
    record.violation = L"Threads: 9 > 3";
    return record;
}

// One call of the window's ask service as it arrived. Error and success messages come through the
// same service as real questions, so tests find those here too.
struct Question {
    std::wstring text;
    std::wstring caption;
    UINT style;
};

// The window reaches the user through injected services, so no real message box, file dialog or
// rule editor blocks a test. A test scripts the replies in answers_, filePath_, editChange_ and
// editAccepted_, drives the window with Command, Notify and Select, then checks the recorded
// calls, the controls and the stores.
class MainWindowTest : public ::testing::Test {
protected:
    // The process id in the folder name keeps test processes running side by side apart, and
    // removing the folder first clears what an earlier run with the same id left. The members,
    // app_ included, are constructed before SetUp runs, so the redirected folder holds for what
    // the test body does and not for their constructors.
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  (L"quenmarl-main-window-test-" + std::to_wstring(GetCurrentProcessId()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        SetRoamingAppDataFolderForTesting(folder_);
    }

    // The window goes first, while the application, settings and services it uses still exist; the
    // pump then delivers what its end left in the queue. The IsWindow check is needed because
    // several tests close the window themselves with OK, Cancel or Exit. The folder override is
    // lifted before the folder is deleted.
    void TearDown() override {
        if (window_ && IsWindow(window_)) DestroyWindow(window_);
        Pump();
        ResetRoamingAppDataFolderForTesting();
        std::filesystem::remove_all(folder_);
    }

    // Creates the window with scripted services and pumps once so that it has settled before the
    // test looks at it. What the window reads at creation, such as rules, settings and placement,
    // has to be set up before this call. A test may open again, but only after the earlier window
    // is gone, since window_ and params_ are replaced.
    HWND Open() {
        MainWindowServices services;
        // Records the question, then takes the next scripted answer from the front. With none left
        // it replies IDCANCEL, so a question the test did not expect is declined and still shows
        // up in questions_.
        services.ask = [this](HWND, std::wstring_view text, std::wstring_view caption, UINT style) {
            questions_.push_back({std::wstring(text), std::wstring(caption), style});
            if (answers_.empty()) return IDCANCEL;
            const int answer = answers_.front();
            answers_.pop_front();
            return answer;
        };
        // An empty filePath_ plays a cancelled dialog. The path is not used up by a call: it
        // answers each later file question as well until the test changes or resets it.
        services.askFile = [this](HWND, FileQuestion question) {
            fileQuestions_.push_back(question);
            return filePath_;
        };
        // The rule is recorded as it was handed over, before editChange_ alters it, so edited_
        // shows what the editor would have opened with. The change is made even when editAccepted_
        // is false, which leaves it to the window to drop a cancelled edit.
        services.editRule = [this](HWND, ThresholdRule& rule, bool newRule) {
            edited_.push_back(rule);
            editedNew_.push_back(newRule);
            if (editChange_) editChange_(rule);
            return editAccepted_;
        };
        services.startDownload = [this](HWND tray) { downloads_.push_back(tray); };
        services.startup = &startup_;
        params_ = std::make_unique<MainWindowParams>(MainWindowParams{app_, tray_.hwnd(), services});
        window_ = CreateMainWindow(GetModuleHandleW(nullptr), *params_);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_NE(window_, nullptr);
        Pump();
        return window_;
    }

    HWND Item(int id) const { return GetDlgItem(window_, id); }
    // SendMessageW returns after the window has handled the command, so the result can be checked
    // on the next line without pumping. BN_CLICKED is 0, the same high word a menu choice carries,
    // which is why one helper serves both buttons and menu items.
    void Command(int id, int code = BN_CLICKED) { SendMessageW(window_, WM_COMMAND, MAKEWPARAM(id, code), 0); }
    // Item -1 addresses all rows, so the old selection is cleared first and Select({}) leaves
    // nothing selected. The mask limits the change to the selected state. The list tells its
    // parent of each change, which is how the window learns of the selection.
    void Select(std::initializer_list<int> rows) {
        ListView_SetItemState(Item(IDC_RULES_LIST), -1, 0, LVIS_SELECTED);
        for (int row : rows) ListView_SetItemState(Item(IDC_RULES_LIST), row, LVIS_SELECTED, LVIS_SELECTED);
    }
    // Sends what the list control itself would send for a mouse action. item -1 stands for a click
    // on no row. The list is not involved: its selection and focus stay as they were, and the
    // handler has run when this returns.
    void Notify(int id, UINT code, int item = -1, int subItem = 0) {
        NMITEMACTIVATE activate{};
        activate.hdr.hwndFrom = Item(id);
        activate.hdr.idFrom = static_cast<UINT_PTR>(id);
        activate.hdr.code = code;
        activate.iItem = item;
        activate.iSubItem = subItem;
        SendMessageW(window_, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&activate));
    }
    // Fetches the rule list anew on each call, so it reflects the store after the last command.
    // The order is the list order, which the tests compare as well.
    std::vector<std::wstring> Patterns() const {
        std::vector<std::wstring> patterns;
        for (const ThresholdRule& rule : *app_.rules.Rules()) patterns.push_back(rule.processPattern);
        return patterns;
    }
    // Lies below the redirected folder, so its existence shows that the window saved the rules
    // during the test.
    std::filesystem::path RulesFile() const { return folder_ / L"Quenmarl" / L"rules.json"; }
    // NewRule hands out the ids, so in a fresh store the patterns get 1, 2, 3 and so on in order;
    // tests rely on this, for example rule id 2 for the second pattern. Seed before Open, which
    // fills the list.
    void Seed(std::vector<std::wstring> patterns) {
        for (const std::wstring& pattern : patterns) {
            ThresholdRule rule = app_.rules.NewRule();
            rule.processPattern = pattern;
            app_.rules.Append(rule);
        }
    }

    std::filesystem::path folder_;
    // The stores and the process source are declared before app_ because it is constructed from
    // them. Members are built in the order of declaration and destroyed in reverse, so moving one
    // of them below app_ would hand it an object not yet constructed.
    MemorySettingsStore store_;
    AppSettings settings_;
    AlertHistory history_;
    test::FakeProcessSource processes_;
    Application app_{GetModuleHandleW(nullptr), store_, settings_, history_, SystemClock(), processes_};
    testing::FakeStartupSystem startup_;
    test::MessageWindow tray_;  // stands in for the tray window: what is posted to it waits in the queue
    // Kept in a member so that it stays alive as long as the window and can still be read after
    // the window has closed: the result, IDOK or IDCANCEL, is checked then.
    std::unique_ptr<MainWindowParams> params_;
    HWND window_ = nullptr;

    // The private messages posted to the tray window so far, as (message, wParam).
    std::vector<std::pair<UINT, WPARAM>> TrayRequests() {
        std::vector<std::pair<UINT, WPARAM>> requests;
        MSG message;
        // Takes the messages out of the queue without dispatching them, so each call returns just
        // what was posted since the last one and a test can empty the queue before the step it
        // checks. The range leaves system messages alone. lParam is not kept.
        while (PeekMessageW(&message, tray_.hwnd(), WM_USER, WM_USER + 0x7FFF, PM_REMOVE))
            requests.emplace_back(message.message, message.wParam);
        return requests;
    }

    std::vector<Question> questions_;
    // Used from the front, one per question; what a test leaves over stays for the next question,
    // so tests assign the whole queue before each command.
    std::deque<int> answers_;
    std::vector<FileQuestion> fileQuestions_;
    std::optional<std::wstring> filePath_;
    std::vector<ThresholdRule> edited_;
    std::vector<bool> editedNew_;  // whether each editor was opened for a new rule
    std::vector<HWND> downloads_;  // installer downloads started, by the tray window they report to
    // What the pretended user changes in the rule editor. It stays set for later edits until the
    // test replaces it.
    std::function<void(ThresholdRule&)> editChange_;
    bool editAccepted_ = true;
};

// Appends three rules with ids out of order, 7, 3 and 12, and expects the rows in the order of
// appending, each carrying its own id. A list sorted by id or one that stored the row number would
// fail.
TEST_F(MainWindowTest, RulesListShowsEveryRuleWithItsCellTextsAndIdInListOrder) {
    struct Case {
        ThresholdRule rule;
        std::vector<std::wstring> cells;
    };
    ThresholdRule zero = test::MakeRule(7, L"*");
    ThresholdRule full = test::MakeRule(3, L"chrome.exe, ~x.exe");
    full.enabled = false;
    full.maxHandles = 5000;
    full.maxWorkingSetBytes = 1572864;  // 1.5 MB shows whole MB
    // 4 << 30 is 4294967296 bytes; divided by 1048576 it shows as 4096 MB.
    full.maxPrivateBytes = std::uint64_t{4} << 30;
    // Shown rounded to a whole number, so 95.5 reads "96", whereas the MB columns cut the
    // fraction.
    full.maxCPUPercent = 95.5;
    full.maxThreads = 500;
    full.maxGDIObjects = 8000;
    full.maxUSERObjects = 4294967295u;
    ThresholdRule small = test::MakeRule(12, L"");
    // Rounds to "0" and not "-": the dash is for a CPU limit of exactly 0, so a small limit can
    // still be told from none. The MB column below differs: 1048575 bytes are 0 whole MB and show
    // as "-".
    small.maxCPUPercent = 0.4;
    small.maxWorkingSetBytes = 1048575;  // under 1 MB: "0" is not shown for a limit that exists
    const std::vector<Case> cases = {
        {zero, {L"Yes", L"*", L"-", L"-", L"-", L"-", L"-", L"-", L"-"}},
        {full, {L"No", L"chrome.exe, ~x.exe", L"5000", L"1", L"4096", L"96", L"500", L"8000", L"4294967295"}},
        {small, {L"Yes", L"", L"-", L"-", L"-", L"0", L"-", L"-", L"-"}},
    };
    for (const Case& c : cases) app_.rules.Append(c.rule);
    Open();
    const HWND list = Item(IDC_RULES_LIST);
    ASSERT_EQ(ListView_GetItemCount(list), 3);
    EXPECT_EQ(Header_GetItemCount(ListView_GetHeader(list)), 9);
    EXPECT_EQ(ListView_GetColumnWidth(list, 1), 150);
    // Masks out full-row selection and expects nothing else to be set; check boxes or grid lines
    // added to the list would fail here.
    EXPECT_EQ(ListView_GetExtendedListViewStyle(list) & ~LVS_EX_FULLROWSELECT, 0u);
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(RowTexts(list, row, 9), cases[row].cells);
        EXPECT_EQ(ItemData(list, row), static_cast<LPARAM>(cases[row].rule.id));
    }
    // A sub-MB limit is no limit in the column ("-") yet it is one: that is the shown text.
    EXPECT_EQ(RuleCellText(small, 3), L"-");
}

// Calls CommitCellValue directly, without a window. It writes one field of the rule and returns
// the text the cell is to show, or nothing for a column that does not exist.
TEST_F(MainWindowTest, CellCommitChangesOneFieldPerColumnAndShowsItsText) {
    struct Case {
        int column;
        std::wstring typed;
        std::wstring shown;
        std::function<bool(const ThresholdRule&)> stored;
    };
    // The conversion is lenient: "  +42x" gives 42, "abc" gives 0, "-1" wraps to 4294967295 MB,
    // and a count too large stops at 2147483647. 2048 MB are stored as 2048 * 1048576 = 2147483648
    // bytes. The cell editor checks the text before it commits, so values such as "abc" or "-1"
    // are refused there.
    const std::vector<Case> cases = {
        {2, L"  +42x", L"42", [](auto& r) { return r.maxHandles == 42; }},
        {3, L"2048", L"2048", [](auto& r) { return r.maxWorkingSetBytes == 2147483648ull; }},
        {3, L"abc", L"-", [](auto& r) { return r.maxWorkingSetBytes == 0; }},
        {4, L"-1", L"4294967295", [](auto& r) { return r.maxPrivateBytes == 4294967295ull * 1048576; }},
        {5, L"95.5", L"96", [](auto& r) { return r.maxCPUPercent == 95.5; }},
        {5, L"abc", L"-", [](auto& r) { return r.maxCPUPercent == 0; }},
        {6, L"99999999999", L"2147483647", [](auto& r) { return r.maxThreads == 2147483647u; }},
        {7, L"8000", L"8000", [](auto& r) { return r.maxGDIObjects == 8000; }},
        {8, L"0", L"-", [](auto& r) { return r.maxUSERObjects == 0; }},
        {1, L"new.exe", L"new.exe", [](auto& r) { return r.processPattern == L"new.exe"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.column << " " << ::testing::PrintToString(c.typed));
        ThresholdRule rule = test::MakeRule(1, L"x.exe");
        // Starts at 5 so that the case typing "0" into column 8 shows that a limit is really taken
        // away.
        rule.maxUSERObjects = 5;
        const std::optional<std::wstring> shown = CommitCellValue(rule, c.column, c.typed);
        ASSERT_TRUE(shown);
        EXPECT_EQ(*shown, c.shown);
        EXPECT_TRUE(c.stored(rule));
    }
    ThresholdRule rule = test::MakeRule(1, L"x.exe");
    // Column 0 ignores the text and flips the rule from enabled to disabled.
    EXPECT_EQ(CommitCellValue(rule, 0, L"ignored"), L"No");
    EXPECT_FALSE(rule.enabled);
    // The columns run from 0 to 8, so 9 is refused. The comparison of the whole rule that follows
    // shows that neither this call nor the toggle touched another field.
    EXPECT_EQ(CommitCellValue(rule, 9, L"1"), std::nullopt);
    EXPECT_EQ(rule, [] { auto r = test::MakeRule(1, L"x.exe"); r.enabled = false; return r; }());
}

// Follows one cell edit through each way it can end: Enter and loss of focus store the value,
// Escape drops it. Each time the test looks at the store as well as at the shown cell.
TEST_F(MainWindowTest, CellEditorKeepsOnEnterAndFocusLossDropsOnEscapeAndSavesTheList) {
    Seed({L"a.exe", L"b.exe"});
    Open();
    const HWND list = Item(IDC_RULES_LIST);
    // The editor is an Edit control inside the list that exists only during an edit, so it is
    // looked up anew each time; nullptr means that no cell is being edited.
    const auto editor = [list] { return FindWindowExW(list, nullptr, L"Edit", nullptr); };

    Notify(IDC_RULES_LIST, NM_DBLCLK, 1, 3);  // WS (MB) of b.exe
    ASSERT_NE(editor(), nullptr);
    wchar_t initial[16] = L"?";
    GetWindowTextW(editor(), initial, 16);
    EXPECT_STREQ(initial, L"");  // "-" is edited as empty
    SetWindowTextW(editor(), L"2048");
    // The key goes straight to the edit control. The pump afterwards handles whatever was posted
    // while the edit ended, so that the control is gone when it is looked up again.
    SendMessageW(editor(), WM_KEYDOWN, VK_RETURN, 0);
    Pump();
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ((*app_.rules.Rules())[1].maxWorkingSetBytes, 2147483648ull);
    EXPECT_EQ(CellText(list, 1, 3), L"2048");
    EXPECT_TRUE(std::filesystem::exists(RulesFile()));

    Notify(IDC_RULES_LIST, NM_DBLCLK, 0, 2);
    SetWindowTextW(editor(), L"77");
    SendMessageW(editor(), WM_KEYDOWN, VK_ESCAPE, 0);
    Pump();
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ((*app_.rules.Rules())[0].maxHandles, 0u);
    EXPECT_EQ(CellText(list, 0, 2), L"-");

    // The same cell and text as in the Escape case before, so that the way of ending the edit is
    // the one difference between 0 and 77.
    Notify(IDC_RULES_LIST, NM_DBLCLK, 0, 2);
    SetWindowTextW(editor(), L"77");
    SetFocus(Item(IDC_ADD_RULE));  // clicking elsewhere keeps the text
    Pump();
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ((*app_.rules.Rules())[0].maxHandles, 77u);

    // An untouched cell keeps the exact value its rounded text stands for.
    ThresholdRule half = (*app_.rules.Rules())[0];
    // 1572864 bytes are 1.5 MB and the cell reads "1". Reading that text back would store 1048576,
    // so Enter on unchanged text must store nothing.
    half.maxPrivateBytes = 1572864;
    app_.rules.Replace(half);
    // Replace changes the store behind the window's back; the list has to be refilled before the
    // cell is opened from it.
    RefillRulesList(window_);
    Notify(IDC_RULES_LIST, NM_DBLCLK, 0, 4);
    SendMessageW(editor(), WM_KEYDOWN, VK_RETURN, 0);
    Pump();
    EXPECT_EQ((*app_.rules.Rules())[0].maxPrivateBytes, 1572864u);

    // Column 0 toggles; a double-click on no row adds a rule.
    Notify(IDC_RULES_LIST, NM_DBLCLK, 1, 0);
    EXPECT_FALSE((*app_.rules.Rules())[1].enabled);
    EXPECT_EQ(CellText(list, 1, 0), L"No");
    // The editor is cancelled, so the double-click is recorded in edited_ while no third rule is
    // added.
    editAccepted_ = false;
    Notify(IDC_RULES_LIST, NM_DBLCLK, -1, 0);
    EXPECT_EQ(edited_.size(), 1u);
    EXPECT_EQ(editedNew_, (std::vector<bool>{true}));  // a new rule
}

using test::ShownBalloon;

// The editor tests its text with CheckCellText before committing. Enter on a refused text keeps
// the edit open with a balloon, while losing the focus ends the edit and discards the text, since
// the focus has already gone elsewhere. In both cases the rule in the store stays equal to the
// seeded one.
TEST_F(MainWindowTest, CellEditorRefusesWhatTheRuleEditorRefusesAndKeepsTheOldValue) {
    Seed({L"a.exe"});
    ThresholdRule seeded = (*app_.rules.Rules())[0];
    seeded.maxWorkingSetBytes = 5ull << 20;
    app_.rules.Replace(seeded);
    Open();
    const HWND list = Item(IDC_RULES_LIST);
    const auto editor = [list] { return FindWindowExW(list, nullptr, L"Edit", nullptr); };
    // Opens a cell of row 0 and puts the text in without ending the edit; the caller chooses how
    // it ends. The ASSERT leaves just this lambda, not the whole test.
    const auto type = [&](int column, const wchar_t* text) {
        Notify(IDC_RULES_LIST, NM_DBLCLK, 0, column);
        ASSERT_NE(editor(), nullptr);
        SetWindowTextW(editor(), text);
    };

    // Enter on a refused value: the editor stays with its text selected and the tip names the range.
    struct Case {
        int column;
        const wchar_t* typed;
        const wchar_t* title;
    };
    for (const Case c : {Case{3, L"abc", L"Not a number"}, Case{3, L"-1", L"Out of range"},
                         Case{5, L"150", L"Out of range"}, Case{6, L"2.5", L"Not a whole number"},
                         Case{1, L"   ", L"No process pattern"}}) {
        SCOPED_TRACE(::testing::PrintToString(c.typed));
        type(c.column, c.typed);
        SendMessageW(editor(), WM_KEYDOWN, VK_RETURN, 0);
        Pump();
        ASSERT_NE(editor(), nullptr);
        // Start and end are set to values other than those expected, so a message the control did
        // not answer cannot pass. A selection from 0 to the text's length means all of it is
        // marked and the next key typed replaces it.
        DWORD start = 1, end = 0;
        SendMessageW(editor(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        EXPECT_EQ(start, 0u);
        EXPECT_EQ(end, wcslen(c.typed));
        // CheckCellText returns an optional that is filled for a refused text. ShownBalloon gives
        // only the balloon's text, so the title is checked on the function's result.
        EXPECT_EQ(CheckCellText(c.column, c.typed)->title, c.title);
        EXPECT_EQ(ShownBalloon(), CheckCellText(c.column, c.typed)->text);
        EXPECT_EQ((*app_.rules.Rules())[0], seeded);
        // Ends the refused edit, so that the next case starts with no editor open.
        SendMessageW(editor(), WM_KEYDOWN, VK_ESCAPE, 0);
        Pump();
    }
    EXPECT_EQ(CellText(list, 0, 3), L"5");
    EXPECT_EQ(CellText(list, 0, 1), L"a.exe");

    // A click elsewhere with a refused value ends the edit, keeps the old value and points at the cell.
    type(3, L"12x");
    SetFocus(Item(IDC_ADD_RULE));
    Pump();
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ((*app_.rules.Rules())[0], seeded);
    EXPECT_EQ(CellText(list, 0, 3), L"5");
    EXPECT_EQ(ShownBalloon(), CheckCellText(3, L"12x")->text);

    // Accepted values: the whole 32-bit range of a count, a CPU fraction, a blank cell (no limit).
    type(2, L" 3000000000 ");
    SendMessageW(editor(), WM_KEYDOWN, VK_RETURN, 0);
    Pump();
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(ShownBalloon(), L"");  // the balloon went with the edit
    EXPECT_EQ((*app_.rules.Rules())[0].maxHandles, 3000000000u);
    type(5, L"99.5");
    SendMessageW(editor(), WM_KEYDOWN, VK_RETURN, 0);
    Pump();
    EXPECT_EQ((*app_.rules.Rules())[0].maxCPUPercent, 99.5);
    // An empty limit cell is a valid entry that removes the limit, here the 5 MB set at the start.
    // A blank pattern, by contrast, was refused above.
    type(3, L"");
    SendMessageW(editor(), WM_KEYDOWN, VK_RETURN, 0);
    Pump();
    EXPECT_EQ((*app_.rules.Rules())[0].maxWorkingSetBytes, 0u);
    EXPECT_EQ(CellText(list, 0, 3), L"-");
}

TEST_F(MainWindowTest, PatternCellMarksRulesWithLeakOrSpikeFields) {
    // One rule per leak and spike field with only that field set, and one with none.
    const auto& setters = test::kLeakAndSpikeFieldChanges;
    app_.rules.Append(test::MakeRule(1, L"plain.exe"));
    for (std::size_t i = 0; i < std::size(setters); ++i) {
        // Id 1 belongs to the plain rule, so the ids go on from 2. The row of the rule with setter
        // i is i + 1 for the same reason.
        ThresholdRule rule = test::MakeRule(static_cast<std::uint32_t>(i + 2), L"p" + std::to_wstring(i) + L".exe");
        setters[i](rule);
        app_.rules.Append(rule);
    }
    Open();
    const HWND list = Item(IDC_RULES_LIST);
    EXPECT_EQ(Header_GetItemCount(ListView_GetHeader(list)), 9);
    EXPECT_EQ(RowTexts(list, 0, 9), (std::vector<std::wstring>{L"Yes", L"plain.exe", L"-", L"-", L"-", L"-", L"-", L"-", L"-"}));
    for (std::size_t i = 0; i < std::size(setters); ++i) {
        SCOPED_TRACE(i);
        const int row = static_cast<int>(i + 1);
        EXPECT_EQ(CellText(list, row, 1), L"p" + std::to_wstring(i) + L".exe  [leak/spike]");
        EXPECT_EQ(CellText(list, row, 2), L"-");  // the other columns are as before
    }

    // The pattern cell is edited without the mark, and a new pattern keeps it.
    const auto editor = [list] { return FindWindowExW(list, nullptr, L"Edit", nullptr); };
    // Row 2 holds the rule of setter 1, hence "p1.exe". The later check that
    // maxHandlesGrowthPerHour is 1 relies on that setter being the second in the shared array, so
    // reordering the array breaks this test.
    Notify(IDC_RULES_LIST, NM_DBLCLK, 2, 1);
    ASSERT_NE(editor(), nullptr);
    wchar_t initial[64] = L"?";
    GetWindowTextW(editor(), initial, 64);
    EXPECT_STREQ(initial, L"p1.exe");
    // Enter on the untouched text: had the editor been opened with the mark in it, the mark would
    // now be part of the stored pattern.
    SendMessageW(editor(), WM_KEYDOWN, VK_RETURN, 0);
    Pump();
    EXPECT_EQ((*app_.rules.Rules())[2].processPattern, L"p1.exe");
    Notify(IDC_RULES_LIST, NM_DBLCLK, 2, 1);
    SetWindowTextW(editor(), L"leaky.exe");
    SendMessageW(editor(), WM_KEYDOWN, VK_RETURN, 0);
    Pump();
    EXPECT_EQ((*app_.rules.Rules())[2].processPattern, L"leaky.exe");
    EXPECT_EQ((*app_.rules.Rules())[2].maxHandlesGrowthPerHour, 1u);
    EXPECT_EQ(CellText(list, 2, 1), L"leaky.exe  [leak/spike]");

    // The editor turning the fields off takes the mark away; turning one on brings it.
    Select({0});
    editChange_ = [](ThresholdRule& r) { r.sustainPolls = 3; };
    Command(IDC_EDIT_RULE);
    EXPECT_EQ(CellText(list, 0, 1), L"plain.exe  [leak/spike]");
    Select({2});
    editChange_ = [](ThresholdRule& r) { r.maxHandlesGrowthPerHour = 0; };
    Command(IDC_EDIT_RULE);
    EXPECT_EQ(CellText(list, 2, 1), L"leaky.exe");
}

TEST_F(MainWindowTest, StatusTextNamesThreeProcessesOnceEachAndCountsTheRest) {
    // Builds entries with pids counting up from 100, so no two are the same process even when the
    // names repeat.
    const auto alerts = [](std::vector<std::wstring> names) {
        ActiveAlertList list;
        std::uint32_t pid = 100;
        for (auto& name : names) list.push_back({pid++, 1, name, L"v", {}, {}});
        return list;
    };
    EXPECT_EQ(StatusText({}), L"No active alerts");
    // Five entries: names are compared without regard to case, so CHROME.EXE counts as shown with
    // chrome.exe. Three different names are listed and explorer.exe is left for the "+1 more".
    EXPECT_EQ(StatusText(alerts({L"chrome.exe", L"CHROME.EXE", L"firefox.exe", L"msedge.exe", L"explorer.exe"})),
              L"5 active alert(s): chrome.exe, firefox.exe, msedge.exe +1 more");
    EXPECT_EQ(StatusText(alerts({L"a.exe", L"A.EXE"})), L"2 active alert(s): a.exe");
    // Further entries are counted as entries, repeats of an unshown name included.
    EXPECT_EQ(StatusText(alerts({L"a", L"b", L"c", L"d", L"d", L"a"})), L"6 active alert(s): a, b, c +2 more");

    Seed({L"a.exe", L"b.exe"});
    Open();
    wchar_t text[256] = L"";
    GetWindowTextW(Item(IDC_STATUS), text, 256);
    EXPECT_STREQ(text, L"No active alerts");
    ActiveAlertList next = alerts({L"b.exe"});
    // Id 2 is what Seed gave b.exe, so the entry belongs to an existing rule.
    next[0].ruleId = 2;
    app_.activeAlerts.Replace(next);
    // The refresh timer's message is sent by hand, so that the test does not wait for the real
    // timer; the handler has updated the status line when the call returns.
    SendMessageW(window_, WM_TIMER, 0x9001, 0);
    GetWindowTextW(Item(IDC_STATUS), text, 256);
    EXPECT_STREQ(text, L"1 active alert(s): b.exe");
}

// The status line as the window draws it, into a bitmap: how many of its pixels have the colour.
int StatusPixelsOf(HWND window, COLORREF colour) {
    const HWND status = GetDlgItem(window, IDC_STATUS);
    RECT bounds{};
    GetClientRect(status, &bounds);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = bounds.right;
    info.bmiHeader.biHeight = -bounds.bottom;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    // The status line is drawn by its parent on WM_DRAWITEM, so the test plays the control's part:
    // it passes a memory DC with a 32-bit bitmap and reads the pixels directly. It works with a
    // hidden window, where nothing is painted on the screen.
    const HDC dc = CreateCompatibleDC(nullptr);
    const HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ old = SelectObject(dc, bitmap);
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_STATIC;
    item.CtlID = IDC_STATUS;
    item.itemAction = ODA_DRAWENTIRE;
    item.hwndItem = status;
    item.hDC = dc;
    item.rcItem = bounds;
    SendMessageW(window, WM_DRAWITEM, IDC_STATUS, reinterpret_cast<LPARAM>(&item));
    // GDI may hold drawing calls back in a batch; they must be carried out before the bitmap's
    // memory is read directly.
    GdiFlush();
    // A COLORREF has red in the lowest byte, a 32-bit bitmap pixel has blue there. The alert
    // colour 0x2020C0 is thus looked for as 0xC02020.
    const DWORD wanted = (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
    int count = 0;
    const auto* pixels = static_cast<const DWORD*>(bits);
    // A 32-bit row has no padding, so the pixels can be walked as one run of width times height.
    // The top byte carries no colour and is masked out. Only exact matches count, so blended edge
    // pixels of smoothed text do not.
    for (LONG i = 0; i < bounds.right * bounds.bottom; ++i) count += (pixels[i] & 0xFFFFFF) == wanted;
    // The bitmap must be selected out of the DC before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return count;
}

// The control's text does not tell its colour, so the test checks both: the text through the
// window and the colour by counting pixels. An entry is still in the active alert list during the
// pause, which shows that the pause wins over it.
TEST_F(MainWindowTest, StatusLineSaysMonitoringIsPausedInTheNormalTextColour) {
    constexpr COLORREF kAlertText = 0x2020C0;  // of the light palette
    const COLORREF normalText = GetSysColor(COLOR_WINDOWTEXT);
    Seed({L"a.exe"});
    ActiveAlertList active{{100, app_.rules.Rules()->front().id, L"a.exe", L"Threads: 9 > 3", {}, {}}};
    app_.activeAlerts.Replace(active);  // as a poll still running when the pause came left it
    app_.engine.Pause();                // the window opens while monitoring is paused
    Open();
    const auto statusText = [this] {
        wchar_t text[256] = L"";
        GetWindowTextW(Item(IDC_STATUS), text, 256);
        return std::wstring(text);
    };
    EXPECT_EQ(statusText(), L"Monitoring is paused");
    EXPECT_EQ(StatusPixelsOf(window_, kAlertText), 0);
    EXPECT_GT(StatusPixelsOf(window_, normalText), 0);

    // Resumed: the next refresh shows the active alerts again, in the alert colour.
    app_.engine.Resume();
    SendMessageW(window_, WM_TIMER, IDT_MAIN_REFRESH, 0);
    EXPECT_EQ(statusText(), L"1 active alert(s): a.exe");
    EXPECT_GT(StatusPixelsOf(window_, kAlertText), 0);

    // Paused from the window's own menu: the refresh the tray window then asks for says so.
    Command(IDM_PAUSE);
    SendMessageW(window_, WM_TIMER, IDT_MAIN_REFRESH, 0);
    EXPECT_EQ(statusText(), L"Monitoring is paused");
    EXPECT_EQ(StatusPixelsOf(window_, kAlertText), 0);
}

TEST_F(MainWindowTest, RecentAlertsShowTheTwentyNewestWithTheNewestOnTop) {
    // 25 alerts with pids 1001 to 1025 for a list of 20, so 1001 to 1005 fall out: the top row is
    // 1025 and row 19 is 1006.
    for (std::uint16_t i = 1; i <= 25; ++i) history_.Append(Alert(1000 + i, 1, i));
    Open();
    const HWND list = Item(IDC_RECENT_ALERTS);
    ASSERT_EQ(ListView_GetItemCount(list), 20);
    EXPECT_EQ(RowTexts(list, 0, 4),
              (std::vector<std::wstring>{L"2025-03-14 09:26:25", L"1025", L"p1025.exe", L"Threads: 9 > 3"}));
    EXPECT_EQ(CellText(list, 19, 1), L"1006");
    // The rows run newest first and the keys oldest first, so row r carries index 19 - r.
    EXPECT_EQ(ItemData(list, 0), 19);  // its index among the keys, oldest first
    EXPECT_EQ(Header_GetItemCount(ListView_GetHeader(list)), 4);

    // Nothing new: the next refresh leaves the rows; a new alert refills them.
    ListView_DeleteItem(list, 0);
    SendMessageW(window_, WM_TIMER, 0x9001, 0);
    EXPECT_EQ(ListView_GetItemCount(list), 19);
    history_.Append(Alert(2000, 1, 59));
    SendMessageW(window_, WM_TIMER, 0x9001, 0);
    ASSERT_EQ(ListView_GetItemCount(list), 20);
    EXPECT_EQ(CellText(list, 0, 1), L"2000");

    answers_ = {IDYES};
    Command(IDM_CLEAR_LOG);
    EXPECT_EQ(ListView_GetItemCount(list), 0);
    EXPECT_EQ(history_.Size(), 0u);
}

// Checks that the number in the question comes from the history and not from the list, that No and
// a closed box change nothing, and that Yes clears the history, the list and the log file.
TEST_F(MainWindowTest, ClearLogAsksWithTheLiveCountAndClearsOnlyOnYes) {
    const std::filesystem::path log = folder_ / L"alerts.log";
    settings_.SetLogFilePath(log.wstring());
    for (std::uint16_t i = 1; i <= 3; ++i) history_.Append(Alert(1000 + i, 1, i));
    std::ofstream(log) << "2025-03-14 09:26:01\t1001\tp1001.exe\tThreads: 9 > 3\r\n";
    Open();
    history_.Append(Alert(1004, 1, 4));  // after the list was filled: the question counts it too

    // The list still has 3 rows against 4 alerts in the history: a declined question does not even
    // refill it.
    for (const int answer : {IDNO, IDCANCEL}) {  // No, and a box closed without an answer
        answers_ = {answer};
        Command(IDM_CLEAR_LOG);
        EXPECT_EQ(history_.Size(), 4u);
        EXPECT_EQ(ListView_GetItemCount(Item(IDC_RECENT_ALERTS)), 3);
        EXPECT_TRUE(std::filesystem::exists(log));
    }
    ASSERT_EQ(questions_.size(), 2u);
    EXPECT_EQ(questions_[0].text, L"Clear all 4 alerts? This also empties the alert log file.");
    EXPECT_EQ(questions_[0].caption, L"Confirm Clear");
    // The second button, No, is the default, so pressing Enter without reading does not clear
    // anything.
    EXPECT_EQ(questions_[0].style, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));

    answers_ = {IDYES};
    Command(IDM_CLEAR_LOG);
    EXPECT_EQ(history_.Size(), 0u);
    EXPECT_EQ(ListView_GetItemCount(Item(IDC_RECENT_ALERTS)), 0);
    // Emptying the log, as the question puts it, shows as the file being gone.
    EXPECT_FALSE(std::filesystem::exists(log));
}

TEST_F(MainWindowTest, ResizeSharesTheHeightWidensListsTabsAndPathsAndMovesTheRightAndBottomControls) {
    Open();
    // The positions before the resize are the reference, so the test checks the changes and does
    // not depend on where the layout puts a control at first.
    std::map<int, RECT> before;
    for (int id : {IDC_RULES_LIST, IDC_ADD_RULE, IDC_EXPORT_RULES, IDC_TABS, IDC_RECENT_ALERTS, IDC_LOG_FILE_PATH,
                   IDC_BROWSE_SOUND_FILE, IDC_POLL_INTERVAL, IDC_STATUS, IDC_VERSION_LINK, IDOK, IDCANCEL})
        before[id] = ClientRectOf(Item(id));
    RECT window{};
    GetWindowRect(window_, &window);
    // dy is even, so half of it is exactly 40 for the rules list and 40 for the tabs. Controls
    // between the two move down by 40, the ones below both by the full 80.
    const int dx = 120, dy = 80;
    SetWindowPos(window_, nullptr, 0, 0, window.right - window.left + dx, window.bottom - window.top + dy,
                 SWP_NOMOVE | SWP_NOZORDER);
    // The first two numbers are how far the top left corner moves, the last two how much the
    // control grows. Buttons on the right move by dx and keep their width, while lists and path
    // fields stay and widen by dx.
    const auto moved = [&](int id, int left, int top, int width, int height) {
        SCOPED_TRACE(id);
        const RECT a = before[id], b = ClientRectOf(Item(id));
        EXPECT_EQ(b.left - a.left, left);
        EXPECT_EQ(b.top - a.top, top);
        EXPECT_EQ((b.right - b.left) - (a.right - a.left), width);
        EXPECT_EQ((b.bottom - b.top) - (a.bottom - a.top), height);
    };
    // Half the extra height each to the rules list and the tab area.
    moved(IDC_RULES_LIST, 0, 0, dx, dy / 2);
    moved(IDC_ADD_RULE, 0, dy / 2, 0, 0);
    moved(IDC_EXPORT_RULES, dx, dy / 2, 0, 0);
    moved(IDC_TABS, 0, dy / 2, dx, dy / 2);
    moved(IDC_RECENT_ALERTS, 0, dy / 2, dx, dy / 2);
    moved(IDC_LOG_FILE_PATH, 0, dy / 2, dx, 0);
    moved(IDC_BROWSE_SOUND_FILE, dx, dy / 2, 0, 0);
    moved(IDC_POLL_INTERVAL, 0, dy / 2, 0, 0);
    moved(IDC_STATUS, 0, dy, dx, 0);
    moved(IDC_VERSION_LINK, 0, dy, 0, 0);
    moved(IDOK, dx, dy, 0, 0);
    moved(IDCANCEL, dx, dy, 0, 0);
}

// Sizes the window's outer frame; the minimum-size handling applies.
SIZE Resize(HWND window, int width, int height) {
    SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT r{};
    GetWindowRect(window, &r);
    return {r.right - r.left, r.bottom - r.top};
}

// True when inner keeps at least the margin from all four edges of outer; with margin 0 the edges
// may touch.
bool Inside(const RECT& inner, const RECT& outer, int margin) {
    return inner.left >= outer.left + margin && inner.top >= outer.top + margin && inner.right <= outer.right - margin &&
           inner.bottom <= outer.bottom - margin;
}

bool Overlap(const RECT& a, const RECT& b) {
    // Right and bottom edges do not belong to a RECT, so two controls that merely touch, one
    // ending at 100 and the next starting at 100, do not overlap.
    RECT both{};
    return IntersectRect(&both, &a, &b) != FALSE;
}

int ColumnsWidth(HWND list) {
    int width = 0;
    for (int i = 0; i < Header_GetItemCount(ListView_GetHeader(list)); ++i) width += ListView_GetColumnWidth(list, i);
    return width;
}

// Asks the window for its minimum size, then lays it out at four sizes and repeats the same checks
// at each. They are relations between controls, such as inside, below or not overlapping, so they
// hold for any size and need no fixed coordinates.
TEST_F(MainWindowTest, TheWindowShrinksToAbout560By440WithEveryControlInItsFrameAndApplyInsideItsGroup) {
    Seed({L"a.exe", L"b.exe"});
    Open();
    RECT opened{};
    GetWindowRect(window_, &opened);
    MINMAXINFO limits{};
    SendMessageW(window_, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    // At 96 DPI, as the tests run: 560 x 440, or a little more where the controls need it.
    EXPECT_GE(limits.ptMinTrackSize.x, 560);
    EXPECT_LE(limits.ptMinTrackSize.x, 600);
    EXPECT_GE(limits.ptMinTrackSize.y, 440);
    EXPECT_LE(limits.ptMinTrackSize.y, 480);
    EXPECT_LT(limits.ptMinTrackSize.x, opened.right - opened.left);
    EXPECT_LT(limits.ptMinTrackSize.y, opened.bottom - opened.top);

    const SIZE opening{opened.right - opened.left, opened.bottom - opened.top};
    // The size as opened, one far below the minimum that must be raised to it, a larger one and a
    // slightly smaller one. 200 x 150 therefore tests the layout at the minimum itself.
    for (const SIZE size : {opening, SIZE{200, 150}, SIZE{opening.cx + 300, opening.cy + 200}, SIZE{opening.cx - 60, opening.cy - 90}}) {
        const SIZE got = Resize(window_, size.cx, size.cy);
        SCOPED_TRACE(std::to_string(got.cx) + " x " + std::to_string(got.cy));
        EXPECT_GE(got.cx, limits.ptMinTrackSize.x);
        EXPECT_GE(got.cy, limits.ptMinTrackSize.y);
        RECT client{};
        GetClientRect(window_, &client);

        // Apply inside the settings group, clear of its edges, and of every other page control.
        const RECT group = ClientRectOf(Item(IDC_SETTINGS_GROUP));
        const RECT apply = ClientRectOf(Item(IDC_APPLY));
        EXPECT_TRUE(Inside(apply, group, 4));
        EXPECT_TRUE(Inside(group, ClientRectOf(Item(IDC_TABS)), 2));
        // The controls that share the settings page with Apply. A control added to that page
        // belongs in this list, or nothing here notices when it runs under the button.
        for (const int id : {IDC_POLL_INTERVAL_LABEL, IDC_POLL_INTERVAL, IDC_TRAY_NOTIFICATIONS, IDC_THROTTLE_LABEL,
                             IDC_THROTTLE, IDC_LOG_TO_FILE, IDC_LOG_FILE_PATH, IDC_BROWSE_LOG_FILE, IDC_PLAY_SOUND,
                             IDC_SOUND_FILE_PATH, IDC_BROWSE_SOUND_FILE}) {
            SCOPED_TRACE(id);
            EXPECT_TRUE(Inside(ClientRectOf(Item(id)), group, 4));
            EXPECT_FALSE(Overlap(ClientRectOf(Item(id)), apply));
        }

        // The rule buttons in one row under the list, in order, none on another, inside the group.
        const RECT rulesGroup = ClientRectOf(Item(IDC_RULES_GROUP));
        const RECT list = ClientRectOf(Item(IDC_RULES_LIST));
        EXPECT_GE(list.bottom - list.top, 60);  // the header and rows
        RECT previous{};
        for (const int id : {IDC_ADD_RULE, IDC_EDIT_RULE, IDC_REMOVE_RULE, IDC_PRESETS, IDC_IMPORT_RULES, IDC_EXPORT_RULES}) {
            SCOPED_TRACE(id);
            const RECT button = ClientRectOf(Item(id));
            EXPECT_GT(button.top, list.bottom);
            EXPECT_TRUE(Inside(button, rulesGroup, 2));
            EXPECT_GE(button.right - button.left, 50);
            // The zeroed rectangle marks the first button, which has no neighbour to its left to
            // compare with.
            if (previous.right) {
                EXPECT_GT(button.left, previous.right);
            }
            previous = button;
        }
        EXPECT_LE(previous.right, list.right);

        // Top to bottom without overlaps, all inside the client area.
        EXPECT_LT(rulesGroup.bottom, ClientRectOf(Item(IDC_TABS)).top);
        EXPECT_LT(ClientRectOf(Item(IDC_TABS)).bottom, ClientRectOf(Item(IDC_STATUS)).top);
        EXPECT_LT(ClientRectOf(Item(IDC_STATUS)).bottom, ClientRectOf(Item(IDOK)).top);
        EXPECT_LE(ClientRectOf(Item(IDC_VERSION_LINK)).right, ClientRectOf(Item(IDOK)).left);
        EXPECT_TRUE(Inside(ClientRectOf(Item(IDCANCEL)), client, 0));

        // The last column of each list ends at the list's edge (or the list scrolls sideways).
        for (const int id : {IDC_RULES_LIST, IDC_RECENT_ALERTS}) {
            RECT inner{};
            GetClientRect(Item(id), &inner);
            const int columns = ColumnsWidth(Item(id));
            // Two valid outcomes. If the columns fit, the last one is stretched and their sum is
            // exactly the inner width. If they do not, the list scrolls sideways and the last
            // column stands at its least width, 50 for the rules and 120 for the alerts.
            if (columns > inner.right) {
                EXPECT_EQ(ListView_GetColumnWidth(Item(id), Header_GetItemCount(ListView_GetHeader(Item(id))) - 1),
                          id == IDC_RULES_LIST ? 50 : 120);
            } else {
                EXPECT_EQ(columns, inner.right) << id;
            }
        }
    }
}

TEST_F(MainWindowTest, SavedPlacementIsAppliedOnlyOnAConnectedMonitor) {
    settings_.SetMainDialogPlacement({-32000, -32000, -31000, -31200});  // off every monitor
    Open();
    RECT rect{};
    GetWindowRect(window_, &rect);
    EXPECT_GT(rect.left, -1000);
    // The placement is applied when the window is created, so the first window must go before the
    // second placement can be tried.
    DestroyWindow(window_);

    // A window 800 wide and 660 high. After the move to 50, 60 below, the size is kept, so Cancel
    // has to store 850 and 720 as right and bottom.
    settings_.SetMainDialogPlacement({40, 30, 840, 690});
    Open();
    GetWindowRect(window_, &rect);
    EXPECT_EQ(rect.left, 40);
    EXPECT_EQ(rect.top, 30);
    EXPECT_EQ(rect.right, 840);
    EXPECT_EQ(rect.bottom, 690);

    // Cancel stores where the window is without saving; OK saves.
    SetWindowPos(window_, nullptr, 50, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    Command(IDCANCEL);
    EXPECT_FALSE(IsWindow(window_));
    EXPECT_EQ(params_->result, IDCANCEL);
    EXPECT_EQ(settings_.MainDialogPlacement(), (WindowPlacement{50, 60, 850, 720}));
    // Cancel puts the placement into the settings in memory, and the settings store has no entry
    // yet; the entry appears after OK.
    EXPECT_FALSE(store_.Has(L"MainDialogPlacement"));
    Open();
    Command(IDOK);
    EXPECT_EQ(params_->result, IDOK);
    EXPECT_TRUE(store_.Has(L"MainDialogPlacement"));
    EXPECT_EQ(MainWindowHandle().load(), nullptr);
}

// The first part calls ApplySettingsPage with made-up field texts, the second goes through the
// window's own fields and Apply button. A value out of range is not brought to the nearest limit:
// the old value stays.
TEST_F(MainWindowTest, ApplyTakesValuesInRangeAndKeepsTheOthers) {
    struct Case {
        std::wstring poll, throttle;
        std::uint32_t pollMs, throttleSec;
    };
    // The poll interval takes 1 to 86400 s and is kept in milliseconds, so 86400 becomes 86400000;
    // the throttle takes 1 to 3600 s. 4294967296 is 2^32 and would turn into 0 in 32 bits. "12x"
    // is refused as a whole, not read as 12.
    const std::vector<Case> cases = {
        {L"0", L"0", 30000, 30},         {L"86401", L"3601", 30000, 30}, {L"", L"", 30000, 30},
        {L"86400", L"3600", 86400000, 3600}, {L"1", L"1", 1000, 1},       {L"4294967296", L"12x", 30000, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.poll) + " " + ::testing::PrintToString(c.throttle));
        // Both values go back to 30 s before each case, so a value that was refused can be told
        // from one left by the case before.
        app_.engine.pollIntervalMs.store(30000);
        settings_.notificationThrottleSec.store(30);
        SettingsPage page;
        page.pollIntervalSec = c.poll;
        page.throttleSec = c.throttle;
        ApplySettingsPage(page, settings_, app_.engine.pollIntervalMs);
        EXPECT_EQ(app_.engine.pollIntervalMs.load(), c.pollMs);
        EXPECT_EQ(settings_.notificationThrottleSec.load(), c.throttleSec);
    }

    settings_.alertActions.store(kAlertBalloon | kAlertDump);
    Open();
    EXPECT_EQ(GetDlgItemInt(window_, IDC_POLL_INTERVAL, nullptr, FALSE), 30u);
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_APPLY)));
    // Setting the text makes the field report a change, as typing does, and that enables Apply.
    SetDlgItemTextW(window_, IDC_POLL_INTERVAL, L"5");
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_APPLY)));
    // Unlike a click, this sets the box without telling the window, so Apply has to read the boxes
    // when it is pressed.
    CheckDlgButton(window_, IDC_PLAY_SOUND, BST_CHECKED);
    SetDlgItemTextW(window_, IDC_SOUND_FILE_PATH, L"C:\\ding.wav");
    Command(IDC_APPLY);
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_APPLY)));
    EXPECT_EQ(app_.engine.pollIntervalMs.load(), 5000u);
    EXPECT_EQ(settings_.alertActions.load(), kAlertBalloon | kAlertDump | kAlertSound);  // the dump has no box here
    EXPECT_EQ(settings_.SoundFilePath(), L"C:\\ding.wav");
    EXPECT_TRUE(store_.Has(L"PollIntervalSec"));

    // The browse buttons fill their fields and enable Apply.
    filePath_ = L"D:\\logs\\quenmarl.log";
    Command(IDC_BROWSE_LOG_FILE);
    EXPECT_EQ(fileQuestions_.back(), FileQuestion::AlertLogPath);
    wchar_t path[260] = L"";
    GetDlgItemTextW(window_, IDC_LOG_FILE_PATH, path, 260);
    EXPECT_STREQ(path, L"D:\\logs\\quenmarl.log");
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_APPLY)));
    filePath_.reset();
    Command(IDC_BROWSE_SOUND_FILE);
    EXPECT_EQ(fileQuestions_.back(), FileQuestion::SoundFile);
    GetDlgItemTextW(window_, IDC_SOUND_FILE_PATH, path, 260);
    EXPECT_STREQ(path, L"C:\\ding.wav");  // cancelled: unchanged
}

TEST_F(MainWindowTest, EachPresetAppendsItsRulesAsNewRules) {
    // limits tests the fields the preset sets; the count of non-zero limits in the loop then shows
    // that it sets no others.
    struct Case {
        unsigned command;
        std::vector<std::wstring> patterns;
        std::function<bool(const ThresholdRule&)> limits;
        std::uint32_t cooldown;
    };
    constexpr std::uint64_t k4GiB = 4294967296;
    const std::vector<Case> cases = {
        {IDM_PRESET_BROWSER, {L"chrome.exe", L"firefox.exe", L"msedge.exe"},
         [](auto& r) { return r.maxHandles == 5000 && r.maxWorkingSetBytes == k4GiB && r.maxPrivateBytes == k4GiB; }, 120},
        {IDM_PRESET_CPU, {L"*"}, [](auto& r) { return r.maxCPUPercent == 95.0; }, 300},
        {IDM_PRESET_HANDLES, {L"*"}, [](auto& r) { return r.maxHandles == 20000; }, 120},
        {IDM_PRESET_MEMORY, {L"*"}, [](auto& r) { return r.maxWorkingSetBytes == k4GiB && r.maxPrivateBytes == k4GiB; }, 120},
        {IDM_PRESET_GDI, {L"*"}, [](auto& r) { return r.maxGDIObjects == 8000; }, 120},
        {IDM_PRESET_THREADS, {L"*"}, [](auto& r) { return r.maxThreads == 500; }, 60},
    };
    RuleStore store;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // NextRuleId tells the next id without using it up: the first rule of the preset then gets
        // just this number. One store serves all cases, so the ids go on from preset to preset.
        const std::uint32_t firstId = store.NextRuleId();
        const RuleList rules = PresetRules(c.command, store);
        ASSERT_EQ(rules.size(), c.patterns.size());
        for (std::size_t i = 0; i < rules.size(); ++i) {
            EXPECT_EQ(rules[i].id, firstId + i);
            EXPECT_EQ(rules[i].processPattern, c.patterns[i]);
            EXPECT_TRUE(rules[i].enabled);
            EXPECT_EQ(rules[i].alertActions, 3u);
            EXPECT_EQ(rules[i].cooldownSeconds, c.cooldown);
            EXPECT_TRUE(c.limits(rules[i]));
            // Every other limit is 0.
            const int limitsSet = (rules[i].maxHandles != 0) + (rules[i].maxWorkingSetBytes != 0) +
                                  (rules[i].maxPrivateBytes != 0) + (rules[i].maxCPUPercent != 0) +
                                  (rules[i].maxThreads != 0) + (rules[i].maxGDIObjects != 0) + (rules[i].maxUSERObjects != 0);
            EXPECT_EQ(limitsSet, c.command == IDM_PRESET_BROWSER ? 3 : c.command == IDM_PRESET_MEMORY ? 2 : 1);
        }
    }
    // A command that is no preset gives an empty list and not some default rule.
    EXPECT_TRUE(PresetRules(40007, store).empty());

    Seed({L"mine.exe"});
    Open();
    Command(IDM_PRESET_BROWSER);
    Command(IDM_PRESET_BROWSER);  // no duplicate check
    EXPECT_EQ(Patterns(), (std::vector<std::wstring>{L"mine.exe", L"chrome.exe", L"firefox.exe", L"msedge.exe",
                                                     L"chrome.exe", L"firefox.exe", L"msedge.exe"}));
    EXPECT_EQ(ListView_GetItemCount(Item(IDC_RULES_LIST)), 7);
    EXPECT_TRUE(std::filesystem::exists(RulesFile()));
}

// Rows 0, 2 and 3 are a, c and d, so b and e must remain. Removing by row number one after another
// would go wrong: once row 0 is gone, row 2 is d and no longer c.
TEST_F(MainWindowTest, RemoveAsksForTheSelectedRowsAndRemovesThemByIdOnYes) {
    Seed({L"a", L"b", L"c", L"d", L"e"});
    Open();
    Select({0, 2, 3});
    answers_ = {IDNO};
    Command(IDC_REMOVE_RULE);
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].text, L"Remove 3 selected rules?");
    EXPECT_EQ(questions_[0].caption, L"Confirm Remove");
    EXPECT_EQ(questions_[0].style, 0x34u);
    EXPECT_EQ(Patterns().size(), 5u);

    answers_ = {IDYES};
    Command(IDC_REMOVE_RULE);
    EXPECT_EQ(Patterns(), (std::vector<std::wstring>{L"b", L"e"}));
    EXPECT_EQ(ListView_GetItemCount(Item(IDC_RULES_LIST)), 2);

    Select({1});
    answers_ = {IDYES};
    // Notify sends an NMITEMACTIVATE, whose iItem of -1 lies where the handler of this code
    // expects the key. It therefore reads 0xFFFF, which is not VK_DELETE.
    Notify(IDC_RULES_LIST, LVN_KEYDOWN);  // not the Delete key: nothing
    NMLVKEYDOWN key{};
    key.hdr = {Item(IDC_RULES_LIST), IDC_RULES_LIST, static_cast<UINT>(LVN_KEYDOWN)};
    key.wVKey = VK_DELETE;
    SendMessageW(window_, WM_NOTIFY, IDC_RULES_LIST, reinterpret_cast<LPARAM>(&key));
    EXPECT_EQ(questions_.back().text, L"Remove the selected rule?");
    EXPECT_EQ(Patterns(), (std::vector<std::wstring>{L"b"}));

    Select({});
    Command(IDC_REMOVE_RULE);
    EXPECT_EQ(questions_.size(), 3u);  // nothing selected: no question
}

TEST_F(MainWindowTest, AddEditAndResetRulesGoThroughTheEditorAndTheQuestions) {
    Seed({L"a.exe"});
    Open();
    // The editor is cancelled: no rule is added, yet id 2 has been handed out and is not used
    // again.
    editAccepted_ = false;
    Command(IDC_ADD_RULE);
    EXPECT_EQ(Patterns().size(), 1u);
    ASSERT_EQ(edited_.size(), 1u);
    EXPECT_EQ(edited_[0].id, 2u);
    EXPECT_EQ(edited_[0].alertActions, 3u);
    editAccepted_ = true;
    editChange_ = [](ThresholdRule& r) { r.processPattern = L"new.exe"; };
    Command(IDM_ADD_RULE);
    EXPECT_EQ((*app_.rules.Rules())[1].id, 3u);  // the cancelled one took id 2
    EXPECT_EQ(editedNew_, (std::vector<bool>{true, true}));  // titled for a new rule
    EXPECT_EQ(CellText(Item(IDC_RULES_LIST), 1, 1), L"new.exe");

    Select({0});
    // Changes the id as well as a limit. The limit arrives in the rule that was opened, which
    // still has id 1, so the window must hold on to the id from before the edit.
    editChange_ = [](ThresholdRule& r) {
        r.id = 99;  // the editor cannot change the id
        r.maxThreads = 7;
    };
    Command(IDC_EDIT_RULE);
    EXPECT_FALSE(editedNew_.back());
    EXPECT_EQ((*app_.rules.Rules())[0].id, 1u);
    EXPECT_EQ((*app_.rules.Rules())[0].maxThreads, 7u);

    answers_ = {IDNO};
    Command(IDM_RESET_RULES);
    EXPECT_EQ(questions_.back().text, L"Remove all monitoring rules? This cannot be undone.");
    EXPECT_EQ(questions_.back().style, 0x134u);
    EXPECT_EQ(Patterns().size(), 2u);
    answers_ = {IDYES};
    Command(IDM_RESET_RULES);
    EXPECT_TRUE(Patterns().empty());
    EXPECT_EQ(ListView_GetItemCount(Item(IDC_RULES_LIST)), 0);
    // Ids 1 to 3 were handed out before the reset. Numbering goes on at 4, so a new rule cannot be
    // mistaken for a removed one by its id.
    EXPECT_EQ(app_.rules.NextRuleId(), 4u);
}

TEST_F(MainWindowTest, ClipboardImportAnswersYesNoAndCancel) {
    // Replaces what the session's clipboard holds with the text. The window has to be open, since
    // it becomes the clipboard's owner; with no owner SetClipboardData would fail after
    // EmptyClipboard. The memory must be movable, includes the terminator, and belongs to the
    // system once it is handed over, so it is not freed here.
    const auto putClipboard = [this](const std::wstring& text) {
        ASSERT_TRUE(OpenClipboard(window_));
        EmptyClipboard();
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
        memcpy(GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
        GlobalUnlock(memory);
        SetClipboardData(CF_UNICODETEXT, memory);
        CloseClipboard();
    };
    Open();
    putClipboard(L"{\"rules\": [{\"processPattern\": \"clip.exe\", \"maxHandles\": 10}]}");

    // Three answers, three ways: Cancel ends the import altogether, No goes on to the file
    // question, which is cancelled here because filePath_ is empty, and Yes imports from the
    // clipboard without asking for a file.
    answers_ = {IDCANCEL};
    Command(IDC_IMPORT_RULES);
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].text, L"Rules were found on the clipboard. Import them?");
    EXPECT_EQ(questions_[0].caption, L"Import Rules");
    EXPECT_EQ(questions_[0].style, 0x23u);
    EXPECT_TRUE(fileQuestions_.empty());
    EXPECT_TRUE(Patterns().empty());

    answers_ = {IDNO};
    Command(IDM_IMPORT_RULES);
    EXPECT_EQ(fileQuestions_, std::vector<FileQuestion>{FileQuestion::ImportRules});
    EXPECT_TRUE(Patterns().empty());

    answers_ = {IDYES};
    Command(IDC_IMPORT_RULES);
    EXPECT_EQ(Patterns(), std::vector<std::wstring>{L"clip.exe"});
    // Still the one file question from the No answer: Yes did not ask for a file.
    EXPECT_EQ(fileQuestions_.size(), 1u);
    EXPECT_EQ(CellText(Item(IDC_RULES_LIST), 0, 2), L"10");

    // The markers without their quotes ask nothing and go to the file, here one that is no rules file.
    putClipboard(L"rules processPattern");
    const std::filesystem::path bad = folder_ / L"bad.json";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the import reads it.
    std::ofstream(bad) << "not json";
    filePath_ = bad.wstring();
    const std::size_t asked = questions_.size();
    Command(IDC_IMPORT_RULES);
    ASSERT_EQ(questions_.size(), asked + 1);
    EXPECT_EQ(questions_.back().text, L"Failed to import rules. Check the file format.");
    EXPECT_EQ(questions_.back().caption, L"Quenmarl");
    EXPECT_EQ(questions_.back().style, static_cast<UINT>(MB_ICONERROR));
}

TEST_F(MainWindowTest, ExportReportsSuccessOnlyWhenTheFileWasWritten) {
    Seed({L"a.exe"});
    Open();
    filePath_ = (folder_ / L"out.json").wstring();
    Command(IDC_EXPORT_RULES);
    EXPECT_EQ(questions_.back().text, L"Rules exported successfully.");
    EXPECT_EQ(questions_.back().style, static_cast<UINT>(MB_ICONINFORMATION));
    EXPECT_TRUE(std::filesystem::exists(*filePath_));

    // The folder is not created, so the file cannot be opened for writing and the export has to
    // report the failure.
    filePath_ = (folder_ / L"missing-folder" / L"out.json").wstring();
    Command(IDM_EXPORT_RULES);
    EXPECT_EQ(questions_.back().text, L"Failed to export rules.");
    EXPECT_EQ(questions_.back().style, static_cast<UINT>(MB_ICONERROR));
}

TEST_F(MainWindowTest, MenuStatesFollowEngineSettingsAndStartMode) {
    Open();
    const HMENU bar = GetMenu(window_);
    ASSERT_NE(bar, nullptr);
    const auto state = [bar](UINT id) { return GetMenuState(bar, id, MF_BYCOMMAND); };
    // The Monitoring and Settings menus opening, as the menu bar tells the window.
    const auto openMenus = [this, bar] {
        SendMessageW(window_, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(GetSubMenu(bar, 3)), 3);
        SendMessageW(window_, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(GetSubMenu(bar, 2)), 2);
    };

    // The balloon bit is left out while the other two are set, so the three alert items cannot all
    // pass by showing the same state.
    settings_.alertActions.store(kAlertLogLine | kAlertSound);
    settings_.updateCheckIntervalHours.store(72);
    settings_.includeBetas.store(false);
    app_.engine.Pause();
    // Both ways of starting at login are present; the scheduled task wins and the administrator
    // item is checked. Further down the task is gone, the Run value alone remains and the limited
    // item is checked.
    startup_.taskPresent = true;
    startup_.runValuePresent = true;
    startup_.elevated = true;
    openMenus();
    EXPECT_TRUE(state(IDM_PAUSE) & MF_GRAYED);
    EXPECT_FALSE(state(IDM_RESUME) & MF_GRAYED);
    EXPECT_FALSE(state(IDM_TRAY_NOTIFICATIONS) & MF_CHECKED);
    EXPECT_TRUE(state(IDM_LOG_TO_FILE) & MF_CHECKED);
    EXPECT_TRUE(state(IDM_PLAY_SOUND) & MF_CHECKED);
    EXPECT_TRUE(state(IDM_UPDATE_EVERY_3_DAYS) & MF_CHECKED);
    EXPECT_FALSE(state(IDM_UPDATE_DAILY) & MF_CHECKED);
    EXPECT_FALSE(state(IDM_INCLUDE_BETAS) & MF_CHECKED);
    EXPECT_TRUE(state(IDM_START_LOGIN_ADMIN) & MF_CHECKED);
    EXPECT_TRUE(state(IDM_RUN_AS_ADMIN) & MF_GRAYED);

    app_.engine.Resume();
    startup_.taskPresent = false;
    startup_.elevated = false;
    // No menu item stands for 73 hours; Weekly is the one checked, while 72 above matched the item
    // for 3 days.
    settings_.updateCheckIntervalHours.store(73);
    openMenus();
    EXPECT_FALSE(state(IDM_PAUSE) & MF_GRAYED);
    EXPECT_TRUE(state(IDM_RESUME) & MF_GRAYED);
    EXPECT_TRUE(state(IDM_START_LOGIN_LIMITED) & MF_CHECKED);
    EXPECT_FALSE(state(IDM_RUN_AS_ADMIN) & MF_GRAYED);
    EXPECT_TRUE(state(IDM_UPDATE_WEEKLY) & MF_CHECKED);

    // The switches: one flip each, the page's box follows, the setting is saved.
    Command(IDM_TRAY_NOTIFICATIONS);
    EXPECT_EQ(settings_.alertActions.load(), kAlertBalloon | kAlertLogLine | kAlertSound);
    EXPECT_EQ(IsDlgButtonChecked(window_, IDC_TRAY_NOTIFICATIONS), BST_CHECKED);
    EXPECT_TRUE(store_.Has(L"AlertActions"));
    Command(IDM_UPDATE_DAILY);
    EXPECT_EQ(settings_.updateCheckIntervalHours.load(), 24u);
    Command(IDM_INCLUDE_BETAS);
    EXPECT_TRUE(settings_.includeBetas.load());

    // Start at login: Limited User with the Run value present changes nothing; No removes both.
    Command(IDM_START_LOGIN_LIMITED);
    EXPECT_TRUE(startup_.runValuePresent);
    Command(IDM_START_LOGIN_NO);
    EXPECT_FALSE(startup_.runValuePresent);
    EXPECT_FALSE(startup_.taskPresent);
}

// Changes three settings first, so that the reset has something to undo, and checks after No that
// they are untouched. After Yes, both the stored values and the fields on the page must be at
// their defaults.
TEST_F(MainWindowTest, ResetSettingsAsksAndRefillsThePage) {
    settings_.notificationThrottleSec.store(99);
    settings_.SetSoundFilePath(L"C:\\a.wav");
    app_.engine.pollIntervalMs.store(5000);
    Open();
    answers_ = {IDNO};
    Command(IDM_RESET_SETTINGS);
    EXPECT_EQ(questions_.back().text, L"Reset all settings to defaults? This cannot be undone.");
    EXPECT_EQ(questions_.back().caption, L"Confirm Reset");
    EXPECT_EQ(questions_.back().style, 0x134u);
    EXPECT_EQ(settings_.notificationThrottleSec.load(), 99u);
    answers_ = {IDYES};
    Command(IDM_RESET_SETTINGS);
    EXPECT_EQ(settings_.notificationThrottleSec.load(), 30u);
    EXPECT_EQ(app_.engine.pollIntervalMs.load(), 30000u);
    EXPECT_EQ(GetDlgItemInt(window_, IDC_POLL_INTERVAL, nullptr, FALSE), 30u);
    EXPECT_EQ(GetDlgItemInt(window_, IDC_THROTTLE, nullptr, FALSE), 30u);
    EXPECT_EQ(GetWindowTextLengthW(Item(IDC_SOUND_FILE_PATH)), 0);
    // Refilling the fields reports changes just as typing does, so the window has to see to it
    // that Apply is disabled at the end.
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_APPLY)));
}

TEST_F(MainWindowTest, ShortcutsActOnTheRulesListAndLeaveEditFieldsTheirKeys) {
    Seed({L"a.exe", L"b.exe"});
    Open();
    // Hands the window a key message as the program's message loop does before dispatching. true
    // means that the key has been used and must not be dispatched as well.
    const auto key = [this](HWND target, WPARAM vk) {
        MSG message{target, WM_KEYDOWN, vk, 1, 0, {}};
        return PreTranslateMainWindowMessage(window_, message);
    };
    Select({1});
    answers_ = {IDNO};
    EXPECT_TRUE(key(Item(IDC_RULES_LIST), VK_DELETE));
    // The shortcut may post its command instead of running it at once; the pump makes sure it has
    // run before the records are checked.
    Pump();
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].text, L"Remove the selected rule?");

    editAccepted_ = false;
    EXPECT_TRUE(key(Item(IDC_RULES_LIST), VK_INSERT));
    Pump();
    ASSERT_EQ(edited_.size(), 1u);
    EXPECT_EQ(edited_[0].processPattern, L"");  // a new rule
    EXPECT_TRUE(key(Item(IDC_RULES_LIST), VK_RETURN));
    Pump();
    ASSERT_EQ(edited_.size(), 2u);
    EXPECT_EQ(edited_[1].processPattern, L"b.exe");  // the selected one

    // In a path field Del deletes text: no question.
    key(Item(IDC_LOG_FILE_PATH), VK_DELETE);
    Pump();
    EXPECT_EQ(questions_.size(), 1u);
}

TEST_F(MainWindowTest, CtrlTabAndCtrlShiftTabSwitchTheTabsRound) {
    Open();
    const HWND tabs = Item(IDC_TABS);
    // The window stays hidden (no other window can take its focus): a page's controls carry their
    // own visible style.
    const auto shown = [this](int id) { return (GetWindowLongPtrW(Item(id), GWL_STYLE) & WS_VISIBLE) != 0; };
    // Sets the thread's key table, in which 0x80 means held down, so that the window sees Ctrl and
    // Shift without real key presses. Both are cleared afterwards; otherwise the plain Tab at the
    // end of the test would still count as Ctrl+Tab.
    const auto press = [this](bool shift) {
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        keys[VK_CONTROL] = 0x80;
        keys[VK_SHIFT] = shift ? 0x80 : 0;
        SetKeyboardState(keys);
        MSG message{GetFocus(), WM_KEYDOWN, VK_TAB, 1, 0, {}};
        const bool used = PreTranslateMainWindowMessage(window_, message);
        keys[VK_CONTROL] = keys[VK_SHIFT] = 0;
        SetKeyboardState(keys);
        return used;
    };
    // The focus starts inside the first page. When that page is hidden, the focus must not stay on
    // an invisible list, so it moves to the tab control.
    SetFocus(Item(IDC_RECENT_ALERTS));
    EXPECT_TRUE(press(false));
    EXPECT_EQ(TabCtrl_GetCurSel(tabs), 1);
    EXPECT_TRUE(shown(IDC_APPLY));
    EXPECT_FALSE(shown(IDC_RECENT_ALERTS));
    EXPECT_EQ(GetFocus(), tabs);  // the focused list went with its page
    EXPECT_TRUE(press(false));
    EXPECT_EQ(TabCtrl_GetCurSel(tabs), 2);
    EXPECT_TRUE(shown(IDC_PROCESSES_LIST));
    EXPECT_FALSE(shown(IDC_APPLY));
    EXPECT_TRUE(press(false));    // round: back to the first
    EXPECT_EQ(TabCtrl_GetCurSel(tabs), 0);
    EXPECT_FALSE(shown(IDC_PROCESSES_LIST));
    EXPECT_TRUE(press(true));     // and back round to the last
    EXPECT_EQ(TabCtrl_GetCurSel(tabs), 2);
    EXPECT_TRUE(press(true));
    EXPECT_EQ(TabCtrl_GetCurSel(tabs), 1);
    SetFocus(Item(IDC_ADD_RULE));  // a focus outside the pages stays
    EXPECT_TRUE(press(true));
    EXPECT_EQ(TabCtrl_GetCurSel(tabs), 0);
    EXPECT_TRUE(shown(IDC_RECENT_ALERTS));
    EXPECT_EQ(GetFocus(), Item(IDC_ADD_RULE));

    // Tab without Ctrl still moves between the controls.
    MSG tab{Item(IDC_ADD_RULE), WM_KEYDOWN, VK_TAB, 1, 0, {}};
    EXPECT_TRUE(PreTranslateMainWindowMessage(window_, tab));
    EXPECT_EQ(TabCtrl_GetCurSel(tabs), 0);
    EXPECT_NE(GetFocus(), Item(IDC_ADD_RULE));
}

TEST_F(MainWindowTest, TabsShowOnePageAndTheVersionLinkOffersTheUpdateWhenKnown) {
    Open();
    const HWND tabs = Item(IDC_TABS);
    ASSERT_EQ(TabCtrl_GetItemCount(tabs), 3);
    EXPECT_EQ(TabCtrl_GetCurSel(tabs), 0);
    // The window is hidden in this test; a page's controls carry their own visible style.
    const auto shown = [this](int id) { return (GetWindowLongPtrW(Item(id), GWL_STYLE) & WS_VISIBLE) != 0; };
    EXPECT_TRUE(shown(IDC_RECENT_ALERTS));
    EXPECT_FALSE(shown(IDC_APPLY));
    // Selecting a tab from code does not send TCN_SELCHANGE, so the notification follows by hand;
    // without it the window would not switch the page.
    TabCtrl_SetCurSel(tabs, 1);
    NMHDR change{tabs, IDC_TABS, static_cast<UINT>(TCN_SELCHANGE)};
    SendMessageW(window_, WM_NOTIFY, IDC_TABS, reinterpret_cast<LPARAM>(&change));
    EXPECT_FALSE(shown(IDC_RECENT_ALERTS));
    for (int id : {IDC_SETTINGS_GROUP, IDC_POLL_INTERVAL, IDC_THROTTLE_LABEL, IDC_BROWSE_SOUND_FILE, IDC_APPLY})
        EXPECT_TRUE(shown(id)) << id;
    EXPECT_FALSE(shown(IDC_PROCESSES_LIST));

    wchar_t text[128] = L"";
    GetWindowTextW(Item(IDC_VERSION_LINK), text, 128);
    EXPECT_STREQ(text, L"Version 0.0.5.0 BETA. <a>Check for updates</a>");
    app_.availableVersion.Set(L"0.0.6.0");
    // Setting the version alone does not change the link; this message makes the window read it
    // and rewrite the text.
    SendMessageW(window_, WM_USER + 8, 0, 0);
    GetWindowTextW(Item(IDC_VERSION_LINK), text, 128);
    EXPECT_STREQ(text, L"Version 0.0.6.0 available. <a>Update now</a>");
}

TEST_F(MainWindowTest, TrayRequestsArePostedAndExitEndsTheProgram) {
    constexpr UINT kTerminate = WM_USER + 2, kCheck = WM_USER + 7, kRestartTimer = WM_USER + 10;
    Open();
    // Discards what opening the window may have posted, so that the list below holds just the
    // requests of the commands.
    TrayRequests();
    Command(IDM_CHECK_FOR_UPDATES);
    Command(IDM_UPDATE_WEEKLY);
    answers_ = {IDYES};
    Command(IDM_RESET_SETTINGS);
    NMHDR click{Item(IDC_VERSION_LINK), IDC_VERSION_LINK, static_cast<UINT>(NM_CLICK)};
    SendMessageW(window_, WM_NOTIFY, IDC_VERSION_LINK, reinterpret_cast<LPARAM>(&click));
    // In the order of the steps: the check from the menu, a timer restart for Weekly, one more for
    // the reset, and the check from the link.
    EXPECT_EQ(TrayRequests(), (std::vector<std::pair<UINT, WPARAM>>{
                                  {kCheck, 1}, {kRestartTimer, 0}, {kRestartTimer, 0}, {kCheck, 1}}));
    EXPECT_EQ(settings_.updateCheckIntervalHours.load(), 24u);  // the reset came after Weekly
    EXPECT_TRUE(downloads_.empty());

    // With an update known, the link starts the installer download instead of a check.
    app_.updateAvailableEvent.reset(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    SendMessageW(window_, WM_NOTIFY, IDC_VERSION_LINK, reinterpret_cast<LPARAM>(&click));
    EXPECT_EQ(downloads_, std::vector<HWND>{tray_.hwnd()});
    EXPECT_TRUE(TrayRequests().empty());
    app_.updateAvailableEvent.reset();

    Command(IDM_EXIT);
    EXPECT_FALSE(IsWindow(window_));
    EXPECT_EQ(MainWindowHandle().load(), nullptr);
    EXPECT_EQ(TrayRequests(), (std::vector<std::pair<UINT, WPARAM>>{{kTerminate, 0}}));
    EXPECT_EQ(settings_.MainDialogPlacement(), WindowPlacement{});  // Exit stores no placement

    // Run as Administrator: a declined prompt keeps the window, a started copy closes it.
    Open();
    startup_.promptAccepted = false;
    Command(IDM_RUN_AS_ADMIN);
    EXPECT_TRUE(IsWindow(window_));
    startup_.promptAccepted = true;
    Command(IDM_RUN_AS_ADMIN);
    EXPECT_FALSE(IsWindow(window_));
    EXPECT_EQ(startup_.elevatedStarts, (std::vector<std::wstring>{L"-restart", L"-restart"}));
}

TEST_F(MainWindowTest, SettingsPageLabelsTakeTheTabBodyColour) {
    Open();
    ShowWindow(window_, SW_SHOW);
    Pump(std::chrono::milliseconds(100));
    // Asks the window for the colours as a static control does before it paints: the returned
    // brush fills the control, while the background colour set in the DC lies behind the letters.
    // The colour is read before the DC is released.
    const auto colour = [this](int id, COLORREF* background) {
        const HWND control = Item(id);
        const HDC dc = GetDC(control);
        const INT_PTR brush = SendMessageW(window_, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                           reinterpret_cast<LPARAM>(control));
        *background = GetBkColor(dc);
        ReleaseDC(control, dc);
        return brush;
    };
    COLORREF background = CLR_INVALID;
    const INT_PTR brush = colour(IDC_THROTTLE_LABEL, &background);
    ASSERT_NE(brush, 0);
    LOGBRUSH fill{};
    GetObjectW(reinterpret_cast<HBRUSH>(brush), sizeof fill, &fill);
    EXPECT_EQ(fill.lbColor, background);  // text cells and the rest of the label agree
    // The same brush handle as for the label, so the check box and the label sit on the same
    // ground.
    EXPECT_EQ(colour(IDC_TRAY_NOTIFICATIONS, &background), brush);
    EXPECT_NE(colour(IDC_RULES_GROUP, &background), brush);  // not on the tab: the dialog's own colour
}

TEST_F(MainWindowTest, EditAndRemoveAreDisabledWhileNoRuleIsSelected) {
    Seed({L"a.exe", L"b.exe"});
    Open();
    const HMENU bar = GetMenu(window_);
    // Reads the two menu items and the two buttons, expects all four to agree and returns their
    // common state. The menu is told that it opens first, since its items are brought up to date
    // then; the buttons have to be right without that.
    const auto enabled = [&] {
        SendMessageW(window_, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(GetSubMenu(bar, 1)), 1);
        const bool editItem = !(GetMenuState(bar, IDM_EDIT_RULE, MF_BYCOMMAND) & MF_GRAYED);
        const bool removeItem = !(GetMenuState(bar, IDM_REMOVE_RULE, MF_BYCOMMAND) & MF_GRAYED);
        const bool editButton = IsWindowEnabled(Item(IDC_EDIT_RULE)) != FALSE;
        const bool removeButton = IsWindowEnabled(Item(IDC_REMOVE_RULE)) != FALSE;
        EXPECT_EQ(editItem, editButton);
        EXPECT_EQ(removeItem, removeButton);
        EXPECT_EQ(editButton, removeButton);
        return editButton;
    };
    EXPECT_FALSE(enabled());
    Select({1});
    EXPECT_TRUE(enabled());
    Select({0, 1});
    EXPECT_TRUE(enabled());
    Select({});
    EXPECT_FALSE(enabled());

    // Removing the selection leaves nothing selected; the focus moves from the gone button's place.
    Select({0});
    // Puts the focus on a button that its own command is about to disable. A disabled control
    // takes no keys, so the window must move the focus on, here to the list.
    SetFocus(Item(IDC_REMOVE_RULE));
    answers_ = {IDYES};
    Command(IDC_REMOVE_RULE);
    EXPECT_FALSE(enabled());
    EXPECT_EQ(GetFocus(), Item(IDC_RULES_LIST));
    // Add always works.
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_ADD_RULE)));
}

TEST_F(MainWindowTest, TheAddedEditedPresetOrImportedRulesAreSelectedAndInView) {
    std::vector<std::wstring> many;
    // Enough rules to make the list scroll, otherwise each row would be in view anyway. They fill
    // rows 0 to 59, so the added rule is row 60 and the three of the preset are rows 61 to 63.
    for (int i = 0; i < 60; ++i) many.push_back(L"p" + std::to_wstring(i) + L".exe");
    Seed(many);
    Open();
    const HWND list = Item(IDC_RULES_LIST);
    const auto selection = [list] {
        std::vector<int> rows;
        for (int row = ListView_GetNextItem(list, -1, LVNI_SELECTED); row >= 0; row = ListView_GetNextItem(list, row, LVNI_SELECTED))
            rows.push_back(row);
        return rows;
    };
    // The count per page covers just the rows that fit completely, so a row cut off at the lower
    // edge does not count as in view.
    const auto inView = [list](int row) {
        const int top = ListView_GetTopIndex(list);
        return row >= top && row < top + ListView_GetCountPerPage(list);
    };
    ASSERT_LT(ListView_GetCountPerPage(list), 60);  // the list scrolls

    editChange_ = [](ThresholdRule& r) { r.processPattern = L"added.exe"; };
    Command(IDC_ADD_RULE);
    EXPECT_EQ(selection(), std::vector<int>{60});
    EXPECT_TRUE(inView(60));
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_EDIT_RULE)));

    Select({3});
    editChange_ = [](ThresholdRule& r) { r.maxThreads = 9; };
    ListView_EnsureVisible(list, 60, FALSE);  // scrolled away from it
    Command(IDC_EDIT_RULE);
    EXPECT_EQ(selection(), std::vector<int>{3});
    EXPECT_TRUE(inView(3));

    Command(IDM_PRESET_BROWSER);
    EXPECT_EQ(selection(), (std::vector<int>{61, 62, 63}));
    EXPECT_TRUE(inView(61) && inView(63));

    // An import selects what it added, not the duplicates it skipped.
    const std::filesystem::path file = folder_ / L"import.json";
    // p5.exe is already in the list and is skipped. 64 rules and 2 new ones make 66, and the new
    // ones are rows 64 and 65.
    std::ofstream(file) << R"({"rules": [{"processPattern": "p5.exe"}, {"processPattern": "new1.exe"}, {"processPattern": "new2.exe"}]})";
    filePath_ = file.wstring();
    ListView_EnsureVisible(list, 0, FALSE);
    answers_ = {IDNO};  // should the clipboard hold rules meanwhile: on to the file
    Command(IDC_IMPORT_RULES);
    ASSERT_EQ(Patterns().size(), 66u);
    EXPECT_EQ(selection(), (std::vector<int>{64, 65}));
    EXPECT_TRUE(inView(64) && inView(65));
}

// Measures a refill of a visible list and prints it next to a row-by-row fill. The ratio is for
// reading; the test itself asserts only the row count and a refill time under 2000 ms, so a slow
// machine does not fail it lightly.
TEST_F(MainWindowTest, FillsAThousandRulesWithoutRedrawingRowByRow) {
    for (int i = 0; i < 1000; ++i) {
        ThresholdRule rule = app_.rules.NewRule();
        rule.processPattern = L"process" + std::to_wstring(i) + L".exe";
        rule.maxHandles = static_cast<std::uint32_t>(i);
        rule.maxWorkingSetBytes = std::uint64_t(i) << 20;
        app_.rules.Append(rule);
    }
    Open();
    ShowWindow(window_, SW_SHOW);
    Pump();
    const HWND list = Item(IDC_RULES_LIST);
    using Clock = std::chrono::steady_clock;
    const auto fill = [&] {
        const auto start = Clock::now();
        RefillRulesList(window_);
        // Makes the list paint at once, within the measured time; otherwise the painting would
        // wait in the queue and the result would leave it out.
        UpdateWindow(list);
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    fill();  // warm
    double best = 1e9;
    // Takes the fastest of three runs, the one least disturbed by other work on the machine.
    for (int i = 0; i < 3; ++i) best = std::min(best, fill());
    // The baseline: the rows inserted with redrawing left on, each painted as it comes (as a list
    // refilled while the window repaints would); 250 rows, scaled to 1000.
    ListView_DeleteAllItems(list);
    UpdateWindow(list);
    const auto start = Clock::now();
    for (int row = 0; row < 250; ++row) {
        std::wstring text = L"Yes";
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = row;
        item.pszText = text.data();
        ListView_InsertItem(list, &item);
        for (int column = 1; column < kRuleColumnCount; ++column) {
            text = RuleCellText((*app_.rules.Rules())[row], column);
            ListView_SetItemText(list, row, column, text.data());
        }
        // Paints after each row, which is the cost the baseline is meant to show.
        UpdateWindow(list);
    }
    // Four times 250 rows gives the figure for 1000.
    const double baseline = 4 * std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("FillRulesList, 1000 rules: %.1f ms; row by row with redraw on: %.0f ms (%.3fx)\n", best, baseline,
                best / baseline);
    // The baseline has left 250 hand-made rows in the list, so it is filled from the store again
    // before the rows are counted.
    RefillRulesList(window_);
    EXPECT_EQ(ListView_GetItemCount(list), 1000);
    EXPECT_LT(best, 2000.0);
}

}  // namespace
}  // namespace quenmarl
