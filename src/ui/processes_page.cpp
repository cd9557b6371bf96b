/*
 * Shows a table of running processes in a list that holds no text itself: the control asks for
 * each cell through OnNotify, and CellText builds it from `rows_` and `table_`. Refresh fetches
 * the newest table, and RebuildRows sorts it and moves selection, focus and scroll position to
 * where the same processes now stand. `rows_` holds indices into `table_`, so the two are replaced
 * together. While shown, the page is registered with the engine as a viewer. Menu and keyboard
 * commands find their rows through FocusedOrFirstSelected or SelectedRows and act on the processes
 * behind them.
 */
#include "ui/processes_page.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <utility>

#include "app/application.h"
#include "common/format.h"
#include "common/string_resources.h"
#include "common/unique_handle_win.h"
#include "resource.h"
#include "settings/app_settings.h"
#include "ui/dialog_support.h"
#include "ui/show_in_folder.h"

namespace quenmarl {
namespace {

constexpr UINT kExcludeQuestionStyle = MB_YESNO | MB_ICONQUESTION;
constexpr int kLastColumnMin = 50;

struct ProcessColumnInfo {
    UINT header;
    int width;  // pixels at 96 DPI
    bool number;
};
// The position in this table is the column number used for cell text, sorting and the list's
// sub-items. `number` decides both the right alignment and that a first click on the header sorts
// downwards.
constexpr std::array<ProcessColumnInfo, kProcessColumnCount> kColumns = {{
    {IDS_COL_PROCESS, 110, false},
    {IDS_COL_PID, 45, true},
    {IDS_COL_HANDLES, 55, true},
    {IDS_COL_WORKING_SET, 60, true},
    {IDS_COL_PRIVATE_BYTES, 60, true},
    {IDS_COL_CPU, 45, true},
    {IDS_COL_THREADS, 50, true},
    {IDS_COL_GDI, 40, true},
    {IDS_COL_USER, 40, true},
    {IDS_COL_HANDLES_RATE, 60, true},
    {IDS_COL_PRIVATE_BYTES_RATE, 60, true},
    {IDS_COL_RULES, 50, false},
}};

// IDM_COPY_PROCESSES has to stay last, as RemoveCommands recognises the added block by that id at
// the end of the menu.
constexpr std::array<std::pair<UINT, UINT>, 4> kCommands = {{
    {IDM_NEW_RULE_FOR_PROCESS, IDS_MENU_NEW_RULE_FOR_PROCESS},
    {IDM_EXCLUDE_PROCESS, IDS_MENU_EXCLUDE_PROCESS},
    {IDM_OPEN_FILE_LOCATION, IDS_MENU_OPEN_FILE_LOCATION},
    {IDM_COPY_PROCESSES, IDS_MENU_COPY_PROCESSES},
}};

constexpr std::uint32_t kIdleProcessId = 0;
constexpr std::uint32_t kSystemProcessId = 4;

std::wstring Text(UINT id) { return LoadStringResource(id); }

// The image file of the process with this id, when it is still the process of that creation time
// (0: not known), as the system names it (a Win32 path). Nothing when it has ended or cannot be
// queried.
std::optional<std::wstring> ImagePathOf(std::uint32_t pid, std::uint64_t creationTime) {
    const UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return std::nullopt;
    if (creationTime != 0) {
        FILETIME created{}, exited{}, kernel{}, user{};
        if (!GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) return std::nullopt;
        const std::uint64_t now = (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
        if (now != creationTime) return std::nullopt;  // the id now belongs to another process
    }
    std::wstring path(32768, L'\0');
    // Goes in as the buffer's room in characters and comes back as the path's length without the
    // terminator, which the resize below relies on.
    DWORD size = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) return std::nullopt;
    path.resize(size);
    return path;
}

// Once the clipboard was opened, each path reaches CloseClipboard; left open, it would be blocked
// for other programs. `owner` has to be a real window: with a null owner SetClipboardData fails
// after EmptyClipboard.
bool PutOnClipboard(HWND owner, const std::wstring& text) {
    if (!OpenClipboard(owner)) return false;
    bool put = false;
    if (EmptyClipboard()) {
        if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t))) {
            if (auto* chars = static_cast<wchar_t*>(GlobalLock(block))) {
                std::copy(text.begin(), text.end(), chars);
                chars[text.size()] = L'\0';
                // Unlocked before the handover, since after a successful SetClipboardData the
                // block belongs to the system.
                GlobalUnlock(block);
                put = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
            }
            if (!put) GlobalFree(block);  // the clipboard owns it only once it took it
        }
    }
    CloseClipboard();
    return put;
}

}  // namespace

