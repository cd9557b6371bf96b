// The main window's Processes tab in the test process, against a process table the test publishes:
// its cells, the sort order and the selection it keeps, type-ahead, the highlight, the rule made
// from a process, the exclusion question, Copy, Open File Location, and the engine measuring every
// process only while the tab is shown.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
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
#include "settings/settings_store.h"
#include "ui/main_window.h"

namespace quenmarl {
namespace {

using namespace std::chrono_literals;

// Dispatches the thread's waiting messages until the time is up. The body runs before the clock is
// checked, so even a zero duration empties the queue once.
void Pump(std::chrono::milliseconds duration = 30ms) {
    const auto end = std::chrono::steady_clock::now() + duration;
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Gives way between rounds, so that waiting does not keep a core busy and the engine's
        // thread can run.
        Sleep(2);
    } while (std::chrono::steady_clock::now() < end);
}

// Asks the list view for the text a user would see, cut at 255 characters. The list is virtual, so
// the answer comes from the main window's own handler rather than from text stored in the control.
std::wstring CellText(HWND list, int row, int column) {
    wchar_t text[256] = L"";
    ListView_GetItemText(list, row, column, text, 256);
    return text;
}

std::vector<std::wstring> Column(HWND list, int column) {
    std::vector<std::wstring> texts;
    for (int row = 0; row < ListView_GetItemCount(list); ++row) texts.push_back(CellText(list, row, column));
    return texts;
}

std::vector<int> Selected(HWND list) {
    std::vector<int> rows;
    // A search leaves out the row it starts from, so -1 makes row 0 the first candidate. It
    // returns -1 after the last selected row, and the result is in ascending row order.
    for (int row = ListView_GetNextItem(list, -1, LVNI_SELECTED); row >= 0; row = ListView_GetNextItem(list, row, LVNI_SELECTED))
        rows.push_back(row);
    return rows;
}

constexpr std::uint8_t kAll = kGivenHandles | kGivenMemory | kGivenTimes | kGivenGui;

// Derives the other figures from the handle count, so a row can be checked by eye: 5200 handles
// give 5200 MB working set, 2600 MB private bytes, 520 GDI and 260 USER objects. The same pid and
// creation argument give the same process again; another creation argument makes a process that
// has reused the id.
ProcessSample Sample(std::uint32_t pid, std::wstring name, std::uint32_t threads, std::uint32_t handles,
                     std::uint64_t creation = 1000) {
    ProcessSample s;
    s.pid = pid;
    s.name = std::move(name);
    s.threadCount = threads;
    s.handleCount = handles;
    // Widened before the shift, because 5200 << 20 is about 5.4 billion and does not fit in 32
    // bits.
    s.workingSetBytes = std::uint64_t{handles} << 20;
    s.privateBytes = std::uint64_t{handles} << 19;
    s.gdiObjects = handles / 10;
    s.userObjects = handles / 20;
    s.creationTime = creation + pid;
    return s;
}

// Runs the real main window against an in-memory settings store, a fake process source and a
// temporary folder. The window's questions, rule editor and folder display are replaced by lambdas
// that record their arguments here and return what the test has set. A test publishes a table,
// calls Open, acts through window messages and then reads the list or the records.
class ProcessesPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test runs going on at the same time out of one another's folder;
        // what an earlier run left under the same id is removed next.
        folder_ = std::filesystem::temp_directory_path() / (L"quenmarl-processes-test-" + std::to_wstring(GetCurrentProcessId()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        // Must come before a rule is saved, since rules.json is written below this folder.
        SetRoamingAppDataFolderForTesting(folder_);
        // These become rules 1 and 2. chrome.exe matches both, Chromium.exe and svchost.exe match
        // the second alone, and System matches neither.
        for (const wchar_t* pattern : {L"chrome.exe", L"*.exe"}) {
            ThresholdRule rule = app_.rules.NewRule();
            rule.processPattern = pattern;
            app_.rules.Append(rule);
        }
        // Deliberately not in name order, so that the sorting shows. The flags cover the three
        // cases: fully measured, handles alone, and nothing measured.
        Publish({{Sample(300, L"svchost.exe", 9, 250), kAll},
                 {Sample(100, L"chrome.exe", 40, 5200), kAll},
                 {Sample(200, L"Chromium.exe", 12, 900), kGivenHandles},
                 {Sample(4, L"System", 150, 0), 0}});
    }
    void TearDown() override {
        // A test may have closed the window itself, which leaves an old handle here; IsWindow
        // keeps it from being destroyed twice. The window goes before the fixture's members, which
        // its callbacks use.
        if (window_ && IsWindow(window_)) DestroyWindow(window_);
        Pump();
        ResetRoamingAppDataFolderForTesting();
        std::filesystem::remove_all(folder_);
    }

    // Builds a new table and swaps the pointer, so a table the window still holds is never changed
    // under it. samples and given run in parallel: the flags at an index belong to the sample at
    // that index.
    void Publish(std::vector<std::pair<ProcessSample, std::uint8_t>> processes) {
        auto table = std::make_shared<ProcessTable>();
        for (auto& [sample, given] : processes) {
            table->samples.push_back(std::move(sample));
            table->given.push_back(given);
        }
        table->everyProcess = true;
        // Numbers start at 1 and rise with each call, so no two published tables share one.
        table->poll = ++polls_;
        table_ = std::move(table);
    }

    // Opens the window on the Processes tab (Ctrl+3's command); `useEngine`: the engine's own table.
    HWND Open(bool useEngine = false) {
        MainWindowServices services;
        services.ask = [this](HWND, std::wstring_view text, std::wstring_view caption, UINT style) {
            questions_.push_back({std::wstring(text), std::wstring(caption), style});
            // With no answer queued the question counts as cancelled, so a test that expects just
            // an error message need not prepare one.
            if (answers_.empty()) return IDCANCEL;
            const int answer = answers_.front();
            answers_.pop_front();
            return answer;
        };
        services.editRule = [this](HWND, ThresholdRule& rule, bool newRule) {
            // Records the rule as the window prefilled it and leaves it unchanged, so an accepted
            // rule must be stored exactly as recorded.
            edited_.push_back(rule);
            editedNew_.push_back(newRule);
            return editAccepted_;
        };
        services.showInFolder = [this](const std::wstring& path) {
            shownPaths_.push_back(path);
            return showSucceeds_;
        };
        // Reads table_ at the time of the call, so a table published after Open is picked up by
        // the next Refresh. Left unset, the window falls back to the engine's table.
        if (!useEngine) services.processTable = [this] { return table_; };
        services.startup = &startup_;
        // Held by the fixture rather than on the stack, so that the parameters live as long as the
        // window created from them.
        params_ = std::make_unique<MainWindowParams>(MainWindowParams{app_, tray_.hwnd(), services});
        window_ = CreateMainWindow(GetModuleHandleW(nullptr), *params_);
        EXPECT_NE(window_, nullptr);
        SendMessageW(window_, WM_COMMAND, MAKEWPARAM(IDM_SHOW_PROCESSES, 1), 0);
        Pump();
        return window_;
    }
    HWND List() const { return GetDlgItem(window_, IDC_PROCESSES_LIST); }
    // Sends the refresh timer's message directly. The new table is in the list when this returns,
    // without waiting for the real timer.
    void Refresh() { SendMessageW(window_, WM_TIMER, IDT_MAIN_REFRESH, 0); }
    void Command(int id) { SendMessageW(window_, WM_COMMAND, MAKEWPARAM(id, 0), 0); }
    // Sends the parent the notification the list view gives for a header click; the window under
    // test does its sorting in answer to it.
    void ClickHeader(int column) {
        NMLISTVIEW click{};
        click.hdr = {List(), IDC_PROCESSES_LIST, static_cast<UINT>(LVN_COLUMNCLICK)};
        click.iItem = -1;
        click.iSubItem = column;
        SendMessageW(window_, WM_NOTIFY, IDC_PROCESSES_LIST, reinterpret_cast<LPARAM>(&click));
    }
    void SelectOnly(int row) {
        // Index -1 addresses all rows. Setting the state of one row leaves the others as they are,
        // so the old selection and focus have to be cleared first.
        ListView_SetItemState(List(), -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
        ListView_SetItemState(List(), row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    // Finds the first exact match, with case, or -1. Row numbers change with every sort or
    // refresh, so tests look a name up just before using its row. The list view macros take -1 as
    // all rows, so the name should be one that is in the table.
    int RowOf(const std::wstring& name) const {
        const std::vector<std::wstring> names = Column(List(), kProcessName);
        const auto it = std::find(names.begin(), names.end(), name);
        return it == names.end() ? -1 : static_cast<int>(it - names.begin());
    }

    struct Question {
        std::wstring text, caption;
        UINT style;
    };

    std::filesystem::path folder_;
    MemorySettingsStore store_;
    AppSettings settings_;
    AlertHistory history_;
    test::FakeProcessSource processes_;
    // Members are constructed in the order they are declared, so the store, settings, history and
    // process source passed here have to stand above this line. They are also destroyed after it.
    Application app_{GetModuleHandleW(nullptr), store_, settings_, history_, SystemClock(), processes_};
    testing::FakeStartupSystem startup_;
    test::MessageWindow tray_;
    std::unique_ptr<MainWindowParams> params_;
    // Null until Open is called; it is not reset when the window is destroyed.
    HWND window_ = nullptr;
    std::shared_ptr<const ProcessTable> table_;
    std::uint64_t polls_ = 0;
    std::vector<Question> questions_;
    // Taken from the front, one for each question asked.
    std::deque<int> answers_;
    std::vector<ThresholdRule> edited_;
    // Runs in parallel with edited_: whether the editor was opened for a new rule.
    std::vector<bool> editedNew_;
    bool editAccepted_ = true;
    std::vector<std::wstring> shownPaths_;
    bool showSucceeds_ = true;
};

TEST_F(ProcessesPageTest, ShowsEveryProcessWithItsCellsRulesAndExclusions) {
    app_.engine.exclusions.Set({L"svchost.exe"});
    Open();
    const HWND list = List();
    ASSERT_TRUE(GetWindowLongPtrW(list, GWL_STYLE) & WS_VISIBLE);
    EXPECT_TRUE(GetWindowLongPtrW(list, GWL_STYLE) & LVS_OWNERDATA);
    const HWND header = ListView_GetHeader(list);
    std::vector<std::wstring> headers;
    for (int i = 0; i < Header_GetItemCount(header); ++i) {
        wchar_t text[64] = L"";
        HDITEMW item{};
        item.mask = HDI_TEXT;
        item.pszText = text;
        item.cchTextMax = 64;
        Header_GetItem(header, i, &item);
        headers.push_back(text);
    }
    EXPECT_EQ(headers, (std::vector<std::wstring>{L"Process", L"PID", L"Handles", L"WS (MB)", L"PB (MB)", L"CPU %",
                                                  L"Threads", L"GDI", L"USER", L"Handles/h", L"PB MB/h", L"Rules"}));
    // Sorted by name at first.
    ASSERT_EQ(ListView_GetItemCount(list), 4);
    // The order ignores case: chrome.exe and Chromium.exe first differ at e and i, svchost.exe and
    // System at v and y. Compared with case, the two capitalised names would come first.
    EXPECT_EQ(Column(list, kProcessName), (std::vector<std::wstring>{L"chrome.exe", L"Chromium.exe", L"svchost.exe", L"System"}));
    std::vector<std::wstring> row;
    for (int c = 0; c < kProcessColumnCount; ++c) row.push_back(CellText(list, 0, c));
    // CPU reads 0.0 because times were given but the sample carries no load. The two hourly
    // columns stay blank, and both rules are listed.
    EXPECT_EQ(row, (std::vector<std::wstring>{L"chrome.exe", L"100", L"5200", L"5200.0", L"2600.0", L"0.0", L"40",
                                              L"520", L"260", L"", L"", L"1, 2"}));
    row.clear();
    for (int c = 0; c < kProcessColumnCount; ++c) row.push_back(CellText(list, 1, c));
    // A value whose flag is missing shows as a dash, although the sample holds a number for it.
    // The thread count has no flag and is shown regardless.
    EXPECT_EQ(row, (std::vector<std::wstring>{L"Chromium.exe", L"200", L"900", L"-", L"-", L"-", L"12", L"-", L"-", L"",
                                              L"", L"2"}));
    row.clear();
    for (int c = 0; c < kProcessColumnCount; ++c) row.push_back(CellText(list, 2, c));
    // Exclusion outranks the flags: this sample was published as fully measured, yet its cells are
    // blank rather than dashes, and just the thread count remains.
    EXPECT_EQ(row, (std::vector<std::wstring>{L"svchost.exe", L"300", L"", L"", L"", L"", L"9", L"", L"", L"", L"",
                                              L"excluded"}));
    EXPECT_EQ(CellText(list, 3, kProcessHandles), L"-");  // never measured
    EXPECT_EQ(CellText(list, 3, kProcessRules), L"");
}

TEST_F(ProcessesPageTest, HeaderClicksSortAndReverseAndTheSelectionAndTopRowStayWithTheirProcess) {
    Open();
    const HWND list = List();
    ClickHeader(kProcessHandles);  // numbers: the largest first
    EXPECT_EQ(Column(list, kProcessName), (std::vector<std::wstring>{L"chrome.exe", L"Chromium.exe", L"svchost.exe", L"System"}));
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    Header_GetItem(ListView_GetHeader(list), kProcessHandles, &item);
    EXPECT_TRUE(item.fmt & HDF_SORTDOWN);
    ClickHeader(kProcessHandles);  // again: reversed, "-" first
    EXPECT_EQ(Column(list, kProcessName), (std::vector<std::wstring>{L"System", L"svchost.exe", L"Chromium.exe", L"chrome.exe"}));
    Header_GetItem(ListView_GetHeader(list), kProcessHandles, &item);
    EXPECT_TRUE(item.fmt & HDF_SORTUP);
    Header_GetItem(ListView_GetHeader(list), kProcessName, &item);
    // Sorting by another column must take the arrow off the name column, which had it first.
    EXPECT_FALSE(item.fmt & (HDF_SORTUP | HDF_SORTDOWN));

    SelectOnly(RowOf(L"Chromium.exe"));
    // The next poll: Chromium grew past svchost, a new process came, and chrome.exe's id now
    // belongs to another process, which is not the one that was selected.
    ListView_SetItemState(list, RowOf(L"chrome.exe"), LVIS_SELECTED, LVIS_SELECTED);
    Publish({{Sample(300, L"svchost.exe", 9, 250), kAll},
             {Sample(100, L"chrome.exe", 40, 5300, 7777), kAll},
             {Sample(200, L"Chromium.exe", 12, 200), kGivenHandles},
             {Sample(500, L"aaa.exe", 1, 100), kAll},
             {Sample(4, L"System", 150, 0), 0}});
    Refresh();
    EXPECT_EQ(Column(list, kProcessName),
              (std::vector<std::wstring>{L"System", L"aaa.exe", L"Chromium.exe", L"svchost.exe", L"chrome.exe"}));
    // A process is known by its id and creation time together. Chromium.exe keeps both and is
    // found again at row 2. The new chrome.exe has id 100 as before but creation time 7877 instead
    // of 1100, so it does not inherit the selection.
    EXPECT_EQ(Selected(list), (std::vector<int>{2}));
    EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_FOCUSED), 2);

    // The top row stays on top when the rows above it grow in number.
    std::vector<std::pair<ProcessSample, std::uint8_t>> many;
    // Four-digit numbers make text order and number order agree, so w1000.exe to w1199.exe fill
    // rows 0 to 199.
    for (std::uint32_t pid = 1000; pid < 1200; ++pid) many.push_back({Sample(pid, L"w" + std::to_wstring(pid) + L".exe", 1, 10), kAll});
    Publish(many);
    Refresh();
    ClickHeader(kProcessName);  // ascending by name
    // Scrolls well down the list, so that there are rows above the top one and a lost scroll
    // position would be noticed.
    ASSERT_TRUE(ListView_EnsureVisible(list, 150, FALSE));
    const int top = ListView_GetTopIndex(list);
    ASSERT_GT(top, 0);
    const std::wstring topName = CellText(list, top, kProcessName);
    // These twenty names sort before the w names, so the process at the top moves down by 20 rows.
    // The view has to scroll by as many to keep it there.
    for (std::uint32_t pid = 1; pid < 21; ++pid) many.push_back({Sample(pid, L"a" + std::to_wstring(pid) + L".exe", 1, 10), kAll});
    Publish(many);
    Refresh();
    EXPECT_EQ(CellText(list, ListView_GetTopIndex(list), kProcessName), topName);
    // Another order starts at the top again, with the selected process still selected.
    SelectOnly(RowOf(topName));
    ClickHeader(kProcessName);  // descending
    EXPECT_EQ(CellText(list, 0, kProcessName), L"w1199.exe");
    ASSERT_EQ(Selected(list).size(), 1u);
    EXPECT_EQ(CellText(list, Selected(list)[0], kProcessName), topName);
    const int focused = ListView_GetNextItem(list, -1, LVNI_FOCUSED);
    EXPECT_EQ(CellText(list, focused, kProcessName), topName);
    const int top2 = ListView_GetTopIndex(list);
    // The focused row must lie within the page now shown: the view starts at the top, but moves as
    // far as needed to keep that row in sight.
    EXPECT_GE(focused, top2);
    EXPECT_LT(focused, top2 + ListView_GetCountPerPage(list));
    SelectOnly(-1);
    // With the focus taken from all rows there is none to bring into view, so the next order is
    // expected to start at row 0.
    ListView_SetItemState(list, -1, 0, LVIS_FOCUSED);
    ClickHeader(kProcessName);
    EXPECT_EQ(ListView_GetTopIndex(list), 0);
}

TEST_F(ProcessesPageTest, TypingSelectsTheFirstProcessStartingWithTheTypedText) {
    Publish({{Sample(300, L"svchost.exe", 9, 250), kAll},
             {Sample(100, L"csrss.exe", 40, 5200), kAll},
             {Sample(200, L"Chromium.exe", 12, 900), kAll},
             {Sample(250, L"chrome.exe", 12, 900), kAll}});
    Open();
    const HWND list = List();
    SetFocus(list);
    SelectOnly(RowOf(L"svchost.exe"));
    // Three separate characters, as from a keyboard. The list view joins characters that arrive
    // quickly into one search text, so chr is looked for as a whole and csrss.exe drops out. The
    // match lies above the selected svchost.exe, so the search also has to wrap round.
    for (const wchar_t c : std::wstring(L"chr")) SendMessageW(list, WM_CHAR, c, 1);
    const std::vector<int> selected = Selected(list);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(CellText(list, selected[0], kProcessName), L"chrome.exe");  // chrome.exe sorts before Chromium.exe
}

TEST_F(ProcessesPageTest, ProcessesInViolationAreHighlightedAndExcludedOnesGreyed) {
    app_.engine.exclusions.Set({L"svchost.exe"});
    ActiveAlert alert;
    // The id of Chromium.exe in the table from SetUp; the highlight is found by process id.
    alert.pid = 200;
    alert.ruleId = 2;
    ActiveAlertList active{alert};
    app_.activeAlerts.Replace(active);
    Open();
    // Plays the list view's request to paint one row and returns the reply with both colours. They
    // start as CLR_DEFAULT, so a colour the handler leaves alone can be told from one it sets.
    const auto draw = [this](const std::wstring& name) {
        NMLVCUSTOMDRAW custom{};
        custom.nmcd.hdr = {List(), IDC_PROCESSES_LIST, static_cast<UINT>(NM_CUSTOMDRAW)};
        custom.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
        custom.nmcd.dwItemSpec = static_cast<DWORD_PTR>(RowOf(name));
        custom.clrText = custom.clrTextBk = CLR_DEFAULT;
        const LRESULT result = SendMessageW(window_, WM_NOTIFY, IDC_PROCESSES_LIST, reinterpret_cast<LPARAM>(&custom));
        return std::make_tuple(result, custom.clrText, custom.clrTextBk);
    };
    // COLORREF holds blue, green, red from the high byte down: 0x00008B is red 139, a dark red
    // text, and 0xE2E2FF is red 255 with green and blue 226, a pale red background.
    EXPECT_EQ(draw(L"Chromium.exe"), std::make_tuple(LRESULT{CDRF_NEWFONT}, COLORREF{0x00008B}, COLORREF{0xE2E2FF}));
    EXPECT_EQ(draw(L"chrome.exe"), std::make_tuple(LRESULT{CDRF_DODEFAULT}, COLORREF{CLR_DEFAULT}, COLORREF{CLR_DEFAULT}));
    EXPECT_EQ(draw(L"svchost.exe"), std::make_tuple(LRESULT{CDRF_NEWFONT}, GetSysColor(COLOR_GRAYTEXT), COLORREF{CLR_DEFAULT}));
}

TEST_F(ProcessesPageTest, EnterOpensTheEditorPrefilledAsForAddAndOkAddsTheRule) {
    Open();
    const HWND list = List();
    SelectOnly(RowOf(L"chrome.exe"));
    SetFocus(list);
    // Read before the editor opens, because adding the rule uses this id up.
    const std::uint32_t id = app_.rules.NextRuleId();
    MSG enter{list, WM_KEYDOWN, VK_RETURN, 1, 0, {}};
    // Called as the message loop would call it before dispatching; true means the key was used and
    // must not be dispatched as well.
    EXPECT_TRUE(PreTranslateMainWindowMessage(window_, enter));
    ASSERT_EQ(edited_.size(), 1u);
    EXPECT_TRUE(editedNew_[0]);
    ThresholdRule expected = test::MakeRule(id, L"chrome.exe");
    expected.maxHandles = 7800;                               // 5200 x 1.5
    expected.maxWorkingSetBytes = std::uint64_t{7800} << 20;  // MB
    expected.maxPrivateBytes = std::uint64_t{3900} << 20;
    expected.maxThreads = 60;
    // All limits follow the same factor: 520 GDI objects give 780, 260 USER objects give 390 and
    // 40 threads give 60.
    expected.maxGDIObjects = 780;
    expected.maxUSERObjects = 390;
    EXPECT_EQ(edited_[0], expected);  // CPU, leak fields and cooldown as a new rule has them
    const std::shared_ptr<const RuleList> rules = app_.rules.Rules();
    ASSERT_EQ(rules->size(), 3u);
    EXPECT_EQ(rules->back(), expected);
    EXPECT_TRUE(std::filesystem::exists(folder_ / L"Quenmarl" / L"rules.json"));
    EXPECT_EQ(CellText(list, RowOf(L"chrome.exe"), kProcessRules), L"1, 2, 3");  // at once

    // A process measured in part gives what it has; Cancel adds nothing.
    editAccepted_ = false;
    SelectOnly(RowOf(L"Chromium.exe"));
    Command(IDM_NEW_RULE_FOR_PROCESS);
    ASSERT_EQ(edited_.size(), 2u);
    // 900 x 1.5 is 1350, which is rounded up to 1400. The thread limit of 18 needs no rounding.
    EXPECT_EQ(edited_[1].maxHandles, 1400u);
    EXPECT_EQ(edited_[1].maxThreads, 18u);
    // The sample holds 900 MB and 90 GDI objects, but their flags are missing, so these limits
    // stay 0 instead of being built on unmeasured values.
    EXPECT_EQ(edited_[1].maxWorkingSetBytes, 0u);
    EXPECT_EQ(edited_[1].maxGDIObjects, 0u);
    EXPECT_EQ(app_.rules.Rules()->size(), 3u);
}

TEST_F(ProcessesPageTest, ExcludeAsksFirstAndOnYesAddsTheNameAndSavesIt) {
    Open();
    SelectOnly(RowOf(L"chrome.exe"));
    answers_ = {IDNO};
    Command(IDM_EXCLUDE_PROCESS);
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].text, L"Exclude chrome.exe from monitoring?\n\nIts processes will no longer be opened or measured. "
                                  L"Only their thread counts are judged.");
    EXPECT_EQ(questions_[0].caption, L"Exclude Process");
    EXPECT_EQ(questions_[0].style, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    // No must leave both the list in use and the stored settings untouched.
    EXPECT_TRUE(app_.engine.exclusions.Get()->empty());
    EXPECT_FALSE(store_.Has(L"Exclusions"));

    answers_ = {IDYES};
    Command(IDM_EXCLUDE_PROCESS);
    EXPECT_EQ(*app_.engine.exclusions.Get(), (ExclusionList{L"chrome.exe"}));
    const auto key = store_.OpenKey(KeyAccess::Read);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->ReadMultiString(L"Exclusions"), (std::vector<std::wstring>{L"chrome.exe"}));
    // Read without a Refresh: the cell has to change as soon as the question is answered.
    EXPECT_EQ(CellText(List(), RowOf(L"chrome.exe"), kProcessRules), L"excluded");
    // Already excluded: the command is greyed and asks nothing.
    HMENU rulesMenu = GetSubMenu(GetMenu(window_), 1);
    // The window greys its commands when a menu is about to open, so the message has to be sent
    // before the menu state is read.
    SendMessageW(window_, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(rulesMenu), 1);
    EXPECT_TRUE(GetMenuState(rulesMenu, IDM_EXCLUDE_PROCESS, MF_BYCOMMAND) & MF_GRAYED);
    // Sent straight to the window, past the greyed menu item, so the command handler has to make
    // the check itself. The count stays at the two questions already asked.
    Command(IDM_EXCLUDE_PROCESS);
    EXPECT_EQ(questions_.size(), 2u);
}

