// The Processes tab on the window's thread (run under Wine in a session with a display, or on
// Windows), over a fake process table of 2000 processes and 30 rules, sorted by handles with two
// processes selected:
//   - one refresh: the newest table taken, its rows built with the rules that cover each, sorted by
//     handles, the list told its count, the selection kept; timed for a poll whose values changed
//     but not the order, for one with a process more, and for one in which the selected and the top
//     processes moved (the list then moves its selection and scrolls, which repaints);
//   - one screen of rows drawn: the virtual list repainted from its cell texts;
// against, measured in the same run, one screen of the same rows drawn by a plain report list
// that holds its texts (the recent alerts' kind of list). Each figure is the median of the rounds.
// Usage: processes_bench [rounds]   (default 200)
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_timing_win.h"
#include "app/application.h"
#include "common/clock.h"
#include "fake_process_source.h"
#include "memory_settings_store.h"
#include "ui/common_controls.h"
#include "ui/processes_page.h"

namespace {

using namespace quenmarl;
using bench::Median;
using bench::NowMs;

constexpr int kProcesses = 2000;

// A table as a poll that measured every process publishes it; `poll` tells the versions apart,
// `shift` moves the handle counts (and so the order), `extra` adds processes.
std::shared_ptr<const ProcessTable> MakeTable(std::uint64_t poll, std::uint32_t shift = 0, int extra = 0) {
    const wchar_t* const common[] = {L"chrome.exe", L"svchost.exe", L"msedgewebview2.exe", L"Code.exe",
                                     L"explorer.exe", L"RuntimeBroker.exe", L"conhost.exe", L"dllhost.exe"};
    auto table = std::make_shared<ProcessTable>();
    for (int i = 0; i < kProcesses + extra; ++i) {
        ProcessSample s;
        s.pid = 1000 + 4 * static_cast<std::uint32_t>(i);
        s.name = i % 3 == 0 ? L"app" + std::to_wstring(i) + L".exe" : common[i % 8];
        s.threadCount = 4 + static_cast<std::uint32_t>(i % 60);
        s.handleCount = 200 + static_cast<std::uint32_t>((i * 7 + shift) % 900);
        s.workingSetBytes = (50ull + i % 350) << 20;
        s.privateBytes = (40ull + i % 280) << 20;
        s.cpuPercent = static_cast<double>((i + poll) % 90) * 0.1;  // changes at every poll
        s.gdiObjects = static_cast<std::uint32_t>(i % 300);
        s.userObjects = static_cast<std::uint32_t>(i % 200);
        s.creationTime = 1000 + static_cast<std::uint64_t>(i);
        table->samples.push_back(std::move(s));
        table->given.push_back(kGivenHandles | kGivenMemory | kGivenTimes | kGivenGui);
    }
    table->everyProcess = true;
    table->poll = poll;
    return table;
}

RuleList MakeRules() {
    const wchar_t* const patterns[] = {L"chrome.exe", L"svchost.exe", L"Code.exe", L"explorer.exe, conhost.exe",
                                       L"msedge*.exe", L"Runtime*"};
    RuleList rules;
    for (std::uint32_t id = 1; id <= 30; ++id) {
        ThresholdRule r;
        r.id = id;
        r.processPattern = patterns[id % 6];
        rules.push_back(std::move(r));
    }
    return rules;
}

ProcessesPage* page = nullptr;

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY && page) {
        if (const std::optional<LRESULT> result = page->OnNotify(*reinterpret_cast<NMHDR*>(lParam))) return *result;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND MakeList(HWND host, DWORD extraStyle) {
    return CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS | extraStyle,
                           0, 0, 900, 400, host, nullptr, GetModuleHandleW(nullptr), nullptr);
}

void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