// Supplies the two callbacks that have a default; `addRule` and `ask` have none, and the commands
// needing them do nothing when they are empty. The default table source and the destructor both
// use the engine, so `app` must outlive the page.
ProcessesPage::ProcessesPage(HWND list, Application& app, Host host)
    : list_(list), app_(app), host_(std::move(host)), excludedText_(Text(IDS_PROCESS_EXCLUDED)) {
    if (!host_.showInFolder) host_.showInFolder = ShowInFolder;
    if (!host_.table) host_.table = [&engine = app_.engine] { return engine.LatestProcessTable(); };
    ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    AddColumns();
    ShowSortArrow();
}

ProcessesPage::~ProcessesPage() {
    // A page destroyed while shown still has its one registration to give back.
    if (shown_) app_.engine.RemoveProcessViewer();
}

void ProcessesPage::AddColumns() {
    const HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    for (std::size_t i = 0; i < kColumns.size(); ++i) {
        std::wstring header = Text(kColumns[i].header);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM | LVCF_FMT;
        column.fmt = kColumns[i].number && i != 0 ? LVCFMT_RIGHT : LVCFMT_LEFT;
        column.pszText = header.data();
        // Wide enough for the header and its sort arrow, whatever the font.
        const int arrowAndMargins = MulDiv(40, dpi > 0 ? dpi : 96, 96);
        // At 144 DPI a width of 110 becomes 165 and the allowance 60; a header text of 120 pixels
        // would then widen the column to 180.
        column.cx = std::max(MulDiv(kColumns[i].width, dpi > 0 ? dpi : 96, 96),
                             ListView_GetStringWidth(list_, header.c_str()) + arrowAndMargins);
        column.iSubItem = static_cast<int>(i);
        ListView_InsertColumn(list_, static_cast<int>(i), &column);
    }
}

void ProcessesPage::Show(bool shown) {
    // Add and remove calls to the engine must pair up, so a repeated call with the same value does
    // nothing.
    if (shown == shown_) return;
    shown_ = shown;
    if (shown) {
        app_.engine.AddProcessViewer();
        // Forced, because rules or exclusions may have changed while the page was hidden even if
        // the table is still the same one.
        Refresh(true);
        FitLastColumn(list_, kLastColumnMin);
    } else {
        app_.engine.RemoveProcessViewer();
    }
}

void ProcessesPage::Refresh(bool force) {
    std::shared_ptr<const ProcessTable> table = host_.table();
    // With no table from the host the last one is used again, so a forced refresh can still apply
    // changed rules. Before the first table there is nothing to show.
    if (!table) table = table_;
    if (!table) return;
    if (!force && table == table_) return;  // once per poll
    RebuildRows(std::move(table), false);
}

ProcessKey ProcessesPage::KeyOf(int row) const {
    // Also takes the -1 of a failed list search and answers with an empty key. The creation time
    // is part of the key because the system reuses process ids.
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.rows.size() || !table_) return {};
    const ProcessSample& s = table_->samples[rows_.rows[static_cast<std::size_t>(row)].index];
    return {s.pid, s.creationTime};
}