TEST_F(ProcessesPageTest, TheRulesMenuCarriesTheCommandsOnlyWhileTheTabIsShown) {
    Open();
    const HMENU rulesMenu = GetSubMenu(GetMenu(window_), 1);
    // GetMenuState returns -1 for an item that is not in the menu, which tells a missing command
    // from a greyed one.
    EXPECT_NE(GetMenuState(rulesMenu, IDM_OPEN_FILE_LOCATION, MF_BYCOMMAND), static_cast<UINT>(-1));
    SendMessageW(window_, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(rulesMenu), 1);
    EXPECT_TRUE(GetMenuState(rulesMenu, IDM_COPY_PROCESSES, MF_BYCOMMAND) & MF_GRAYED);  // nothing selected
    SelectOnly(RowOf(L"System"));
    SendMessageW(window_, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(rulesMenu), 1);
    EXPECT_FALSE(GetMenuState(rulesMenu, IDM_COPY_PROCESSES, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_TRUE(GetMenuState(rulesMenu, IDM_OPEN_FILE_LOCATION, MF_BYCOMMAND) & MF_GRAYED);  // no file
    const int withCommands = GetMenuItemCount(rulesMenu);
    SendMessageW(window_, WM_COMMAND, MAKEWPARAM(IDM_SHOW_SETTINGS, 1), 0);
    // Five entries leave the menu: the four commands checked below and one more.
    EXPECT_EQ(GetMenuItemCount(rulesMenu), withCommands - 5);
    for (const int id : {IDM_NEW_RULE_FOR_PROCESS, IDM_EXCLUDE_PROCESS, IDM_OPEN_FILE_LOCATION, IDM_COPY_PROCESSES})
        EXPECT_EQ(GetMenuState(rulesMenu, id, MF_BYCOMMAND), static_cast<UINT>(-1)) << id;
    SendMessageW(window_, WM_COMMAND, MAKEWPARAM(IDM_SHOW_PROCESSES, 1), 0);
    // Coming back must restore the same number, so the entries are neither lost nor added twice.
    EXPECT_EQ(GetMenuItemCount(rulesMenu), withCommands);
}

TEST_F(ProcessesPageTest, CopyPutsTheSelectedRowsWithAHeaderLineOnTheClipboard) {
    Open();
    SelectOnly(RowOf(L"System"));
    ListView_SetItemState(List(), RowOf(L"chrome.exe"), LVIS_SELECTED, LVIS_SELECTED);
    Command(IDM_COPY_PROCESSES);
    ASSERT_TRUE(OpenClipboard(window_));
    const HANDLE data = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(data, nullptr);
    // The memory belongs to the clipboard, so the text is copied while it is locked and the handle
    // is not freed here.
    const std::wstring text(static_cast<const wchar_t*>(GlobalLock(data)));
    GlobalUnlock(data);
    CloseClipboard();
    // Rows come in list order, although System was selected first. Cells are separated by tabs and
    // lines end in CR LF; a dash is copied as shown, and a blank cell leaves two tabs side by
    // side.
    EXPECT_EQ(text,
              L"Process\tPID\tHandles\tWS (MB)\tPB (MB)\tCPU %\tThreads\tGDI\tUSER\tHandles/h\tPB MB/h\tRules\r\n"
              L"chrome.exe\t100\t5200\t5200.0\t2600.0\t0.0\t40\t520\t260\t\t\t1, 2\r\n"
              L"System\t4\t-\t-\t-\t-\t150\t-\t-\t\t\t\r\n");
}

TEST_F(ProcessesPageTest, OpenFileLocationShowsTheImageOfThatVeryProcessOrSaysWhyNot) {
    // This test's own process, with its true creation time, and then as if its id had been reused.
    FILETIME created{}, exited{}, kernel{}, user{};
    ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user));
    // Joins the two 32-bit halves of the FILETIME. The high half is widened first, as a shift by
    // 32 would not be valid on a 32-bit value.
    const std::uint64_t creation = (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
    const std::uint32_t pid = GetCurrentProcessId();
    ProcessSample self = Sample(pid, L"win_tests.exe", 3, 10);
    self.creationTime = creation;
    ProcessSample reused = Sample(pid, L"other.exe", 3, 10);
    // The smallest possible difference, one 100-nanosecond unit, already makes it another process
    // with the same id.
    reused.creationTime = creation + 1;
    Publish({{self, kAll}, {reused, kAll}});
    Open();
    wchar_t own[MAX_PATH] = L"";
    DWORD size = MAX_PATH;
    ASSERT_TRUE(QueryFullProcessImageNameW(GetCurrentProcess(), 0, own, &size));

    SelectOnly(RowOf(L"win_tests.exe"));
    Command(IDM_OPEN_FILE_LOCATION);
    EXPECT_EQ(shownPaths_, (std::vector<std::wstring>{own}));
    EXPECT_TRUE(questions_.empty());

    showSucceeds_ = false;  // the shell refused: said so, not passed over
    Command(IDM_OPEN_FILE_LOCATION);
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].text, L"Could not show " + std::wstring(own) + L" in its folder.");
    EXPECT_EQ(questions_[0].style, static_cast<UINT>(MB_ICONERROR));

    SelectOnly(RowOf(L"other.exe"));
    Command(IDM_OPEN_FILE_LOCATION);
    // Still the two calls made for win_tests.exe. With the creation time not matching, the window
    // must not show the file of whichever process now has the id.
    EXPECT_EQ(shownPaths_.size(), 2u);
    ASSERT_EQ(questions_.size(), 2u);
    EXPECT_EQ(questions_[1].text, L"The file of other.exe (PID " + std::to_wstring(pid) +
                                      L") cannot be found. The process may have ended, or it does not let itself be queried.");
}

