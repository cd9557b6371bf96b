// The alert log window and the exclusions dialog driven in-process: rows from the history, the CSV
// export and its failure, clearing, the layout when resized, copying rows, and the exclusion list
// edited, saved or left alone.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include "alerts/alert_export.h"
#include "app/application.h"
#include "common/clock.h"
#include "common/format.h"
#include "common/text_file.h"
#include "engine/process_source_win.h"
#include "memory_settings_store.h"
#include "own_process_win.h"
#include "recording_sink.h"
#include "resource.h"
#include "ui/alert_log_window.h"
#include "ui/common_controls.h"
#include "ui/exclusions_dialog.h"

namespace quenmarl {
namespace {

namespace fs = std::filesystem;

void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

AlertRecord Record(int n, std::wstring process = L"") {
    AlertRecord r;
    r.time.year = 2026;
    r.time.month = 12;
    r.time.day = 18;
    r.time.hour = static_cast<std::uint16_t>(n / 3600 % 24);
    r.time.minute = static_cast<std::uint16_t>(n / 60 % 60);
    r.time.second = static_cast<std::uint16_t>(n % 60);
    r.pid = static_cast<std::uint32_t>(1000 + n);
    r.processName = process.empty() ? L"proc" + std::to_wstring(n) + L".exe" : std::move(process);
    r.violation = L"Threads: " + std::to_wstring(n) + L" > 3";
    return r;
}

std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::wstring CellText(HWND list, int row, int column) {
    wchar_t text[512] = L"";
    ListView_GetItemText(list, row, column, text, 512);
    return text;
}

RECT ChildRect(HWND dialog, int id) {
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, id), &r);
    MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

std::string RectText(const RECT& r) {
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " + std::to_string(r.bottom);
}

SIZE OuterSize(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return {r.right - r.left, r.bottom - r.top};
}

// Waits on another thread for a dialog box of this process with the caption, then runs `answer`
// on it there; gives up after 10 s.
template <typename Answer>
std::thread AnswerBox(const wchar_t* caption, Answer answer) {
    return std::thread([caption, answer] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            const HWND box = FindWindowW(L"#32770", caption);
            DWORD pid = 0;
            if (box && GetWindowThreadProcessId(box, &pid) && pid == GetCurrentProcessId() && IsWindowVisible(box)) {
                answer(box);
                return;
            }
            Sleep(20);
        }
    });
}

class AlertLogWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One folder per test process: CTest runs tests in parallel.
        folder_ = fs::temp_directory_path() / (L"quenmarl-alert-log-window-" + std::to_wstring(GetCurrentProcessId()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        settings_.SetLogFilePath((folder_ / L"alerts.log").wstring());
        exportPath_ = folder_ / L"export.csv";
        SetAlertExportPathForTesting(exportPath_.wstring());
    }
    void TearDown() override {
        for (HWND w : windows_) DestroyWindow(w);
        SetAlertExportPathForTesting(std::nullopt);
        SetWriteFailureForTesting(std::nullopt);
        fs::remove_all(folder_);
    }

    // A window of dialog 132 on this thread, as its own thread would run it.
    HWND Open() {
        EnsureCommonControls();  // as the window's thread does
        const HWND w = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ALERT_LOG), nullptr,
                                          AlertLogDialogProc, reinterpret_cast<LPARAM>(&app_));
        EXPECT_NE(w, nullptr);
        windows_.push_back(w);
        Pump();
        return w;
    }
    static HWND List(HWND w) { return GetDlgItem(w, IDC_ALERT_LOG_LIST); }
    static void Command(HWND w, int id) { SendMessageW(w, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

    fs::path folder_, exportPath_;
    MemorySettingsStore store_;
    AppSettings settings_;
    AlertHistory history_;
    Application app_{GetModuleHandleW(nullptr), store_, settings_, history_, SystemClock(), WindowsProcessSource()};
    std::vector<HWND> windows_;
};

constexpr char kBom[] = "\xEF\xBB\xBF";

TEST_F(AlertLogWindowTest, AThousandRecordsGiveAThousandRowsOldestOnTop) {
    for (int n = 0; n < 1001; ++n) history_.Append(Record(n));  // the first one drops out

    const HWND w = Open();
    const HWND list = List(w);
    ASSERT_EQ(ListView_GetItemCount(list), 1000);
    EXPECT_TRUE(GetWindowLongPtrW(list, GWL_STYLE) & LVS_OWNERDATA);
    const std::wstring firstRow[] = {L"2026-12-18 00:00:01", L"1001", L"proc1.exe", L"Threads: 1 > 3"};
    for (int c = 0; c < 4; ++c) EXPECT_EQ(CellText(list, 0, c), firstRow[c]);
    EXPECT_EQ(CellText(list, 999, 0), L"2026-12-18 00:16:40");
    EXPECT_EQ(CellText(list, 999, 2), L"proc1000.exe");

    // It opens at its end: the newest row is in view, the oldest still on top.
    const int top = ListView_GetTopIndex(list);
    EXPECT_GT(top, 0);
    EXPECT_LE(top, 999);
    EXPECT_GT(top + ListView_GetCountPerPage(list), 999);

    // The columns: texts, widths (the last one fills the list), left-aligned; full-row selection.
    RECT inner{};
    GetClientRect(list, &inner);
    const std::pair<const wchar_t*, int> columns[] = {
        {L"Time", 130}, {L"PID", 60}, {L"Process", 120}, {L"Violation", std::max(350, static_cast<int>(inner.right) - 310)}};
    EXPECT_GT(columns[3].second, 350);  // the window opens wider than its columns
    for (int c = 0; c < 4; ++c) {
        wchar_t text[64] = L"";
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        column.pszText = text;
        column.cchTextMax = 64;
        ASSERT_TRUE(ListView_GetColumn(list, c, &column));
        EXPECT_STREQ(text, columns[c].first);
        EXPECT_EQ(column.cx, columns[c].second);
        EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT);
    }
    EXPECT_TRUE(ListView_GetExtendedListViewStyle(list) & LVS_EX_FULLROWSELECT);
    // The virtual list takes the template's place in the tab order: it is the first control.
    EXPECT_EQ(GetWindow(w, GW_CHILD), list);

}

// The window with 1000 records, opened and painted, against the same template filled the plain way
// (one inserted row and three set cells per record, redraw off), and against the window with no
// record, which is the cost of making the window itself: the fastest of nine openings each (the
// machine is shared, so slower ones measure the neighbours).
TEST_F(AlertLogWindowTest, OpeningWithAThousandRecordsVirtualListAgainstThePlainInsertLoop) {
    double loopMs = 1e9;  // the insert loop alone, without painting
    const auto plainProc = [](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR { return message == WM_INITDIALOG; };
    const auto openPlain = [&] {
        EnsureCommonControls();
        const HWND w = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ALERT_LOG), nullptr, plainProc, 0);
        windows_.push_back(w);
        const HWND list = List(w);
        for (int c = 0; c < kAlertColumnCount; ++c) {
            wchar_t title[] = L"Column";
            LVCOLUMNW column{};
            column.mask = LVCF_TEXT | LVCF_WIDTH;
            column.cx = 100;
            column.pszText = title;
            ListView_InsertColumn(list, c, &column);
        }
        const auto loopStart = std::chrono::steady_clock::now();
        SendMessageW(list, WM_SETREDRAW, FALSE, 0);
        const std::vector<AlertRecord> records = history_.Snapshot();
        for (int row = 0; row < static_cast<int>(records.size()); ++row) {
            const AlertRecord& r = records[static_cast<std::size_t>(row)];
            std::wstring time = AlertCellText(r, kAlertColumnTime);
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = row;
            item.pszText = time.data();
            ListView_InsertItem(list, &item);
            for (int c = 1; c < kAlertColumnCount; ++c) {
                std::wstring cell = AlertCellText(r, c);
                ListView_SetItemText(list, row, c, cell.data());
            }
        }
        SendMessageW(list, WM_SETREDRAW, TRUE, 0);
        loopMs = std::min(loopMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - loopStart).count());
        return w;
    };
    const auto fastest = [&](auto open, int rows) {
        std::vector<double> times;
        for (int i = 0; i < 9; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const HWND w = open();
            ShowWindow(w, SW_SHOWNA);
            UpdateWindow(w);
            RedrawWindow(List(w), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
            times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            EXPECT_EQ(ListView_GetItemCount(List(w)), rows);
            DestroyWindow(w);
            windows_.pop_back();
        }
        return *std::min_element(times.begin(), times.end());
    };
    const double emptyMs = fastest([&] { return Open(); }, 0);
    for (int n = 0; n < 1000; ++n) history_.Append(Record(n));
    const double virtualMs = fastest([&] { return Open(); }, 1000);
    const double plainMs = fastest(openPlain, 1000);
    std::cout << "opening the window with 1000 records: virtual list " << virtualMs << " ms, plain insert loop " << plainMs
              << " ms; the window without records " << emptyMs << " ms; the rows alone: virtual "
              << virtualMs - emptyMs << " ms, plain " << plainMs - emptyMs << " ms; the insert loop without painting "
              << loopMs << " ms\n";
}

