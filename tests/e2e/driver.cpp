// e2e_driver: works a running program's windows as a user would, from another process: finds
// top-level windows by title, reads and selects list view rows, reads and sets texts and check
// boxes, clicks buttons, posts menu commands, answers message boxes, reads and changes a window's
// size. Every wait is bounded by --timeout (milliseconds; default 0: try once).
//
// A window is named by --hwnd H, or by --title T (exact) with optional --class C and --pid N; with
// a title the driver waits up to the timeout for a matching window, and takes the first one in
// z-order (`find` lists them all). A control inside it is named by --id N (decimal or 0x-hex), and
// by --control-class C as well where two controls share an id (the save dialog's list and its Save
// button are both 1).
//
//   find --title T [--class C] [--pid N] [--timeout MS] [--gone]
//       "<hwnd> <pid> <visible>" for every matching top-level window; exit 1 when none appeared
//       in time (with --gone: when one is still there).
//   rows WINDOW --id N
//       every row of the list view, its cells separated by tabs (tabs, CR and LF inside a cell
//       shown as \t, \r and \n).
//   columns WINDOW --id N
//       the header texts of the list view, tab-separated.
//   selection WINDOW --id N
//       the indexes of the selected rows, one a line.
//   select WINDOW --id N --rows I[,J...]
//       selects (and focuses the first of) these rows and only these; --rows none clears it.
//   controls WINDOW
//       every child window, one "<id>\t<class>\t<text>\t<visible>" line each.
//   get-text WINDOW [--id N]
//       the text of the control (or of the window).
//   set-text WINDOW --id N (--text T | --escaped-text T)
//       sets the text and tells the parent with EN_CHANGE, which a multi-line edit control does not
//       send for a set text. --text is taken as it stands; in --escaped-text, \n, \r and \t
//       stand for LF, CR and tab, and a doubled backslash for one.
//   type WINDOW --id N (--text T | --escaped-text T)
//       sends the text to the control character by character as WM_CHAR, as typing would (a LF
//       as the Enter key's CR).
//   get-check WINDOW --id N
//       0, 1 or 2 (BST_UNCHECKED, BST_CHECKED, BST_INDETERMINATE).
//   set-check WINDOW --id N --state 0|1
//       sets the state and, when it changed, posts the parent BN_CLICKED as a click would.
//   click WINDOW --id N [--bm-click]
//       posts the parent WM_COMMAND(N, BN_CLICKED) (a dialog's handling of the button); with
//       --bm-click sends the button BM_CLICK instead.
//   command WINDOW --id N
//       posts WM_COMMAND(N, 0) to the window, as choosing menu item N does.
//   box --title CAPTION [--press ID] [--timeout MS]
//       waits for a visible message box (a dialog, class #32770, with that caption and the message
//       text control 0xFFFF, which the system's boxes and the program's own have) and prints its
//       text; with --press, presses the button ID (1 OK, 2 Cancel, 6 Yes, 7 No...) and waits for
//       the box to close.
//   menu --key C [--pid N] [--timeout MS]
//       waits for an open pop-up menu (of the process), chooses the item whose mnemonic is C and
//       waits for the menu to close.
//   rect WINDOW [--id N]
//       "<left> <top> <right> <bottom> <visible>": the window's screen rectangle, or the control's
//       rectangle in its parent's client coordinates.
//   client WINDOW
//       "<width> <height>" of the window's client area.
//   visible WINDOW
//       exit 0 when the window is visible, 1 when not.
//   resize WINDOW --width W --height H [--left X --top Y]
//       sets the window's outer size (its minimum-size handling applies), and moves it when --left
//       and --top are given; prints `rect`.
//   ping WINDOW --every-ms N --for-ms T
//       sends the window WM_NULL every N ms for T ms and times each answer (waiting at most 5 s for
//       one); prints "<ms since the start> <answer ms>" for each (-1: no answer), then
//       "asked <count> slowest <ms> unanswered <count>".
//
// Exit codes: 0 yes/done, 1 no/timeout/not found, 2 usage error.
#include <windows.h>
#include <commctrl.h>
#include <fcntl.h>
#include <io.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/unique_handle_win.h"
#include "e2e_tool.h"

