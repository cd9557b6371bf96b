// The main window's Processes tab: a virtual list of every process of the engine's newest process
// table, sortable by any column, with the rules that cover each process, and the commands that act
// on a process (a rule made from it, its exclusion, its file's folder, a copy of the rows). The
// main window owns the page, hands it the list's notifications and shows or hides it.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/alert_sink.h"
#include "engine/process_table.h"

namespace quenmarl {

class Application;

class ProcessesPage {
public:
    struct Host {
        std::function<int(std::wstring_view text, std::wstring_view caption, UINT style)> ask;
        // Opens the rule editor as Add does on a new rule that `prefill` has filled; adds it on OK.
        std::function<void(const std::function<void(ThresholdRule&)>& prefill)> addRule;
        // Shows the file selected in its folder; empty: the shell's.
        std::function<bool(const std::wstring& path)> showInFolder;
        // The newest process table; empty: the engine's.
        std::function<std::shared_ptr<const ProcessTable>()> table;
    };

    // The list is a report view with LVS_OWNERDATA; the page adds its columns.
    ProcessesPage(HWND list, Application& app, Host host);
    ~ProcessesPage();  // no longer a viewer of the engine's processes
    ProcessesPage(const ProcessesPage&) = delete;
    ProcessesPage& operator=(const ProcessesPage&) = delete;

    HWND List() const { return list_; }
    // Shown, the engine measures every process and the list follows each poll; hidden, neither.
    void Show(bool shown);
    bool Shown() const { return shown_; }
    // Takes the newest table when it is newer than the one shown (`force`: again in any case, as
    // after a change of the rules or the exclusions). Selection and scroll position stay with the
    // same processes.
    void Refresh(bool force = false);
    // The processes in violation of any rule are highlighted.
    void SetActiveAlerts(const ActiveAlertList& alerts);
    void SetColours(COLORREF highlightText, COLORREF highlightBackground, COLORREF excludedText);

    // The list's notifications: its cells, sort, type-ahead, colours and keys. Nothing when the
    // notice is not the list's or is left to the default handling.
    std::optional<LRESULT> OnNotify(const NMHDR& header);
    // The context menu at a screen point, or under the focused row for (-1, -1) (the menu key).
    void ShowContextMenu(HWND owner, POINT screen);
    // The page's commands; false for any other id.
    bool OnCommand(int id);
    // Adds the page's commands to a menu (after a separator), removes them, and sets their states.
    void AddCommands(HMENU menu) const;
    static void RemoveCommands(HMENU menu);
    void UpdateCommands(HMENU menu) const;

    // The rows as shown, in order: for tests and the benchmark.
    std::size_t RowCount() const { return rows_.rows.size(); }
    std::wstring CellText(std::size_t row, int column) const;
    int SortColumn() const { return sortColumn_; }
    bool SortDescending() const { return descending_; }

    void NewRuleForProcess();
    void ExcludeProcess();
    void OpenFileLocation();
    void CopyRows();

private:
    void AddColumns();
    void Sort(int column);
    void ShowSortArrow();
    // `newOrder`: the rows were sorted anew, so the list shows its top; otherwise the process on top
    // stays there.
    void RebuildRows(std::shared_ptr<const ProcessTable> table, bool newOrder);
    int FocusedOrFirstSelected() const;
    std::vector<int> SelectedRows() const;
    ProcessKey KeyOf(int row) const;
    LRESULT CustomDraw(NMLVCUSTOMDRAW& draw) const;
    int FindByName(int start, std::wstring_view typed) const;

    HWND list_;
    Application& app_;
    Host host_;
    bool shown_ = false;
    std::shared_ptr<const ProcessTable> table_;
    ProcessRows rows_;
    int sortColumn_ = kProcessName;
    bool descending_ = false;
    std::wstring excludedText_;
    std::wstring cellBuffer_;  // the text handed to the list for the cell it asked for
    std::set<std::uint32_t> violatingPids_;
    COLORREF highlightText_ = 0x00008B;
    COLORREF highlightBackground_ = 0xE2E2FF;
    COLORREF excludedTextColour_ = CLR_INVALID;  // CLR_INVALID: the platform's grey text
};

}  // namespace quenmarl
