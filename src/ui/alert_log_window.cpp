#include "ui/alert_log_window.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "alerts/alert_details.h"
#include "alerts/alert_export.h"
#include "alerts/alert_log.h"
#include "app/application.h"
#include "app/message_box.h"
#include "common/format.h"
#include "common/string_resources.h"
#include "common/text_file.h"
#include "common/utf.h"
#include "resource.h"
#include "ui/anchor_layout.h"
#include "ui/dialog_support.h"
#include "ui/file_dialog.h"
#include "ui/show_in_folder.h"
#include "ui/theme.h"

namespace quenmarl {
namespace {

// How the controls follow the window's size.
constexpr Anchoring kLayout[] = {
    {IDC_ALERT_LOG_LIST, kAnchorGrowWidth | kAnchorGrowHeight},
    {IDC_ALERT_DETAILS, kAnchorGrowWidth | kAnchorMoveDown},
    {IDC_EXPORT_CSV, kAnchorMoveDown},
    {IDC_CLEAR_LOG, kAnchorMoveDown},
    {IDC_OPEN_DUMP_FOLDER, kAnchorMoveDown},
    {IDCANCEL, kAnchorMoveRight | kAnchorMoveDown},
    {IDC_ALERT_LOG_SIZE_GRIP, kAnchorMoveRight | kAnchorMoveDown},
};

struct Column {
    UINT text;
    int width;
};
constexpr std::array<Column, kAlertColumnCount> kColumns = {{
    {IDS_COL_TIME, 130},
    {IDS_COL_PID, 60},
    {IDS_COL_PROCESS, 120},
    {IDS_COL_VIOLATION, 350},
}};

// While the selected alert's dump is being written, its details are read again this often.
constexpr UINT_PTR kPendingDumpTimer = 1;
constexpr UINT kPendingDumpMs = 1000;

std::mutex exportPathMutex;
std::optional<std::wstring> exportPathForTesting;
std::function<bool(const std::wstring&)> showInFolderForTesting;  // under exportPathMutex

bool ShowDumpInFolder(const std::wstring& path) {
    std::function<bool(const std::wstring&)> show;
    {
        std::lock_guard lock(exportPathMutex);
        show = showInFolderForTesting;
    }
    return show ? show(path) : ShowInFolder(path);
}

std::optional<std::wstring> AskExportPath(HWND owner) {
    {
        std::lock_guard lock(exportPathMutex);
        if (exportPathForTesting) return exportPathForTesting;
    }
    return AskSaveFilePath(owner, {LoadStringResource(IDS_EXPORT_ALERTS_TITLE), LoadStringResource(IDS_CSV_FILTER), L"csv",
                                   LoadStringResource(IDS_ALERTS_EXPORT_NAME)});
}

// The clipboard, open for one change.
class ClipboardSession {
public:
    explicit ClipboardSession(HWND owner) : open_(OpenClipboard(owner) != 0) {}
    ~ClipboardSession() {
        if (open_) CloseClipboard();
    }
    ClipboardSession(const ClipboardSession&) = delete;
    ClipboardSession& operator=(const ClipboardSession&) = delete;

    // Replaces the clipboard's content with the text.
    bool SetText(std::wstring_view text) const {
        if (!open_ || !EmptyClipboard()) return false;
        const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
        std::unique_ptr<void, decltype(&GlobalFree)> memory(GlobalAlloc(GMEM_MOVEABLE, bytes), &GlobalFree);
        if (!memory) return false;
        void* target = GlobalLock(memory.get());
        if (!target) return false;
        std::copy(text.begin(), text.end(), static_cast<wchar_t*>(target));
        static_cast<wchar_t*>(target)[text.size()] = L'\0';
        GlobalUnlock(memory.get());
        if (!SetClipboardData(CF_UNICODETEXT, memory.get())) return false;
        memory.release();  // the clipboard owns it now
        return true;
    }

private:
    bool open_;
};

// One open alert log window: the records its list shows and the layout it opened with.
class AlertLogWindow {
public:
    AlertLogWindow(HWND dialog, Application& app) : dialog_(dialog), app_(app) {}