// Ctrl+1 to Ctrl+3 choose the tabs wherever the focus is; Ctrl+C in the list copies its rows.
TEST_F(ProcessesPageTest, CtrlDigitsChooseTheTabsAndCtrlCCopies) {
    Open();
    const HWND tabs = GetDlgItem(window_, IDC_TABS);
    // Changes this thread's own key state, where 0x80 marks a key as held down, and not the real
    // keyboard. Ctrl is released again afterwards so that later messages and tests do not see it
    // held.
    const auto withCtrl = [](auto&& action) {
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        keys[VK_CONTROL] = 0x80;
        SetKeyboardState(keys);
        action();
        keys[VK_CONTROL] = 0;
        SetKeyboardState(keys);
    };
    const auto press = [this, &withCtrl](WPARAM key) {
        bool used = false;
        withCtrl([&] {
            // Key messages go to the focused control; the window itself stands in when nothing has
            // the focus.
            MSG message{GetFocus() ? GetFocus() : window_, WM_KEYDOWN, key, 1, 0, {}};
            used = PreTranslateMainWindowMessage(window_, message);
        });
        return used;
    };
    // Reads the control's own style bit. IsWindowVisible would also depend on its parents being
    // visible.
    const auto shown = [this](int id) { return (GetWindowLongPtrW(GetDlgItem(window_, id), GWL_STYLE) & WS_VISIBLE) != 0; };
    SetFocus(GetDlgItem(window_, IDC_RULES_LIST));
    EXPECT_TRUE(press('1'));
    EXPECT_EQ(TabCtrl_GetCurSel(tabs), 0);
    EXPECT_TRUE(shown(IDC_RECENT_ALERTS));
    EXPECT_FALSE(shown(IDC_PROCESSES_LIST));
    EXPECT_TRUE(press('2'));
    EXPECT_EQ(TabCtrl_GetCurSel(tabs), 1);
    EXPECT_TRUE(shown(IDC_APPLY));
    EXPECT_TRUE(press('3'));
    EXPECT_EQ(TabCtrl_GetCurSel(tabs), 2);
    EXPECT_TRUE(shown(IDC_PROCESSES_LIST));
    EXPECT_FALSE(shown(IDC_APPLY));

    SelectOnly(RowOf(L"System"));
    ASSERT_TRUE(OpenClipboard(window_));
    // Clears what an earlier copy may have left, so that the text found at the end must come from
    // this key press.
    EmptyClipboard();
    CloseClipboard();
    // The list reports the key without saying whether Ctrl is down, so the state must be set while
    // the notification is handled. SendMessage returns after the handling, which keeps it inside
    // the lambda.
    withCtrl([this] {
        NMLVKEYDOWN key{};
        key.hdr = {List(), IDC_PROCESSES_LIST, static_cast<UINT>(LVN_KEYDOWN)};
        key.wVKey = 'C';
        SendMessageW(window_, WM_NOTIFY, IDC_PROCESSES_LIST, reinterpret_cast<LPARAM>(&key));
    });
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
}