namespace quenmarl {
namespace {

using namespace e2e;

int Usage(std::wstring_view why) { return e2e::Usage(L"e2e_driver", why); }

constexpr UINT kSendTimeoutMs = 5000;

// A message answered within kSendTimeoutMs; nothing when the window did not answer.
std::optional<LRESULT> Send(HWND hwnd, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(hwnd, msg, wParam, lParam, SMTO_NORMAL, kSendTimeoutMs, &result)) return std::nullopt;
    return static_cast<LRESULT>(result);
}

std::vector<HWND> MatchingWindows(const Options& o) {
    struct Search {
        std::optional<std::wstring> title, cls;
        std::optional<unsigned long long> pid;
        std::vector<HWND> found;
    } search{o.Text(L"title"), o.Text(L"class"), o.Number(L"pid"), {}};
    EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            if ((!s->title || WindowText(hwnd) == *s->title) && (!s->cls || WindowClass(hwnd) == *s->cls) &&
                (!s->pid || WindowProcess(hwnd) == *s->pid)) {
                s->found.push_back(hwnd);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

unsigned long long TimeoutOf(const Options& o) { return o.Number(L"timeout").value_or(0); }

// The window a command addresses; null when it did not appear within the timeout.
HWND TargetWindow(const Options& o) {
    if (const auto h = o.Number(L"hwnd")) {
        HWND hwnd = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(*h));
        return IsWindow(hwnd) ? hwnd : nullptr;
    }
    HWND found = nullptr;
    WaitFor(TimeoutOf(o), [&] {
        const auto windows = MatchingWindows(o);
        found = windows.empty() ? nullptr : windows.front();
        return found != nullptr;
    });
    return found;
}

bool NamesWindow(const Options& o) { return o.Has(L"hwnd") || o.Has(L"title") || o.Has(L"class"); }

// The control --id inside the window (a direct child first, else any descendant), of class
// --control-class when given; the window itself without --id.
HWND TargetControl(HWND window, const Options& o) {
    if (!o.Has(L"id")) return window;
    const auto id = o.Number(L"id");
    if (!id) return nullptr;
    const auto cls = o.Text(L"control-class");
    HWND direct = GetDlgItem(window, static_cast<int>(*id));
    if (direct && (!cls || WindowClass(direct) == *cls)) return direct;
    struct Search {
        int id;
        const std::optional<std::wstring>& cls;
        HWND found = nullptr;
    } search{static_cast<int>(*id), cls};
    EnumChildWindows(
        window,
        [](HWND child, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            if (GetDlgCtrlID(child) != s->id || (s->cls && WindowClass(child) != *s->cls)) return TRUE;
            s->found = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// \n, \r, \t and \\ in an argument, so a script can pass line ends.
std::wstring Unescaped(std::wstring_view text) {
    std::wstring out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\\' && i + 1 < text.size()) {
            const wchar_t next = text[i + 1];
            if (next == L'n' || next == L'r' || next == L't' || next == L'\\') {
                out += next == L'n' ? L'\n' : next == L'r' ? L'\r' : next == L't' ? L'\t' : L'\\';
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

int Find(const Options& o) {
    if (!o.Has(L"title") && !o.Has(L"class")) return Usage(L"find needs --title or --class");
    const bool wantGone = o.Has(L"gone");
    std::vector<HWND> windows;
    const bool met = WaitFor(TimeoutOf(o), [&] {
        windows = MatchingWindows(o);
        return wantGone ? windows.empty() : !windows.empty();
    });
    for (HWND hwnd : windows) {
        Print(Format(L"%s %u %d", HandleText(hwnd), WindowProcess(hwnd), IsWindowVisible(hwnd) ? 1 : 0));
    }
    return met ? kYes : kNo;
}

// A list view of another process, read and changed through memory inside that process.
class RemoteListView {
public:
    static constexpr std::size_t kTextChars = 4096;
    static constexpr std::size_t kTextOffset = 512;

    explicit RemoteListView(HWND list)
        : list_(list),
          process_(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE,
                               WindowProcess(list))),
          remote_(process_.get(), kTextOffset + kTextChars * sizeof(wchar_t)) {
        static_assert(sizeof(LVITEMW) <= kTextOffset && sizeof(HDITEMW) <= kTextOffset);
    }
    explicit operator bool() const { return process_ && remote_; }

    int Rows() const { return static_cast<int>(Send(list_, LVM_GETITEMCOUNT).value_or(0)); }
    int Columns() const {
        const auto header = Send(list_, LVM_GETHEADER);
        if (!header || !*header) return 1;
        return static_cast<int>(Send(reinterpret_cast<HWND>(*header), HDM_GETITEMCOUNT).value_or(1));
    }

    std::optional<std::wstring> Cell(int row, int column) const {
        LVITEMW item{};
        item.iSubItem = column;
        item.cchTextMax = static_cast<int>(kTextChars);
        item.pszText = RemoteText();
        if (!remote_.Write(0, &item, sizeof(item))) return std::nullopt;
        const auto length = Send(list_, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), RemoteAddress());
        if (!length) return std::nullopt;
        return ReadText(static_cast<std::size_t>(*length));
    }

    std::optional<std::wstring> HeaderText(int column) const {
        const auto header = Send(list_, LVM_GETHEADER);
        if (!header || !*header) return std::nullopt;
        HDITEMW item{};
        item.mask = HDI_TEXT;
        item.cchTextMax = static_cast<int>(kTextChars);
        item.pszText = RemoteText();
        if (!remote_.Write(0, &item, sizeof(item))) return std::nullopt;
        if (!Send(reinterpret_cast<HWND>(*header), HDM_GETITEMW, static_cast<WPARAM>(column), RemoteAddress())
                 .value_or(0)) {
            return std::nullopt;
        }
        return ReadText(kTextChars - 1);
    }

    bool Selected(int row) const {
        return (Send(list_, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED).value_or(0) & LVIS_SELECTED) != 0;
    }

    // Row -1 sets the state of every row.
    bool SetState(int row, UINT state, UINT mask) const {
        LVITEMW item{};
        item.stateMask = mask;
        item.state = state;
        if (!remote_.Write(0, &item, sizeof(item))) return false;
        return Send(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(row), RemoteAddress()).value_or(0) != 0;
    }

private:
    LPWSTR RemoteText() const { return reinterpret_cast<LPWSTR>(remote_.at(kTextOffset)); }
    LPARAM RemoteAddress() const { return reinterpret_cast<LPARAM>(remote_.at(0)); }
    std::optional<std::wstring> ReadText(std::size_t length) const {
        std::vector<wchar_t> text(kTextChars, L'\0');
        if (!remote_.Read(kTextOffset, text.data(), (kTextChars - 1) * sizeof(wchar_t))) return std::nullopt;
        return std::wstring(text.data(), std::min(length, std::wcslen(text.data())));
    }

    HWND list_;
    UniqueKernelHandle process_;
    RemoteMemory remote_;
};

// The list view that a list command names, opened for remote access; runs `work` on it.
template <typename Work>
int WithList(const Options& o, Work work) {
    if (!NamesWindow(o) || !o.Has(L"id")) return Usage(L"list commands need a window and --id");
    HWND window = TargetWindow(o);
    HWND list = window ? TargetControl(window, o) : nullptr;
    if (!list) {
        Print(L"no such window or control");
        return kNo;
    }
    RemoteListView view(list);
    if (!view) {
        Print(L"cannot reach the list's process");
        return kNo;
    }
    return work(view);
}

// The texts of `count` cells, escaped and joined by tabs; nothing when one could not be read.
template <typename CellText>
std::optional<std::wstring> TabJoined(int count, CellText cellText) {
    std::wstring line;
    for (int i = 0; i < count; ++i) {
        const std::optional<std::wstring> text = cellText(i);
        if (!text) return std::nullopt;
        if (i > 0) line += L'\t';
        line += Escaped(*text);
    }
    return line;
}

int Rows(const Options& o) {
    return WithList(o, [](const RemoteListView& view) {
        for (int row = 0, rows = view.Rows(); row < rows; ++row) {
            const auto line = TabJoined(view.Columns(), [&](int column) { return view.Cell(row, column); });
            if (!line) return kNo;
            Print(*line);
        }
        return kYes;
    });
}

int Columns(const Options& o) {
    return WithList(o, [](const RemoteListView& view) {
        const auto line = TabJoined(view.Columns(), [&](int column) { return view.HeaderText(column); });
        if (!line) return kNo;
        Print(*line);
        return kYes;
    });
}

int Selection(const Options& o) {
    return WithList(o, [](const RemoteListView& view) {
        for (int row = 0, rows = view.Rows(); row < rows; ++row) {
            if (view.Selected(row)) Print(Format(L"%d", row));
        }
        return kYes;
    });
}

int Select(const Options& o) {
    const auto rowsText = o.Text(L"rows");
    if (!rowsText) return Usage(L"select needs --rows I[,J...] or --rows none");
    std::vector<int> rows;
    if (*rowsText != L"none") {
        for (std::size_t start = 0; start <= rowsText->size();) {
            const std::size_t comma = std::min(rowsText->find(L',', start), rowsText->size());
            const std::wstring piece = rowsText->substr(start, comma - start);
            wchar_t* end = nullptr;
            const long row = std::wcstol(piece.c_str(), &end, 10);
            if (piece.empty() || *end != L'\0' || row < 0) return Usage(L"--rows takes row indexes");
            rows.push_back(static_cast<int>(row));
            start = comma + 1;
        }
    }
    return WithList(o, [&](const RemoteListView& view) {
        if (!view.SetState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED)) return kNo;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i] >= view.Rows()) return kNo;
            const UINT state = LVIS_SELECTED | (i == 0 ? LVIS_FOCUSED : 0u);
            if (!view.SetState(rows[i], state, state)) return kNo;
        }
        return kYes;
    });
}

// The window and control a command names, or the exit code to return when there is none.
struct Target {
    HWND window = nullptr;
    HWND control = nullptr;
};

std::optional<Target> ResolveTarget(const Options& o, bool needsId) {
    if (!NamesWindow(o) || (needsId && !o.Has(L"id"))) return std::nullopt;
    Target target;
    target.window = TargetWindow(o);
    target.control = target.window ? TargetControl(target.window, o) : nullptr;
    return target;
}

template <typename Work>
int WithTarget(const Options& o, bool needsId, std::wstring_view usage, Work work) {
    const auto target = ResolveTarget(o, needsId);
    if (!target) return Usage(usage);
    if (!target->control) {
        Print(L"no such window or control");
        return kNo;
    }
    return work(*target);
}

std::optional<std::wstring> ControlText(HWND control) {
    const auto length = Send(control, WM_GETTEXTLENGTH);
    if (!length) return std::nullopt;
    std::wstring text(static_cast<std::size_t>(*length) + 1, L'\0');
    const auto copied = Send(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    if (!copied) return std::nullopt;
    text.resize(static_cast<std::size_t>(*copied));
    return text;
}

// What the parent of a control learns from a notification the control would send itself.
bool Notify(const Target& t, WORD code) {
    const int id = GetDlgCtrlID(t.control);
    return PostMessageW(GetParent(t.control), WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(t.control)) != 0;
}

int GetText(const Options& o) {
    return WithTarget(o, false, L"get-text needs a window", [](const Target& t) {
        const auto text = ControlText(t.control);
        if (!text) return kNo;
        Print(Escaped(*text));
        return kYes;
    });
}

// The text of --text as it stands, or of --escaped-text with its escapes replaced.
std::optional<std::wstring> TextArgument(const Options& o) {
    if (const auto text = o.Text(L"text")) return text;
    if (const auto text = o.Text(L"escaped-text")) return Unescaped(*text);
    return std::nullopt;
}

int SetText(const Options& o) {
    const auto text = TextArgument(o);
    if (!text) return Usage(L"set-text needs --text or --escaped-text");
    return WithTarget(o, true, L"set-text needs a window and --id", [&](const Target& t) {
        const std::wstring& value = *text;
        if (!Send(t.control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(value.c_str())).value_or(0)) return kNo;
        return Notify(t, EN_CHANGE) ? kYes : kNo;
    });
}

int Type(const Options& o) {
    const auto text = TextArgument(o);
    if (!text) return Usage(L"type needs --text or --escaped-text");
    return WithTarget(o, true, L"type needs a window and --id", [&](const Target& t) {
        for (wchar_t c : *text) {
            if (!Send(t.control, WM_CHAR, c == L'\n' ? L'\r' : c, 1)) return kNo;
        }
        return kYes;
    });
}

int GetCheck(const Options& o) {
    return WithTarget(o, true, L"get-check needs a window and --id", [](const Target& t) {
        const auto state = Send(t.control, BM_GETCHECK);
        if (!state) return kNo;
        Print(Format(L"%d", static_cast<int>(*state)));
        return kYes;
    });
}

int SetCheck(const Options& o) {
    const auto state = o.Number(L"state");
    if (!state || *state > 1) return Usage(L"set-check needs --state 0 or 1");
    return WithTarget(o, true, L"set-check needs a window and --id", [&](const Target& t) {
        const auto before = Send(t.control, BM_GETCHECK);
        if (!before) return kNo;
        if (static_cast<unsigned long long>(*before) == *state) return kYes;
        if (!Send(t.control, BM_SETCHECK, static_cast<WPARAM>(*state))) return kNo;
        return Notify(t, BN_CLICKED) ? kYes : kNo;
    });
}

int Click(const Options& o) {
    return WithTarget(o, true, L"click needs a window and --id", [&](const Target& t) {
        if (o.Has(L"bm-click")) return Send(t.control, BM_CLICK) ? kYes : kNo;
        return Notify(t, BN_CLICKED) ? kYes : kNo;
    });
}

int Command(const Options& o) {
    const auto id = o.Number(L"id");
    if (!NamesWindow(o) || !id) return Usage(L"command needs a window and --id");
    HWND window = TargetWindow(o);
    if (!window) {
        Print(L"no such window");
        return kNo;
    }
    return PostMessageW(window, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(*id), 0), 0) ? kYes : kNo;
}

int Box(const Options& o) {
    if (!o.Has(L"title")) return Usage(L"box needs --title");
    Options dialog = o;
    dialog.values[L"class"] = L"#32770";
    // A message box is the dialog with the message text control; a file dialog may share its caption.
    constexpr int kMessageTextId = 0xFFFF;
    HWND box = nullptr;
    WaitFor(TimeoutOf(o), [&] {
        for (HWND candidate : MatchingWindows(dialog)) {
            if (GetDlgItem(candidate, kMessageTextId) && IsWindowVisible(candidate)) {
                box = candidate;
                return true;
            }
        }
        return false;
    });
    if (!box) {
        Print(L"no such box");
        return kNo;
    }
    Print(Escaped(ControlText(GetDlgItem(box, kMessageTextId)).value_or(L"")));
    const auto press = o.Number(L"press");
    if (!press) return kYes;
    HWND button = GetDlgItem(box, static_cast<int>(*press));
    if (!button) {
        Print(L"no such button");
        return kNo;
    }
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(*press), BN_CLICKED), reinterpret_cast<LPARAM>(button));
    return WaitFor(std::max<unsigned long long>(TimeoutOf(o), 5000), [&] { return !IsWindow(box); }) ? kYes : kNo;
}