    void Open();
    void Resize(WPARAM kind, int clientWidth, int clientHeight) const;
    void LimitSize(MINMAXINFO& info) const;
    bool Command(WORD id);
    // Answers the list's notifications; true when one was handled.
    bool Notify(const NMHDR& header);
    // The list's colours and the size grip follow the app mode at every theme change.
    void FollowTheme() {
        ApplyListColours(List());
        ApplySizeGripTheme(GetDlgItem(dialog_, IDC_ALERT_LOG_SIZE_GRIP));
    }
    void FitColumns() const { FitLastColumn(List(), kColumns.back().width); }
    // The details pane and the dump button for the selected alert, with its evidence as the
    // history holds it now.
    void ShowDetails();

private:
    HWND List() const { return GetDlgItem(dialog_, IDC_ALERT_LOG_LIST); }
    void CreateList();
    void RecordLayout();
    void ExportCsv() const;
    void Clear();
    void CopySelection() const;
    void FillCell(NMLVDISPINFOW& info) const;
    int SelectedRow() const;
    // `dumpOnDisk`: DumpOnDisk(record), asked once by the caller.
    std::wstring DetailsOf(const AlertRecord& record, bool dumpOnDisk) const;
    void OpenDumpFolder() const;

    HWND dialog_;
    Application& app_;
    std::vector<AlertRecord> rows_;  // the history as it was at opening; the list shows it, row by row
    std::vector<LayoutEntry> layout_;
    bool layoutRecorded_ = false;
    SIZE openingClient_{};
    SIZE openingWindow_{};  // the smallest size the user may drag the window to
};

void AlertLogWindow::Open() {
    SetProgramIcons(dialog_);
    CreateList();
    // The one copy of the history this window takes; the history's lock is held for the copy alone.
    rows_ = app_.history.Snapshot();
    ListView_SetItemCountEx(List(), static_cast<int>(rows_.size()), 0);
    ApplyListViewTheme(List());
    ApplyDialogTheme(dialog_, theme_ids::kAlertLog);  // its theme change sets the list's colours
    RecordLayout();
    FitColumns();
    // The newest alert is the one the user came for: the list opens at its end, oldest still on top.
    // It is selected too, so that the details pane opens with it.
    if (!rows_.empty()) {
        const int newest = static_cast<int>(rows_.size()) - 1;
        ListView_SetItemState(List(), newest, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        ListView_EnsureVisible(List(), newest, FALSE);
    }
    ShowDetails();
    BringWindowToTop(dialog_);
    SetForegroundWindow(dialog_);
}

// The template's list is replaced by a virtual one of the same place, styles, font and tab order,
// which asks for each visible cell instead of holding a copy of every text: 1000 rows open at once.
// (A list view takes LVS_OWNERDATA only when it is created.)
void AlertLogWindow::CreateList() {
    const HWND templateList = List();
    RECT rect{};
    GetWindowRect(templateList, &rect);
    MapWindowPoints(HWND_DESKTOP, dialog_, reinterpret_cast<POINT*>(&rect), 2);
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(templateList, GWL_STYLE)) | LVS_OWNERDATA;
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(templateList, GWL_EXSTYLE));
    const HWND list = CreateWindowExW(exStyle, WC_LISTVIEWW, L"", style, rect.left, rect.top, rect.right - rect.left,
                                      rect.bottom - rect.top, dialog_,
                                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_ALERT_LOG_LIST)),
                                      reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog_, GWLP_HINSTANCE)), nullptr);
    if (list) {
        SetWindowPos(list, templateList, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        SendMessageW(list, WM_SETFONT, static_cast<WPARAM>(SendMessageW(templateList, WM_GETFONT, 0, 0)), FALSE);
        DestroyWindow(templateList);
    }
    // Without a virtual list (it could not be created) the template's list stays, and stays empty.
    const HWND shown = List();
    ListView_SetExtendedListViewStyle(shown, LVS_EX_FULLROWSELECT);
    for (int i = 0; i < kAlertColumnCount; ++i) {
        std::wstring text = LoadStringResource(kColumns[static_cast<std::size_t>(i)].text);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
        column.fmt = LVCFMT_LEFT;
        column.cx = kColumns[static_cast<std::size_t>(i)].width;
        column.pszText = text.data();
        column.iSubItem = i;
        ListView_InsertColumn(shown, i, &column);
    }
}

void AlertLogWindow::RecordLayout() {
    RECT client{}, window{};
    GetClientRect(dialog_, &client);
    GetWindowRect(dialog_, &window);
    openingClient_ = {client.right - client.left, client.bottom - client.top};
    openingWindow_ = {window.right - window.left, window.bottom - window.top};
    layout_ = quenmarl::RecordLayout(dialog_, kLayout);
    layoutRecorded_ = true;
}