void ProcessesPage::RebuildRows(std::shared_ptr<const ProcessTable> table, bool newOrder) {
    // What the user had: the selected processes, the focused one and the one on top.
    const std::vector<int> selectedRows = SelectedRows();
    // These keys have to be taken before `rows_` and `table_` are replaced, as KeyOf resolves a
    // row number against the current pair.
    std::set<ProcessKey> selected;
    for (const int row : selectedRows) selected.insert(KeyOf(row));
    const int focusedRow = ListView_GetNextItem(list_, -1, LVNI_FOCUSED);
    const ProcessKey focused = KeyOf(focusedRow);
    const int topRow = rows_.rows.empty() ? -1 : ListView_GetTopIndex(list_);
    const ProcessKey top = KeyOf(topRow);

    const std::shared_ptr<const RuleList> rules = app_.rules.Rules();
    const std::shared_ptr<const ExclusionList> exclusions = app_.engine.exclusions.Get();
    ProcessRows rows = BuildProcessRows(*table, *rules, *exclusions);
    SortProcessRows(rows, *table, sortColumn_, descending_);
    // Both members change before the list is told of a new row count, because the list may ask for
    // cells while it handles a message.
    rows_ = std::move(rows);
    table_ = std::move(table);

    if (ListView_GetItemCount(list_) != static_cast<int>(rows_.rows.size())) {
        // The flags keep the list from scrolling or repainting everything by itself; the position
        // is restored below and the whole list is repainted at the end.
        ListView_SetItemCountEx(list_, static_cast<int>(rows_.rows.size()), LVSICF_NOSCROLL | LVSICF_NOINVALIDATEALL);
    }
    // The list keeps selection by row number: move it to where the processes are now, touching
    // only the rows whose state changes (each change may repaint at once).
    std::vector<int> nowSelected;
    int nowFocused = -1, newTop = -1;
    for (std::size_t i = 0; i < rows_.rows.size(); ++i) {
        const ProcessKey key = KeyOf(static_cast<int>(i));
        // Filled in ascending row order, which the binary searches below need; SelectedRows
        // returns its rows in that order too. If rows 2 and 5 were selected and the first process
        // moved to row 3, row 2 is cleared, row 3 is set and row 5 is left alone.
        if (!selected.empty() && selected.count(key)) nowSelected.push_back(static_cast<int>(i));
        // The first test keeps the empty key of a missing focus from matching a real process.
        if (focusedRow >= 0 && nowFocused < 0 && key == focused) nowFocused = static_cast<int>(i);
        if (topRow >= 0 && newTop < 0 && key == top) newTop = static_cast<int>(i);
    }
    for (const int row : selectedRows) {
        if (!std::binary_search(nowSelected.begin(), nowSelected.end(), row)) ListView_SetItemState(list_, row, 0, LVIS_SELECTED);
    }
    for (const int row : nowSelected) {
        if (!std::binary_search(selectedRows.begin(), selectedRows.end(), row)) {
            ListView_SetItemState(list_, row, LVIS_SELECTED, LVIS_SELECTED);
        }
    }
    // Giving a row the focus takes it from the row that had it, so it is cleared by hand only when
    // the focused process is gone.
    if (nowFocused != focusedRow) {
        if (nowFocused >= 0) {
            ListView_SetItemState(list_, nowFocused, LVIS_FOCUSED, LVIS_FOCUSED);
        } else if (focusedRow >= 0) {
            ListView_SetItemState(list_, focusedRow, 0, LVIS_FOCUSED);
        }
    }
    const int shownTop = ListView_GetTopIndex(list_);
    RECT item{};
    const int rowHeight = ListView_GetItemRect(list_, 0, &item, LVIR_BOUNDS) ? item.bottom - item.top : 0;
    if (newOrder) {
        // Another order: the list starts at its top again, the focused process kept in view.
        if (shownTop > 0 && rowHeight > 0) ListView_Scroll(list_, 0, -shownTop * rowHeight);
        if (nowFocused >= 0) ListView_EnsureVisible(list_, nowFocused, FALSE);
    } else if (newTop >= 0 && newTop != shownTop && rowHeight > 0) {
        // The distance is in pixels: a top process that moved from row 10 to row 13, with rows 18
        // pixels high, scrolls the list by 54.
        ListView_Scroll(list_, 0, (newTop - shownTop) * rowHeight);
    }
    InvalidateRect(list_, nullptr, FALSE);
}

// Keeps process ids alone, so several alerts of one process count once and an unchanged set causes
// no repaint. While the page is hidden the set is just stored; Show refreshes the list later.
void ProcessesPage::SetActiveAlerts(const ActiveAlertList& alerts) {
    std::set<std::uint32_t> pids;
    for (const ActiveAlert& alert : alerts) pids.insert(alert.pid);
    if (pids == violatingPids_) return;
    violatingPids_ = std::move(pids);
    if (shown_) InvalidateRect(list_, nullptr, FALSE);
}

void ProcessesPage::SetColours(COLORREF highlightText, COLORREF highlightBackground, COLORREF excludedText) {
    highlightText_ = highlightText;
    highlightBackground_ = highlightBackground;
    excludedTextColour_ = excludedText;
}

std::wstring ProcessesPage::CellText(std::size_t row, int column) const {
    if (row >= rows_.rows.size() || !table_) return {};
    return ProcessCellText(rows_, rows_.rows[row], *table_, column, excludedText_);
}