TEST_F(AlertLogWindowTest, AnEmptyHistoryShowsNoRowsAndExportsTheHeaderAlone) {
    const HWND w = Open();
    EXPECT_EQ(ListView_GetItemCount(List(w)), 0);
    Command(w, IDC_EXPORT_CSV);
    EXPECT_EQ(FileBytes(exportPath_), std::string(kBom) + "Time,PID,Process,Violation\r\n");
}

TEST_F(AlertLogWindowTest, ExportWritesTheLiveHistoryWithQuotedFieldsOverAnOldFile) {
    history_.Append(Record(1, L"a, b.exe"));
    const HWND w = Open();
    history_.Append(Record(2, L"say \"x\".exe"));  // arrives while the window is open
    std::ofstream(exportPath_, std::ios::binary) << "an older, longer export that must go entirely\r\n\r\n\r\n";
    Command(w, IDC_EXPORT_CSV);
    EXPECT_EQ(FileBytes(exportPath_), std::string(kBom) +
                                          "Time,PID,Process,Violation\r\n"
                                          "\"2026-12-18 00:00:01\",1001,\"a, b.exe\",\"Threads: 1 > 3\"\r\n"
                                          "\"2026-12-18 00:00:02\",1002,\"say \"x\".exe\",\"Threads: 2 > 3\"\r\n");
    EXPECT_EQ(ListView_GetItemCount(List(w)), 1);  // the window keeps its snapshot
    EXPECT_FALSE(fs::exists(exportPath_.wstring() + L".tmp"));
    for (const auto& entry : fs::directory_iterator(folder_)) EXPECT_EQ(entry.path().filename(), L"export.csv");
}