void AlertLogWindow::Resize(WPARAM kind, int clientWidth, int clientHeight) const {
    if (kind == SIZE_MINIMIZED || !layoutRecorded_) return;
    ApplyLayout(dialog_, layout_, clientWidth - openingClient_.cx, clientHeight - openingClient_.cy);
    FitColumns();
    InvalidateRect(dialog_, nullptr, FALSE);
}

void AlertLogWindow::LimitSize(MINMAXINFO& info) const {
    if (!layoutRecorded_) return;
    info.ptMinTrackSize = {openingWindow_.cx, openingWindow_.cy};
}

bool AlertLogWindow::Command(WORD id) {
    switch (id) {
    case IDOK:
    case IDCANCEL:
        EndDialog(dialog_, id);
        return true;
    case IDC_EXPORT_CSV:
        ExportCsv();
        return true;
    case IDC_CLEAR_LOG:
        Clear();
        return true;
    case IDC_OPEN_DUMP_FOLDER:
        OpenDumpFolder();
        return true;
    default:
        return false;
    }
}

void AlertLogWindow::ExportCsv() const {
    const std::optional<std::wstring> path = AskExportPath(dialog_);
    if (!path) return;
    if (!ExportAlertCsv(WidePath(*path), LoadStringResource(IDS_CSV_HEADER), app_.history)) {
        ShowMessageBox(dialog_, LoadStringResource(IDS_EXPORT_ALERTS_FAILED), LoadStringResource(IDS_APP_TITLE),
                       MB_OK | MB_ICONERROR);
    }
}

// Asked first, with the live count (alerts may have come since the window opened). On Yes the
// history (which tells the other windows through its change flag), this window's rows and the log
// file go; other open alert log windows keep their rows.
void AlertLogWindow::Clear() {
    const ClearLogQuestion question = ClearLogQuestionFor(app_.history.Size());
    if (ShowMessageBox(dialog_, question.text, question.caption, question.style) != IDYES) return;
    ClearAlertLog(app_.settings.LogFilePath(), app_.history);
    rows_.clear();
    ListView_SetItemCountEx(List(), 0, 0);
    ShowDetails();
}

int AlertLogWindow::SelectedRow() const {
    const int row = ListView_GetNextItem(List(), -1, LVNI_SELECTED);
    return row >= 0 && static_cast<std::size_t>(row) < rows_.size() ? row : -1;
}

namespace {
// Whether the record's dump was written and its file is still there (the folder's bounds remove dumps).
bool DumpOnDisk(const AlertRecord& record) { return HasWrittenDump(record) && PathExists(record.evidence->dumpPath); }
}  // namespace

std::wstring AlertLogWindow::DetailsOf(const AlertRecord& record, bool dumpOnDisk) const {
    // The rules as evaluated: the user's and the machine policy's.
    const std::shared_ptr<const RuleList> rules = app_.rules.Published().Get();
    return AlertDetailsText(record, rules.get(), dumpOnDisk);
}

void AlertLogWindow::ShowDetails() {
    const int row = SelectedRow();
    std::wstring text;
    bool dumpShown = false, pending = false;
    if (row < 0) {
        text = LoadStringResource(IDS_DETAILS_NO_SELECTION);
    } else {
        AlertRecord& record = rows_[static_cast<std::size_t>(row)];
        // The window's copy is as old as the window; a dump that ended since is in the history.
        if (std::shared_ptr<const AlertEvidence> live = app_.history.EvidenceOf(record)) record.evidence = std::move(live);
        dumpShown = DumpOnDisk(record);
        text = DetailsOf(record, dumpShown);
        pending = record.evidence && record.evidence->dump == AlertEvidence::Dump::Pending;
    }
    // Set only when it changed, so that a reader's scroll position and selection in it stay.
    // (A longer text in the pane reads back cut at one character more, which differs too.)
    if (ControlText(dialog_, IDC_ALERT_DETAILS, text.size() + 2) != text) SetControlText(dialog_, IDC_ALERT_DETAILS, text);
    EnableWindow(GetDlgItem(dialog_, IDC_OPEN_DUMP_FOLDER), dumpShown);
    if (pending) {
        SetTimer(dialog_, kPendingDumpTimer, kPendingDumpMs, nullptr);
    } else {
        KillTimer(dialog_, kPendingDumpTimer);
    }
}