// ---- Sorting ----------------------------------------------------------------------------------

void ProcessesPage::Sort(int column) {
    if (column < 0 || column >= kProcessColumnCount) return;
    if (column == sortColumn_) {
        descending_ = !descending_;
    } else {
        // Numbers start with the largest, which is what one looks for; names and rules from A.
        sortColumn_ = column;
        descending_ = kColumns[static_cast<std::size_t>(column)].number;
    }
    ShowSortArrow();
    // The same table is sorted again; before the first one arrives only the column, direction and
    // arrow change.
    if (table_) RebuildRows(table_, true);
}

void ProcessesPage::ShowSortArrow() {
    const HWND header = ListView_GetHeader(list_);
    if (!header) return;
    for (int i = 0; i < Header_GetItemCount(header); ++i) {
        HDITEMW item{};
        item.mask = HDI_FORMAT;
        if (!Header_GetItem(header, i, &item)) continue;
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        if (i == sortColumn_) item.fmt |= descending_ ? HDF_SORTDOWN : HDF_SORTUP;
        Header_SetItem(header, i, &item);
    }
}

// ---- Notifications ----------------------------------------------------------------------------

int ProcessesPage::FindByName(int start, std::wstring_view typed) const {
    const int count = static_cast<int>(rows_.rows.size());
    if (count == 0 || !table_) return -1;
    if (start < 0 || start >= count) start = 0;
    for (int n = 0; n < count; ++n) {
        // Visits each row at most once, wrapping at the end: with 5 rows and start 3 the order is
        // 3, 4, 0, 1, 2.
        const int row = (start + n) % count;
        if (NameStartsWith(table_->samples[rows_.rows[static_cast<std::size_t>(row)].index].name, typed)) return row;
    }
    return -1;
}

LRESULT ProcessesPage::CustomDraw(NMLVCUSTOMDRAW& draw) const {
    switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: {
        const std::size_t row = draw.nmcd.dwItemSpec;
        if (row >= rows_.rows.size() || !table_) return CDRF_DODEFAULT;
        const ProcessRow& r = rows_.rows[row];
        // Checked before the alerts, so an excluded process keeps the excluded colour even while
        // an alert for it is active.
        if (r.excluded) {
            draw.clrText = excludedTextColour_ == CLR_INVALID ? GetSysColor(COLOR_GRAYTEXT) : excludedTextColour_;
            return CDRF_NEWFONT;
        }
        if (!violatingPids_.count(table_->samples[r.index].pid)) return CDRF_DODEFAULT;
        draw.clrText = highlightText_;
        draw.clrTextBk = highlightBackground_;
        return CDRF_NEWFONT;
    }
    default:
        return CDRF_DODEFAULT;
    }
}

std::optional<LRESULT> ProcessesPage::OnNotify(const NMHDR& header) {
    if (header.hwndFrom != list_) return std::nullopt;
    switch (header.code) {
    case LVN_GETDISPINFOW: {
        auto& info = const_cast<NMLVDISPINFOW&>(reinterpret_cast<const NMLVDISPINFOW&>(header));
        if (!(info.item.mask & LVIF_TEXT) || !info.item.pszText || info.item.cchTextMax <= 0) return 0;
        cellBuffer_ = CellText(static_cast<std::size_t>(info.item.iItem), info.item.iSubItem);
        // cchTextMax counts the terminator: a buffer of 260 takes at most 259 characters, and
        // longer text is cut.
        const std::size_t n = std::min(cellBuffer_.size(), static_cast<std::size_t>(info.item.cchTextMax - 1));
        std::copy_n(cellBuffer_.data(), n, info.item.pszText);
        info.item.pszText[n] = L'\0';
        return 0;
    }
    case LVN_ODFINDITEMW: {
        const auto& find = reinterpret_cast<const NMLVFINDITEMW&>(header);
        if (!(find.lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) || !find.lvfi.psz) return -1;
        return FindByName(find.iStart, find.lvfi.psz);
    }
    case LVN_COLUMNCLICK:
        Sort(reinterpret_cast<const NMLISTVIEW&>(header).iSubItem);
        return 0;
    case NM_CUSTOMDRAW:
        return CustomDraw(const_cast<NMLVCUSTOMDRAW&>(reinterpret_cast<const NMLVCUSTOMDRAW&>(header)));
    case NM_DBLCLK:
        if (reinterpret_cast<const NMITEMACTIVATE&>(header).iItem >= 0) NewRuleForProcess();
        return 0;
    case LVN_KEYDOWN:
        if (reinterpret_cast<const NMLVKEYDOWN&>(header).wVKey == 'C' && GetKeyState(VK_CONTROL) < 0) CopyRows();
        return 0;
    default:
        return std::nullopt;
    }
}