TEST_F(AlertLogWindowTest, AFailedWriteIsReportedAndLeavesTheOldFileByteForByte) {
    history_.Append(Record(1));
    const HWND w = Open();
    const std::string old = std::string(kBom) + "Time,PID,Process,Violation\r\n\"old\",1,\"x\",\"y\"\r\n";
    std::ofstream(exportPath_, std::ios::binary) << old;
    SetWriteFailureForTesting(10);  // the write stops after 10 bytes

    std::wstring shown;
    std::thread answer = AnswerBox(L"Quenmarl", [&shown](HWND box) {
        wchar_t text[256] = L"";
        GetDlgItemTextW(box, 0xFFFF, text, 256);
        shown = text;
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    Command(w, IDC_EXPORT_CSV);  // returns when the box is closed
    answer.join();
    EXPECT_EQ(shown, L"Failed to export alerts.");
    EXPECT_EQ(FileBytes(exportPath_), old);
}

TEST_F(AlertLogWindowTest, ClearLogAsksThenEmptiesListHistoryAndFileWhileAnotherWindowKeepsItsRows) {
    for (int n = 0; n < 3; ++n) history_.Append(Record(n));
    ASSERT_TRUE(WriteTextFileAtomic(settings_.LogFilePath(), L"2026-12-18 00:00:00\t1000\tproc0.exe\tThreads: 0 > 3\n"));
    const HWND first = Open();
    const HWND second = Open();
    history_.TakeNewestIfChanged(10);  // the flag is clear before the command

    // Asked first, with No the default: No keeps everything.
    std::wstring asked;
    UINT defaultButton = 0;
    std::thread answer = AnswerBox(L"Confirm Clear", [&](HWND box) {
        wchar_t text[256] = L"";
        GetDlgItemTextW(box, 0xFFFF, text, 256);
        asked = text;
        defaultButton = LOWORD(SendMessageW(box, DM_GETDEFID, 0, 0));
        PostMessageW(box, WM_COMMAND, IDNO, 0);
    });
    Command(first, IDC_CLEAR_LOG);  // returns when the box is closed
    answer.join();
    EXPECT_EQ(asked, L"Clear all 3 alerts? This also empties the alert log file.");
    EXPECT_EQ(defaultButton, static_cast<UINT>(IDNO));
    EXPECT_EQ(ListView_GetItemCount(List(first)), 3);
    EXPECT_EQ(history_.Size(), 3u);
    EXPECT_TRUE(fs::exists(settings_.LogFilePath()));

    answer = AnswerBox(L"Confirm Clear", [](HWND box) { PostMessageW(box, WM_COMMAND, IDYES, 0); });
    Command(first, IDC_CLEAR_LOG);
    answer.join();
    EXPECT_EQ(ListView_GetItemCount(List(first)), 0);
    EXPECT_EQ(history_.Size(), 0u);
    EXPECT_TRUE(history_.TakeNewestIfChanged(10).has_value());  // the main window's list refreshes
    EXPECT_FALSE(fs::exists(settings_.LogFilePath()));
    EXPECT_EQ(ListView_GetItemCount(List(second)), 3);
    EXPECT_EQ(CellText(List(second), 2, 2), L"proc2.exe");

    // With no log file set, the history and the rows still go.
    history_.Append(Record(5));
    settings_.SetLogFilePath(L"");
    answer = AnswerBox(L"Confirm Clear", [](HWND box) { PostMessageW(box, WM_COMMAND, IDYES, 0); });
    Command(second, IDC_CLEAR_LOG);
    answer.join();
    EXPECT_EQ(ListView_GetItemCount(List(second)), 0);
    EXPECT_EQ(history_.Size(), 0u);
}

TEST_F(AlertLogWindowTest, ControlsFollowTheSizeAndTheWindowNeverGetsSmallerThanItOpened) {
    const HWND w = Open();
    const SIZE opened = OuterSize(w);
    const int ids[] = {IDC_ALERT_LOG_LIST, IDC_ALERT_DETAILS,       IDC_EXPORT_CSV,         IDC_CLEAR_LOG,
                       IDC_OPEN_DUMP_FOLDER, IDCANCEL, IDC_ALERT_LOG_SIZE_GRIP};
    constexpr int kControls = 7;
    RECT before[kControls];
    for (int i = 0; i < kControls; ++i) before[i] = ChildRect(w, ids[i]);

    constexpr int dx = 120, dy = 70;
    SetWindowPos(w, nullptr, 0, 0, opened.cx + dx, opened.cy + dy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Left, top, right and bottom moves of each control: the list grows, the details pane widens
    // and moves down under it, Export, Clear and Open Dump Folder move down, Close and the grip
    // move right and down.
    const int moves[kControls][4] = {{0, 0, dx, dy},  {0, dy, dx, dy}, {0, dy, 0, dy},  {0, dy, 0, dy},
                                     {0, dy, 0, dy},  {dx, dy, dx, dy}, {dx, dy, dx, dy}};
    for (int i = 0; i < kControls; ++i) {
        const RECT now = ChildRect(w, ids[i]);
        EXPECT_EQ(now.left - before[i].left, moves[i][0]) << "control " << ids[i];
        EXPECT_EQ(now.top - before[i].top, moves[i][1]) << "control " << ids[i];
        EXPECT_EQ(now.right - before[i].right, moves[i][2]) << "control " << ids[i];
        EXPECT_EQ(now.bottom - before[i].bottom, moves[i][3]) << "control " << ids[i];
    }

    // Minimized and restored: the layout of the size before.
    std::string beforeMinimize[kControls];
    for (int i = 0; i < kControls; ++i) beforeMinimize[i] = RectText(ChildRect(w, ids[i]));
    ShowWindow(w, SW_MINIMIZE);
    ShowWindow(w, SW_RESTORE);
    Pump();
    for (int i = 0; i < kControls; ++i) EXPECT_EQ(RectText(ChildRect(w, ids[i])), beforeMinimize[i]) << "control " << ids[i];

    // Smaller than the opening size stops at the opening size, with the opening layout.
    SetWindowPos(w, nullptr, 0, 0, opened.cx / 2, opened.cy / 2, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(OuterSize(w).cx, opened.cx);
    EXPECT_EQ(OuterSize(w).cy, opened.cy);
    for (int i = 0; i < kControls; ++i) EXPECT_EQ(RectText(ChildRect(w, ids[i])), RectText(before[i])) << "control " << ids[i];
    MINMAXINFO info{};
    SendMessageW(w, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, opened.cx);
    EXPECT_EQ(info.ptMinTrackSize.y, opened.cy);
}

TEST_F(AlertLogWindowTest, CtrlCCopiesTheSelectedRowAsShown) {
    history_.Append(Record(1));
    history_.Append(Record(62, L"two words.exe"));
    const HWND w = Open();
    const HWND list = List(w);
    ListView_SetItemState(list, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    SetFocus(list);

    const auto clipboardText = []() -> std::wstring {
        if (!OpenClipboard(nullptr)) return L"(clipboard not open)";
        std::wstring text;
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) text = chars;
            GlobalUnlock(data);
        }
        CloseClipboard();
        return text;
    };
    const auto press = [list](bool control) {
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        keys[VK_CONTROL] = control ? 0x80 : 0;
        SetKeyboardState(keys);
        SendMessageW(list, WM_KEYDOWN, 'C', 0);
        keys[VK_CONTROL] = 0;
        SetKeyboardState(keys);
    };
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }
    press(false);  // C alone copies nothing
    EXPECT_EQ(clipboardText(), L"");
    press(true);
    // The row as shown, a blank line, then its details.
    EXPECT_EQ(clipboardText(), L"2026-12-18 00:01:02\t1062\ttwo words.exe\tThreads: 62 > 3\r\n"
                               L"\r\n"
                               L"Violation: Threads: 62 > 3\r\n"
                               L"Rule: not known (read back from the alert log file)\r\n");
}

std::wstring DetailsText(HWND w) {
    wchar_t text[2048] = L"";
    GetDlgItemTextW(w, IDC_ALERT_DETAILS, text, 2048);
    return text;
}

TEST_F(AlertLogWindowTest, TheDetailsPaneFollowsTheSelectionAndTheDumpAsItEnds) {
    ThresholdRule rule = app_.rules.NewRule();
    rule.processPattern = L"leaky*.exe";
    const std::uint32_t ruleId = rule.id;
    app_.rules.Append(rule);
    const fs::path dump = folder_ / L"leaky.exe_1002_20261218-000002.dmp";
    std::ofstream(dump, std::ios::binary) << "MDMP";

    ThresholdRule policyRule;
    policyRule.id = kFirstPolicyRuleId;
    policyRule.processPattern = L"svchost.exe";
    app_.rules.SetPolicyRules({policyRule});
    AlertRecord byPolicy = Record(3, L"svchost.exe");
    byPolicy.ruleId = kFirstPolicyRuleId;
    AlertRecord threads = Record(1);
    threads.ruleId = ruleId;
    threads.violationBits = kViolationThreads;
    AlertRecord handles = Record(2, L"leaky.exe");
    handles.ruleId = ruleId;
    handles.violation = L"Handles: 700 > 500";
    handles.violationBits = kViolationHandles;
    AlertEvidence evidence;
    evidence.handleTypes = {{L"Event", 650}, {L"File", 30}, {L"Key", 20}};
    evidence.dump = AlertEvidence::Dump::Pending;
    handles.evidence = std::make_shared<const AlertEvidence>(evidence);
    history_.Append(byPolicy);
    history_.Append(threads);
    history_.Append(handles);

    std::vector<std::wstring> shownInFolder;
    SetShowDumpInFolderForTesting([&](const std::wstring& path) {
        shownInFolder.push_back(path);
        return true;
    });
    const HWND w = Open();
    const HWND list = List(w);
    const HWND button = GetDlgItem(w, IDC_OPEN_DUMP_FOLDER);
    const std::wstring rule3 = Format(L"Rule %u: leaky*.exe\r\n", ruleId);
    // It opens on the newest alert, selected.
    EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), 2);
    EXPECT_EQ(DetailsText(w), L"Violation: Handles: 700 > 500\r\n" + rule3 +
                                  L"Handle types: Event 650, File 30, Key 20\r\nDump: being written\r\n");
    EXPECT_FALSE(IsWindowEnabled(button));

    // The dump ends while the window is open: the history's record gets new evidence, and the
    // pane shows it within a few seconds.
    evidence.dump = AlertEvidence::Dump::Written;
    evidence.dumpPath = dump.wstring();
    std::vector<AlertRecord> records = history_.Snapshot();
    records[2].evidence = std::make_shared<const AlertEvidence>(evidence);
    history_.Replace(records);
    const std::wstring written = L"Violation: Handles: 700 > 500\r\n" + rule3 +
                                 L"Handle types: Event 650, File 30, Key 20\r\nDump: " + dump.wstring() + L"\r\n";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (DetailsText(w) != written && std::chrono::steady_clock::now() < end) {
        Pump();
        Sleep(20);
    }
    EXPECT_EQ(DetailsText(w), written);
    EXPECT_TRUE(IsWindowEnabled(button));
    Command(w, IDC_OPEN_DUMP_FOLDER);
    EXPECT_EQ(shownInFolder, (std::vector<std::wstring>{dump.wstring()}));

    // Another row: its own details, no dump to show; the rule removed meanwhile is said to be gone.
    const std::uint32_t removed[] = {ruleId};
    app_.rules.Remove(removed);
    ListView_SetItemState(list, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(DetailsText(w), Format(L"Violation: Threads: 1 > 3\r\nRule %u: no longer in the rule list\r\n", ruleId));
    EXPECT_FALSE(IsWindowEnabled(button));
    Command(w, IDC_OPEN_DUMP_FOLDER);
    EXPECT_EQ(shownInFolder.size(), 1u) << "nothing to show for an alert without a dump";

    // A dump removed from disk since (the folder's bounds) is said to be gone, and not shown.
    fs::remove(dump);
    ListView_SetItemState(list, 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_NE(DetailsText(w).find(L" (no longer on disk)"), std::wstring::npos) << testing::PrintToString(DetailsText(w));
    EXPECT_FALSE(IsWindowEnabled(button));

    // A rule of the machine's policy is found and marked as the rules list marks it.
    ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(DetailsText(w), Format(L"Violation: Threads: 3 > 3\r\nRule %u: svchost.exe (policy)\r\n", kFirstPolicyRuleId));

    // No selection: a hint, and no dump to show.
    ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
    EXPECT_EQ(DetailsText(w), L"Select an alert to see its details.");
    SetShowDumpInFolderForTesting(nullptr);
}

// ---- The exclusions dialog -----------------------------------------------------------------------

class ExclusionsDialogTest : public AlertLogWindowTest {
protected:
    // Runs the modal dialog on this thread; `drive` gets the dialog on another thread once it shows.
    template <typename Drive>
    INT_PTR Run(Drive drive) {
        std::thread driver = AnswerBox(L"Process Exclusions", drive);
        const INT_PTR result = ShowExclusionsDialog(nullptr, app_);
        driver.join();
        return result;
    }
    // Sets the edit box's text (as the dialog shows it first, into `shown`) and presses the button.
    INT_PTR Edit(const std::wstring& text, int button, std::wstring* shown = nullptr) {
        return Run([&](HWND dialog) {
            if (shown) {
                wchar_t before[1024] = L"";
                GetDlgItemTextW(dialog, IDC_EXCLUSIONS_EDIT, before, 1024);
                *shown = before;
            }
            SetDlgItemTextW(dialog, IDC_EXCLUSIONS_EDIT, text.c_str());
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
        });
    }
    std::optional<std::vector<std::wstring>> Saved() {
        const std::unique_ptr<ISettingsKey> key = store_.OpenKey(KeyAccess::Read);
        return key ? key->ReadMultiString(L"Exclusions") : std::nullopt;
    }
};

TEST_F(ExclusionsDialogTest, OkKeepsTheTrimmedNonEmptyLinesAndSavesThemForAnyLineEnd) {
    for (const std::wstring eol : {L"\r\n", L"\n", L"\r"}) {
        app_.engine.exclusions.Set({L" old.exe ", L"b*.exe"});
        std::wstring shown;
        EXPECT_EQ(Edit(L"chrome.exe" + eol + eol + L"   \t" + eol + L" notepad.exe " + eol + L"chrome.exe", IDOK, &shown),
                  IDOK);
        EXPECT_EQ(shown, L" old.exe \r\nb*.exe");
        const ExclusionList expected = {L"chrome.exe", L"notepad.exe", L"chrome.exe"};
        EXPECT_EQ(*app_.engine.exclusions.Get(), expected);
        EXPECT_EQ(Saved(), expected);
    }
}

TEST_F(ExclusionsDialogTest, AnEmptyBoxSavesAnEmptyMultiString) {
    app_.engine.exclusions.Set({L"a.exe"});
    EXPECT_EQ(Edit(L"", IDOK), IDOK);
    EXPECT_TRUE(app_.engine.exclusions.Get()->empty());
    const RawValue* value = store_.Get(L"Exclusions");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->kind, ValueKind::MultiString);
    EXPECT_EQ(value->data, (std::vector<std::uint8_t>{0, 0}));
}

TEST_F(ExclusionsDialogTest, CancelLeavesTheListAndTheStoreAsTheyWere) {
    app_.engine.exclusions.Set({L"keep.exe"});
    const auto before = app_.engine.exclusions.Get();
    EXPECT_EQ(Edit(L"other.exe", IDCANCEL), IDCANCEL);
    EXPECT_EQ(app_.engine.exclusions.Get(), before);  // the very same version
    EXPECT_TRUE(store_.state().writes.empty());
    // Escape (the dialog's Cancel) as well.
    EXPECT_EQ(Run([](HWND dialog) { PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); }), IDCANCEL);
    EXPECT_TRUE(store_.state().writes.empty());
}