void AlertLogWindow::OpenDumpFolder() const {
    const int row = SelectedRow();
    if (row < 0 || !HasWrittenDump(rows_[static_cast<std::size_t>(row)])) return;
    const std::wstring& path = rows_[static_cast<std::size_t>(row)].evidence->dumpPath;
    if (!ShowDumpInFolder(path)) {
        ShowMessageBox(dialog_, Format(FormatString::Trusted(LoadStringResource(IDS_OPEN_LOCATION_FAILED)), path),
                       LoadStringResource(IDS_APP_TITLE), MB_OK | MB_ICONERROR);
    }
}

void AlertLogWindow::CopySelection() const {
    std::vector<const AlertRecord*> selected;
    const HWND list = List();
    for (int row = ListView_GetNextItem(list, -1, LVNI_SELECTED); row >= 0 && static_cast<std::size_t>(row) < rows_.size();
         row = ListView_GetNextItem(list, row, LVNI_SELECTED)) {
        selected.push_back(&rows_[static_cast<std::size_t>(row)]);
    }
    if (selected.empty()) return;
    // The rows as shown, then the details of each, after a blank line.
    std::wstring text = AlertRowsText(selected);
    for (const AlertRecord* record : selected) text += L"\r\n" + DetailsOf(*record, DumpOnDisk(*record));
    ClipboardSession(dialog_).SetText(text);
}

void AlertLogWindow::FillCell(NMLVDISPINFOW& info) const {
    LVITEMW& item = info.item;
    if (!(item.mask & LVIF_TEXT) || !item.pszText || item.cchTextMax <= 0) return;
    if (item.iItem < 0 || static_cast<std::size_t>(item.iItem) >= rows_.size()) {
        item.pszText[0] = L'\0';
        return;
    }
    const std::wstring text = AlertCellText(rows_[static_cast<std::size_t>(item.iItem)], item.iSubItem);
    const std::size_t length = std::min(text.size(), static_cast<std::size_t>(item.cchTextMax) - 1);
    std::copy_n(text.begin(), length, item.pszText);
    item.pszText[length] = L'\0';
}

bool AlertLogWindow::Notify(const NMHDR& header) {
    if (header.idFrom != IDC_ALERT_LOG_LIST) return false;
    switch (header.code) {
    case LVN_GETDISPINFOW:
        FillCell(*reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(&header)));
        return true;
    case LVN_ITEMCHANGED: {
        const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
        if ((change.uChanged & LVIF_STATE) && ((change.uOldState ^ change.uNewState) & LVIS_SELECTED)) ShowDetails();
        return false;
    }
    case LVN_KEYDOWN: {
        const auto& key = reinterpret_cast<const NMLVKEYDOWN&>(header);
        if (key.wVKey == 'C' && GetKeyState(VK_CONTROL) < 0) {
            CopySelection();
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

AlertLogWindow* WindowOf(HWND dialog) { return reinterpret_cast<AlertLogWindow*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

}  // namespace

void SetAlertExportPathForTesting(std::optional<std::wstring> path) {
    std::lock_guard lock(exportPathMutex);
    exportPathForTesting = std::move(path);
}

void SetShowDumpInFolderForTesting(std::function<bool(const std::wstring& path)> show) {
    std::lock_guard lock(exportPathMutex);
    showInFolderForTesting = std::move(show);
}

INT_PTR CALLBACK AlertLogDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* app = reinterpret_cast<Application*>(lParam);
        if (!app) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        auto window = std::make_unique<AlertLogWindow>(dialog, *app);
        SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(window.get()));
        window.release()->Open();
        return TRUE;  // the dialog manager sets the first focus
    }
    AlertLogWindow* window = WindowOf(dialog);
    if (!window) return FALSE;
    switch (message) {
    case WM_SIZE:
        window->Resize(wParam, LOWORD(lParam), HIWORD(lParam));
        return TRUE;
    case WM_GETMINMAXINFO:
        window->LimitSize(*reinterpret_cast<MINMAXINFO*>(lParam));
        return TRUE;
    case WM_COMMAND:
        return window->Command(LOWORD(wParam)) ? TRUE : FALSE;
    case WM_TIMER:
        if (wParam != kPendingDumpTimer) return FALSE;
        window->ShowDetails();
        return TRUE;
    case WM_NOTIFY:
        return window->Notify(*reinterpret_cast<const NMHDR*>(lParam)) ? TRUE : FALSE;
    case WM_THEMECHANGED:
        window->FollowTheme();
        return FALSE;
    case WM_NCDESTROY: {
        const std::unique_ptr<AlertLogWindow> ended(window);
        SetWindowLongPtrW(dialog, DWLP_USER, 0);
        return FALSE;
    }
    default:
        return FALSE;
    }
}

}  // namespace quenmarl