// The engine's own table: every process is measured while the tab is shown, only the covered ones
// when it is hidden or the window has closed.
TEST_F(ProcessesPageTest, TheEngineMeasuresEveryProcessOnlyWhileTheTabIsShown) {
    test::FakeProcess covered;
    covered.pid = 100;
    covered.name = L"chrome.exe";
    covered.handles = 50;
    test::FakeProcess other = covered;
    other.pid = 200;
    other.name = L"notepad.txt";  // no rule covers it
    processes_.SetProcesses({covered, other});
    app_.engine.SetRules(&app_.rules.Published());
    // A very short interval, so the tables the test waits for come within milliseconds.
    app_.engine.pollIntervalMs = 5;
    app_.engine.Start();
    const auto waitForTable = [this](bool every) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        std::uint64_t seen = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto table = app_.engine.LatestProcessTable();
            // Two tables of the kind in a row: the scope changed before the earlier one began.
            if (table && table->everyProcess == every && table->poll > seen) {
                if (seen != 0) return table;
                seen = table->poll;
            }
            // Waits by pumping rather than sleeping, so the window goes on handling its messages
            // while the engine polls on its own.
            Pump(2ms);
        }
        // Null after ten seconds without success, which the callers' ASSERT_TRUE turns into a
        // failure. The type is spelled out because all returns of the lambda must have the same
        // one.
        return std::shared_ptr<const ProcessTable>{};
    };
    Open(true);
    ASSERT_TRUE(waitForTable(true));
    Refresh();
    // No rule covers this process, so its 50 handles can be shown only if the wider measuring has
    // taken effect.
    EXPECT_EQ(CellText(List(), RowOf(L"notepad.txt"), kProcessHandles), L"50");
    SendMessageW(window_, WM_COMMAND, MAKEWPARAM(IDM_SHOW_RECENT_ALERTS, 1), 0);
    const auto hidden = waitForTable(false);
    ASSERT_TRUE(hidden);
    // The process is still listed in the table, but it was not measured, so its handle count stays
    // 0.
    EXPECT_EQ(hidden->samples[1].handleCount, 0u);
    SendMessageW(window_, WM_COMMAND, MAKEWPARAM(IDM_SHOW_PROCESSES, 1), 0);
    ASSERT_TRUE(waitForTable(true));
    // Closing must end the wide measuring just as leaving the tab does, since no tab change
    // follows to switch it off.
    DestroyWindow(window_);  // closed while the tab was shown
    ASSERT_TRUE(waitForTable(false));
    app_.engine.Stop();
}

}  // namespace
}  // namespace quenmarl