// The list the dialog saves is the one the engine's next poll uses: this process, once excluded, is
// no longer opened or measured, so its working set stops alerting while its thread count (which
// comes with the process list) still does.
TEST_F(ExclusionsDialogTest, TheNextPollStopsMeasuringAnExcludedProcess) {
    test::RecordingSink sink;
    ThresholdRule rule;
    rule.id = 3;
    rule.processPattern = test::OwnExecutableName();
    rule.maxWorkingSetBytes = 1024 * 1024;
    rule.maxThreads = 1;
    rule.cooldownSeconds = 0;
    SharedRuleList rules{RuleList{rule}};
    app_.engine.pollIntervalMs = 50;
    app_.engine.SetRules(&rules);
    app_.engine.SetSink(&sink);
    app_.engine.Start();

    const DWORD self = GetCurrentProcessId();
    const auto ownAfter = [self](const std::vector<AlertRecord>& alerts, std::size_t from) {
        std::vector<AlertRecord> own;
        for (std::size_t i = from; i < alerts.size(); ++i) {
            if (alerts[i].pid == self) own.push_back(alerts[i]);
        }
        return own;
    };
    const bool measured = sink.WaitFor([&](const auto& alerts, const auto&) {
        const auto own = ownAfter(alerts, 0);
        return !own.empty() && own.back().violation.starts_with(L"Working Set: ");
    });

    std::wstring upper = test::OwnExecutableName();
    for (wchar_t& c : upper) c = static_cast<wchar_t>(towupper(c));
    EXPECT_EQ(Edit(L"other.exe\r\n  " + upper + L"\r\n", IDOK), IDOK);
    Sleep(200);  // a poll that took the old list before OK ends meanwhile
    const std::size_t from = sink.alerts().size();
    const bool polledAgain = sink.WaitFor([&](const auto& alerts, const auto&) { return ownAfter(alerts, from).size() >= 3; });
    app_.engine.Stop();

    EXPECT_TRUE(measured) << "no working set alert for this process before the exclusion";
    ASSERT_TRUE(polledAgain);
    for (const AlertRecord& alert : ownAfter(sink.alerts(), from)) {
        EXPECT_TRUE(alert.violation.starts_with(L"Threads: ") && alert.violation.find(L';') == std::wstring::npos)
            << alert.violation;
    }
    EXPECT_EQ(Saved(), (std::vector<std::wstring>{L"other.exe", upper}));
}

}  // namespace
}  // namespace quenmarl