void PrintRect(const RECT& r, HWND hwnd) {
    Print(Format(L"%d %d %d %d %d", r.left, r.top, r.right, r.bottom, IsWindowVisible(hwnd) ? 1 : 0));
}

int Rect(const Options& o) {
    return WithTarget(o, false, L"rect needs a window", [&](const Target& t) {
        RECT r{};
        if (!GetWindowRect(t.control, &r)) return kNo;
        if (t.control != t.window) MapWindowPoints(HWND_DESKTOP, GetParent(t.control), reinterpret_cast<POINT*>(&r), 2);
        PrintRect(r, t.control);
        return kYes;
    });
}

int Client(const Options& o) {
    return WithTarget(o, false, L"client needs a window", [](const Target& t) {
        RECT r{};
        if (!GetClientRect(t.window, &r)) return kNo;
        Print(Format(L"%d %d", r.right, r.bottom));
        return kYes;
    });
}

int Visible(const Options& o) {
    return WithTarget(o, false, L"visible needs a window",
                      [](const Target& t) { return IsWindowVisible(t.control) ? kYes : kNo; });
}

int Resize(const Options& o) {
    const auto width = o.Number(L"width");
    const auto height = o.Number(L"height");
    if (!width || !height) return Usage(L"resize needs --width and --height");
    return WithTarget(o, false, L"resize needs a window", [&](const Target& t) {
        const auto left = o.Number(L"left");
        const auto top = o.Number(L"top");
        const UINT move = left && top ? 0 : SWP_NOMOVE;
        if (!SetWindowPos(t.window, nullptr, static_cast<int>(left.value_or(0)), static_cast<int>(top.value_or(0)),
                          static_cast<int>(*width), static_cast<int>(*height), move | SWP_NOZORDER | SWP_NOACTIVATE)) {
            return kNo;
        }
        RECT r{};
        GetWindowRect(t.window, &r);
        PrintRect(r, t.window);
        return kYes;
    });
}