// ---- Commands ---------------------------------------------------------------------------------

std::vector<int> ProcessesPage::SelectedRows() const {
    std::vector<int> rows;
    for (int row = ListView_GetNextItem(list_, -1, LVNI_SELECTED); row >= 0;
         row = ListView_GetNextItem(list_, row, LVNI_SELECTED)) {
        // Dropping rows beyond `rows_` lets callers index it without a check of their own.
        if (static_cast<std::size_t>(row) < rows_.rows.size()) rows.push_back(row);
    }
    return rows;
}

// The focus counts only if its row is also selected: with the focus on an unselected row 7 and
// rows 2 and 4 selected, the answer is 2. A result of 0 or more is a valid index into `rows_`, and
// callers use it as one without checking again.
int ProcessesPage::FocusedOrFirstSelected() const {
    const int focused = ListView_GetNextItem(list_, -1, LVNI_FOCUSED);
    if (focused >= 0 && static_cast<std::size_t>(focused) < rows_.rows.size() &&
        (ListView_GetItemState(list_, focused, LVIS_SELECTED) & LVIS_SELECTED)) {
        return focused;
    }
    const std::vector<int> selected = SelectedRows();
    return selected.empty() ? -1 : selected.front();
}

void ProcessesPage::AddCommands(HMENU menu) const {
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    for (const auto& [command, text] : kCommands) AppendMenuW(menu, MF_STRING, command, Text(text).c_str());
    UpdateCommands(menu);
}

void ProcessesPage::RemoveCommands(HMENU menu) {
    const int count = GetMenuItemCount(menu);
    // Copy as the last item is the sign that AddCommands ran; without it the menu is left alone,
    // so a second call has no effect.
    if (count < 1 || GetMenuItemID(menu, static_cast<int>(count - 1)) != IDM_COPY_PROCESSES) return;
    for (const auto& command : kCommands) DeleteMenu(menu, command.first, MF_BYCOMMAND);
    const int rest = GetMenuItemCount(menu);
    if (rest > 0 && (GetMenuState(menu, static_cast<UINT>(rest - 1), MF_BYPOSITION) & MF_SEPARATOR)) {
        DeleteMenu(menu, static_cast<UINT>(rest - 1), MF_BYPOSITION);
    }
}

void ProcessesPage::UpdateCommands(HMENU menu) const {
    const int row = FocusedOrFirstSelected();
    const ProcessRow* r = row >= 0 ? &rows_.rows[static_cast<std::size_t>(row)] : nullptr;
    const std::uint32_t pid = r ? table_->samples[r->index].pid : 0;
    const auto state = [](bool enabled) { return MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED); };
    EnableMenuItem(menu, IDM_NEW_RULE_FOR_PROCESS, state(r != nullptr));
    EnableMenuItem(menu, IDM_EXCLUDE_PROCESS, state(r && !r->excluded));
    // The idle and the system process have no image file.
    EnableMenuItem(menu, IDM_OPEN_FILE_LOCATION, state(r && pid != kIdleProcessId && pid != kSystemProcessId));
    EnableMenuItem(menu, IDM_COPY_PROCESSES, state(r != nullptr));
}

void ProcessesPage::ShowContextMenu(HWND owner, POINT screen) {
    // Both coordinates at -1 are how Windows reports a context menu asked for from the keyboard.
    if (screen.x == -1 && screen.y == -1) {
        // From the keyboard: under the focused row, or at the list's corner.
        RECT place{};
        const int row = FocusedOrFirstSelected();
        if (row < 0 || !ListView_GetItemRect(list_, row, &place, LVIR_LABEL)) GetClientRect(list_, &place);
        screen = {place.left, place.bottom};
        ClientToScreen(list_, &screen);
    }
    const UniqueMenu menu(CreatePopupMenu());
    if (!menu) return;
    AddCommands(menu.get());
    DeleteMenu(menu.get(), 0, MF_BYPOSITION);  // no separator on top of its own menu
    SetMenuDefaultItem(menu.get(), IDM_NEW_RULE_FOR_PROCESS, FALSE);  // what Enter and a double-click do
    const UINT command = static_cast<UINT>(
        TrackPopupMenu(menu.get(), TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, 0, owner, nullptr));
    // OnCommand looks the row up again. As RebuildRows keeps the selection on its process, a
    // refresh while the menu is open does not shift the command to another row's process as long
    // as the chosen one still runs.
    if (command != 0) OnCommand(static_cast<int>(command));
}