double DrawOnce(HWND list) {
    const double t = NowMs();
    RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    return NowMs() - t;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int rounds = argc > 1 ? std::max(10, _wtoi(argv[1])) : 200;
    EnsureCommonControls();
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = HostProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"QuenmarlProcessesBench";
    RegisterClassW(&windowClass);
    const HWND host = CreateWindowExW(0, windowClass.lpszClassName, L"processes bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                      0, 0, 940, 460, nullptr, nullptr, windowClass.hInstance, nullptr);

    MemorySettingsStore store;
    AppSettings settings;
    AlertHistory history;
    test::FakeProcessSource source;
    Application app(GetModuleHandleW(nullptr), store, settings, history, SystemClock(), source);
    app.rules.Append(MakeRules());

    std::shared_ptr<const ProcessTable> newest = MakeTable(1);
    ProcessesPage::Host services;
    services.table = [&newest] { return newest; };
    const HWND list = MakeList(host, LVS_OWNERDATA);
    ProcessesPage processes(list, app, services);
    page = &processes;
    processes.Show(true);
    // Sorted by handles, largest first; two processes selected, as a user would have them.
    NMLISTVIEW click{};
    click.hdr = {list, 0, static_cast<UINT>(LVN_COLUMNCLICK)};
    click.iSubItem = kProcessHandles;
    processes.OnNotify(click.hdr);
    ListView_SetItemState(list, 10, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_SetItemState(list, 500, LVIS_SELECTED, LVIS_SELECTED);
    Pump();

    // The baseline: the same screen of rows in a list that holds its texts.
    const HWND plain = MakeList(host, 0);
    ShowWindow(list, SW_HIDE);
    for (int c = 0; c < kProcessColumnCount; ++c) {
        LVCOLUMNW column{};
        column.mask = LVCF_WIDTH | LVCF_SUBITEM;
        column.cx = ListView_GetColumnWidth(list, c);
        column.iSubItem = c;
        ListView_InsertColumn(plain, c, &column);
    }
    const int screen = ListView_GetCountPerPage(list) + 1;
    for (int row = 0; row < screen; ++row) {
        std::wstring text = processes.CellText(static_cast<std::size_t>(row), 0);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = row;
        item.pszText = text.data();
        ListView_InsertItem(plain, &item);
        for (int c = 1; c < kProcessColumnCount; ++c) {
            text = processes.CellText(static_cast<std::size_t>(row), c);
            ListView_SetItemText(plain, row, c, text.data());
        }
    }
    Pump();

    std::vector<double> sameOrder, oneMore, moved, draw, drawPlain;
    std::uint64_t poll = 1;
    const auto refresh = [&](std::shared_ptr<const ProcessTable> table, std::vector<double>& times) {
        newest = std::move(table);
        const double t = NowMs();
        processes.Refresh();
        times.push_back(NowMs() - t);
        Pump();
    };
    for (int i = 0; i < rounds; ++i) {
        ShowWindow(plain, SW_HIDE);
        ShowWindow(list, SW_SHOW);
        const std::uint32_t shift = static_cast<std::uint32_t>(i % 2);
        refresh(MakeTable(++poll, shift), moved);  // after the last round's: moved, and a process fewer
        refresh(MakeTable(++poll, shift), sameOrder);
        refresh(MakeTable(++poll, shift, 1), oneMore);
        draw.push_back(DrawOnce(list));
        ShowWindow(list, SW_HIDE);
        ShowWindow(plain, SW_SHOW);
        drawPlain.push_back(DrawOnce(plain));
        Pump();
    }
    const double d = Median(draw), p = Median(drawPlain);
    std::printf("Processes tab: %d processes, 30 rules, sorted by handles, %d rows on screen, median of %d rounds\n",
                kProcesses, screen, rounds);
    std::printf("  one refresh, the order as it was          %8.3f ms\n", Median(sameOrder));
    std::printf("  one refresh, a process more               %8.3f ms\n", Median(oneMore));
    std::printf("  one refresh, the rows moved, one fewer    %8.3f ms   %.2fx a screen drawn\n", Median(moved), Median(moved) / d);
    std::printf("  one screen drawn, virtual list            %8.3f ms   %.2fx the plain list\n", d, d / p);
    std::printf("  one screen drawn, plain list (baseline)   %8.3f ms\n", p);
    page = nullptr;
    DestroyWindow(host);
    return 0;
}