// The open pop-up menu (class #32768) of the --pid process, or of any.
HWND OpenPopupMenu(const Options& o) {
    Options menu = o;
    menu.values.erase(L"title");
    menu.values[L"class"] = L"#32768";
    HWND found = nullptr;
    WaitFor(TimeoutOf(o), [&] {
        for (HWND hwnd : MatchingWindows(menu)) {
            if (IsWindowVisible(hwnd)) found = hwnd;
        }
        return found != nullptr;
    });
    return found;
}

// Chooses an item of the open pop-up menu by its mnemonic, as pressing its key would; the menu
// loop of the menu's thread reads the character from the thread's queue. Menu handles cannot be
// read from another process under Wine, so items are not found by id.
int Menu(const Options& o) {
    const auto key = o.Text(L"key");
    if (!key || key->size() != 1) return Usage(L"menu needs --key C (the item's mnemonic)");
    HWND popup = OpenPopupMenu(o);
    if (!popup) {
        Print(L"no open menu");
        return kNo;
    }
    if (!PostMessageW(popup, WM_CHAR, static_cast<WPARAM>(key->front()), 1)) return kNo;
    return WaitFor(std::max<unsigned long long>(TimeoutOf(o), 5000), [&] { return !IsWindowVisible(popup); }) ? kYes : kNo;
}