bool ProcessesPage::OnCommand(int id) {
    switch (id) {
    case IDM_NEW_RULE_FOR_PROCESS: NewRuleForProcess(); return true;
    case IDM_EXCLUDE_PROCESS: ExcludeProcess(); return true;
    case IDM_OPEN_FILE_LOCATION: OpenFileLocation(); return true;
    case IDM_COPY_PROCESSES: CopyRows(); return true;
    default: return false;
    }
}

void ProcessesPage::NewRuleForProcess() {
    const int row = FocusedOrFirstSelected();
    if (row < 0 || !host_.addRule) return;
    // Copies: the editor is modal, and polls go on publishing meanwhile.
    const ProcessRow r = rows_.rows[static_cast<std::size_t>(row)];
    const ProcessSample sample = table_->samples[r.index];
    const std::uint8_t given = r.excluded ? 0 : r.given;
    // The callback borrows `sample`, so `addRule` has to run it before returning and must not keep
    // it.
    host_.addRule([&sample, given](ThresholdRule& rule) { rule = PrefillRuleFromProcess(std::move(rule), sample, given); });
    Refresh(true);  // the Rules column shows the new rule
}

void ProcessesPage::ExcludeProcess() {
    const int row = FocusedOrFirstSelected();
    if (row < 0 || rows_.rows[static_cast<std::size_t>(row)].excluded || !host_.ask) return;
    // Copied, since a poll during the question may replace `table_`.
    const std::wstring name = table_->samples[rows_.rows[static_cast<std::size_t>(row)].index].name;
    const std::wstring question = Format(FormatString::Trusted(Text(IDS_CONFIRM_EXCLUDE)), name);
    if (host_.ask(question, Text(IDS_CONFIRM_EXCLUDE_CAPTION), kExcludeQuestionStyle) != IDYES) return;
    app_.engine.exclusions.Update([&name](ExclusionList& list) {
        // Tested again inside the update, as the list may have gained the name while the question
        // was open; this keeps out a duplicate.
        if (!IsExcluded(name, list)) list.push_back(name);
    });
    SaveSettings(app_.settingsStore, app_.settings, app_.engine);
    Refresh(true);
}

void ProcessesPage::OpenFileLocation() {
    const int row = FocusedOrFirstSelected();
    if (row < 0 || !host_.ask) return;
    // The reference is last read while the first message text is built; nothing uses it after
    // host_.ask has run, when `table_` may be another.
    const ProcessSample& sample = table_->samples[rows_.rows[static_cast<std::size_t>(row)].index];
    const std::optional<std::wstring> path = ImagePathOf(sample.pid, sample.creationTime);
    if (!path) {
        host_.ask(Format(FormatString::Trusted(Text(IDS_NO_FILE_LOCATION)), sample.name, sample.pid), Text(IDS_APP_TITLE),
                  MB_ICONERROR);
        return;
    }
    if (!host_.showInFolder(*path)) {
        host_.ask(Format(FormatString::Trusted(Text(IDS_OPEN_LOCATION_FAILED)), *path), Text(IDS_APP_TITLE), MB_ICONERROR);
    }
}

void ProcessesPage::CopyRows() {
    const std::vector<int> selected = SelectedRows();
    if (selected.empty()) return;
    // Builds tab-separated lines, a header line first, each ended by CR LF, so that a spreadsheet
    // can split them into cells. The values come from CellText and so read as they do in the list.
    std::wstring text;
    for (int c = 0; c < kProcessColumnCount; ++c) {
        if (c) text += L'\t';
        text += Text(kColumns[static_cast<std::size_t>(c)].header);
    }
    text += L"\r\n";
    for (const int row : selected) {
        for (int c = 0; c < kProcessColumnCount; ++c) {
            if (c) text += L'\t';
            text += CellText(static_cast<std::size_t>(row), c);
        }
        text += L"\r\n";
    }
    PutOnClipboard(GetParent(list_), text);
}

}  // namespace quenmarl