int Controls(const Options& o) {
    return WithTarget(o, false, L"controls needs a window", [](const Target& t) {
        EnumChildWindows(
            t.window,
            [](HWND child, LPARAM) -> BOOL {
                Print(Format(L"%d\t%s\t%s\t%d", GetDlgCtrlID(child), WindowClass(child), Escaped(WindowText(child)),
                             IsWindowVisible(child) ? 1 : 0));
                return TRUE;
            },
            0);
        return kYes;
    });
}

int Ping(const Options& o) {
    const auto every = o.Number(L"every-ms");
    const auto duration = o.Number(L"for-ms");
    if (!every || *every == 0 || !duration) return Usage(L"ping needs --every-ms and --for-ms");
    return WithTarget(o, false, L"ping needs a window", [&](const Target& t) {
        LARGE_INTEGER frequency{}, start{};
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
        const auto elapsedMs = [&] {
            LARGE_INTEGER now{};
            QueryPerformanceCounter(&now);
            return 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
        };
        unsigned asked = 0, unanswered = 0;
        double slowest = 0;
        for (unsigned long long due = 0; due < *duration; due += *every) {
            const double wait = static_cast<double>(due) - elapsedMs();
            if (wait > 0) Sleep(static_cast<DWORD>(wait));
            const double before = elapsedMs();
            const bool answered = Send(t.window, WM_NULL).has_value();
            const double took = elapsedMs() - before;
            ++asked;
            if (answered) slowest = std::max(slowest, took);
            else ++unanswered;
            Print(Format(L"%.0f %.1f", before, answered ? took : -1.0));
        }
        Print(Format(L"asked %u slowest %.1f unanswered %u", asked, slowest, unanswered));
        return kYes;
    });
}

int Run(int argc, wchar_t** argv) {
    if (argc < 2) {
        return Usage(L"command missing (find, rows, columns, selection, select, get-text, set-text, type, "
                     L"get-check, set-check, click, command, menu, box, controls, rect, client, visible, resize, ping)");
    }
    const std::wstring_view command = argv[1];
    const auto options = ParseOptions(argc, argv, {L"gone", L"bm-click"});
    if (!options) return Usage(L"options are --name value pairs");
    const Options& o = *options;
    if (command == L"find") return Find(o);
    if (command == L"rows") return Rows(o);
    if (command == L"columns") return Columns(o);
    if (command == L"selection") return Selection(o);
    if (command == L"select") return Select(o);
    if (command == L"get-text") return GetText(o);
    if (command == L"set-text") return SetText(o);
    if (command == L"type") return Type(o);
    if (command == L"get-check") return GetCheck(o);
    if (command == L"set-check") return SetCheck(o);
    if (command == L"click") return Click(o);
    if (command == L"command") return Command(o);
    if (command == L"box") return Box(o);
    if (command == L"rect") return Rect(o);
    if (command == L"client") return Client(o);
    if (command == L"visible") return Visible(o);
    if (command == L"resize") return Resize(o);
    if (command == L"menu") return Menu(o);
    if (command == L"controls") return Controls(o);
    if (command == L"ping") return Ping(o);
    return Usage(L"unknown command");
}

}  // namespace
}  // namespace quenmarl

int wmain(int argc, wchar_t** argv) {
    // Plain LF line ends for the shell scripts that read the output.
    _setmode(_fileno(stdout), _O_BINARY);
    return quenmarl::Run(argc, argv);
}
