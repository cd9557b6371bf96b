// e2e_probe: answers the questions about a running Quenmarl that a shell script cannot ask Wine
// directly: which windows exist and are visible, which processes run with how many threads, what a
// registry value holds (type and size included), whether a named event exists; and it sends or posts
// window messages as another program would. Every wait is bounded by --timeout.
//
//   find --class C --title T [--timeout MS] [--gone]
//       "<hwnd> <pid> <visible>" of the top-level window; exit 0 when found (with --gone: when it is
//       gone), 1 when the timeout passed first.
//   windows --pid N | --class C --title T
//       the visible top-level windows of the process, one "<hwnd>\t<class>\t<title>" line each.
//   wait-visible --pid N [--class C] [--title T] [--timeout MS]
//       waits for a visible top-level window of the process (class and title, when given, must match
//       exactly) and prints it as `windows` does; exit 1 on timeout.
//   send|post (--hwnd H | --class C --title T) --msg N [--wparam N] [--lparam N] [--timeout MS]
//       send waits for the message to be handled (at most the timeout) and prints the result.
//   reg --key K [--value V]
//       values under HKEY_CURRENT_USER\K, one "<name>\t<type>\t<bytes>\t<data>" line each (a single
//       one with --value); numbers in decimal, strings as they are, multi-strings as [a][b], other
//       data in hex. Exit 1 when the key or the value does not exist.
//   procs
//       "<pid>\t<threads>\t<name>\t<parent pid>" for every process of the snapshot.
//   modules --pid N
//       the full path of every module loaded in the process, one a line.
//   tips --pid N
//       the texts of every tooltip window of the process, one "<hwnd>\t<visible>\t<text>" line per
//       tool, line feeds and tabs shown as \n and \t. Wine's notification area (in explorer.exe)
//       keeps each icon's tip in a hidden tooltip and shows a balloon's text in a visible one
//       (balloon titles cannot be read back: Wine's tooltips do not answer TTM_GETTITLE).
//   event --name N
//       exit 0 when a named event of that name exists.
//
// Exit codes: 0 yes/done, 1 no/timeout, 2 usage error.
#include <windows.h>
#include <commctrl.h>
#include <fcntl.h>
#include <io.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/unique_handle_win.h"
#include "e2e_tool.h"

namespace quenmarl {
namespace {

using namespace e2e;

int Usage(std::wstring_view why) { return e2e::Usage(L"e2e_probe", why); }

// The top-level windows of one process, in z-order.
std::vector<HWND> TopLevelWindowsOf(DWORD pid) {
    struct Search {
        DWORD pid;
        std::vector<HWND> found;
    } search{pid, {}};
    EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            if (WindowProcess(hwnd) == s->pid) s->found.push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::vector<HWND> VisibleWindowsOf(DWORD pid) {
    std::vector<HWND> windows = TopLevelWindowsOf(pid);
    std::erase_if(windows, [](HWND hwnd) { return !IsWindowVisible(hwnd); });
    return windows;
}

void PrintWindowLine(HWND hwnd) {
    Print(Format(L"%s\t%s\t%s", HandleText(hwnd), WindowClass(hwnd), WindowText(hwnd)));
}

HWND FindByClassAndTitle(const Options& o) {
    const auto cls = o.Text(L"class");
    const auto title = o.Text(L"title");
    return FindWindowW(cls ? cls->c_str() : nullptr, title ? title->c_str() : nullptr);
}

// The window a command addresses: --hwnd, or --class and --title.
std::optional<HWND> TargetWindow(const Options& o) {
    if (const auto h = o.Number(L"hwnd")) return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(*h));
    if (!o.Has(L"class") && !o.Has(L"title")) return std::nullopt;
    return FindByClassAndTitle(o);
}

int Find(const Options& o) {
    if (!o.Has(L"class") && !o.Has(L"title")) return Usage(L"find needs --class or --title");
    const bool wantGone = o.Has(L"gone");
    HWND hwnd = nullptr;
    const bool met = WaitFor(o.Number(L"timeout").value_or(0), [&] {
        hwnd = FindByClassAndTitle(o);
        return wantGone ? hwnd == nullptr : hwnd != nullptr;
    });
    if (hwnd) Print(Format(L"%s %u %d", HandleText(hwnd), WindowProcess(hwnd), IsWindowVisible(hwnd) ? 1 : 0));
    return met ? kYes : kNo;
}

std::optional<DWORD> ProcessOf(const Options& o) {
    if (const auto pid = o.Number(L"pid")) return static_cast<DWORD>(*pid);
    if (!o.Has(L"class") && !o.Has(L"title")) return std::nullopt;
    HWND hwnd = FindByClassAndTitle(o);
    if (!hwnd) return 0;
    return WindowProcess(hwnd);
}

int Windows(const Options& o) {
    const auto pid = ProcessOf(o);
    if (!pid) return Usage(L"windows needs --pid, or --class and --title");
    if (*pid == 0) return kNo;
    for (HWND hwnd : VisibleWindowsOf(*pid)) PrintWindowLine(hwnd);
    return kYes;
}

int WaitVisible(const Options& o) {
    const auto pid = o.Number(L"pid");
    if (!pid) return Usage(L"wait-visible needs --pid");
    const auto cls = o.Text(L"class");
    const auto title = o.Text(L"title");
    HWND match = nullptr;
    const bool met = WaitFor(o.Number(L"timeout").value_or(0), [&] {
        for (HWND hwnd : VisibleWindowsOf(static_cast<DWORD>(*pid))) {
            if ((!cls || WindowClass(hwnd) == *cls) && (!title || WindowText(hwnd) == *title)) {
                match = hwnd;
                return true;
            }
        }
        return false;
    });
    if (!met) return kNo;
    PrintWindowLine(match);
    return kYes;
}

int Message(const Options& o, bool send) {
    const auto target = TargetWindow(o);
    const auto msg = o.Number(L"msg");
    if (!target || !msg) return Usage(L"send and post need --msg and --hwnd, or --class and --title");
    if (!*target || !IsWindow(*target)) {
        Print(L"no such window");
        return kNo;
    }
    const auto wParam = static_cast<WPARAM>(o.Number(L"wparam").value_or(0));
    const auto lParam = static_cast<LPARAM>(o.Number(L"lparam").value_or(0));
    if (!send) return PostMessageW(*target, static_cast<UINT>(*msg), wParam, lParam) ? kYes : kNo;
    DWORD_PTR result = 0;
    const auto timeout = static_cast<UINT>(o.Number(L"timeout").value_or(10000));
    if (!SendMessageTimeoutW(*target, static_cast<UINT>(*msg), wParam, lParam, SMTO_NORMAL, timeout, &result)) {
        Print(L"not handled in time");
        return kNo;
    }
    Print(Format(L"%llu", static_cast<unsigned long long>(result)));
    return kYes;
}

std::wstring TypeName(DWORD type) {
    switch (type) {
        case REG_NONE: return L"REG_NONE";
        case REG_SZ: return L"REG_SZ";
        case REG_EXPAND_SZ: return L"REG_EXPAND_SZ";
        case REG_BINARY: return L"REG_BINARY";
        case REG_DWORD: return L"REG_DWORD";
        case REG_MULTI_SZ: return L"REG_MULTI_SZ";
        case REG_QWORD: return L"REG_QWORD";
        default: return Format(L"type%u", type);
    }
}

std::wstring DataText(DWORD type, const std::vector<BYTE>& data) {
    const auto wideAt = [&](std::size_t byteOffset) {
        return std::wstring_view(reinterpret_cast<const wchar_t*>(data.data() + byteOffset),
                                 (data.size() - byteOffset) / sizeof(wchar_t));
    };
    if (type == REG_DWORD && data.size() == 4) {
        DWORD v;
        std::memcpy(&v, data.data(), 4);
        return Format(L"%u", v);
    }
    if ((type == REG_SZ || type == REG_EXPAND_SZ) && data.size() % 2 == 0) {
        std::wstring_view text = wideAt(0);
        if (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
        return std::wstring(text);
    }
    if (type == REG_MULTI_SZ && data.size() % 2 == 0) {
        std::wstring out;
        std::wstring_view rest = wideAt(0);
        while (!rest.empty() && rest.front() != L'\0') {
            const std::size_t end = std::min(rest.find(L'\0'), rest.size());
            out += Format(L"[%s]", rest.substr(0, end));
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
        return out;
    }
    std::wstring out;
    for (BYTE b : data) out += Format(L"%02x", b);
    return out;
}

int Registry(const Options& o) {
    const auto keyName = o.Text(L"key");
    if (!keyName) return Usage(L"reg needs --key");
    UniqueRegKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyName->c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
        Print(L"no such key");
        return kNo;
    }
    const auto printValue = [&](const std::wstring& name) {
        DWORD type = 0, size = 0;
        if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
        std::vector<BYTE> data(size);
        if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS) return false;
        data.resize(size);
        Print(Format(L"%s\t%s\t%u\t%s", name, TypeName(type), size, DataText(type, data)));
        return true;
    };
    if (const auto value = o.Text(L"value")) {
        if (printValue(*value)) return kYes;
        Print(L"no such value");
        return kNo;
    }
    std::vector<std::wstring> names;
    for (DWORD i = 0;; ++i) {
        wchar_t name[16384];
        DWORD length = 16384;
        if (RegEnumValueW(key.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, length);
    }
    for (const auto& name : names) printValue(name);
    return kYes;
}

int Processes() {
    UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return kNo;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        Print(Format(L"%u\t%u\t%s\t%u", entry.th32ProcessID, entry.cntThreads, entry.szExeFile,
                     entry.th32ParentProcessID));
    }
    return kYes;
}

int Modules(const Options& o) {
    const auto pid = o.Number(L"pid");
    if (!pid) return Usage(L"modules needs --pid");
    UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, static_cast<DWORD>(*pid)));
    if (!snapshot) return kNo;
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Module32FirstW(snapshot.get(), &entry); more; more = Module32NextW(snapshot.get(), &entry)) {
        Print(entry.szExePath);
    }
    return kYes;
}

int Tips(const Options& o) {
    const auto pid = o.Number(L"pid");
    if (!pid) return Usage(L"tips needs --pid");
    UniqueKernelHandle process(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE,
                                           static_cast<DWORD>(*pid)));
    if (!process) return kNo;
    constexpr std::size_t kChars = 1024;
    constexpr std::size_t kTextOffset = 256;
    RemoteMemory remote(process.get(), kTextOffset + kChars * sizeof(wchar_t));
    if (!remote) return kNo;

    const auto remoteText = [&]() -> std::wstring {
        std::vector<wchar_t> text(kChars, L'\0');
        if (!remote.Read(kTextOffset, text.data(), (kChars - 1) * sizeof(wchar_t))) return L"";
        return text.data();
    };
    const auto send = [](HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
        DWORD_PTR result = 0;
        SendMessageTimeoutW(hwnd, msg, w, l, SMTO_NORMAL, 5000, &result);
        return result;
    };
    static_assert(sizeof(TTTOOLINFOW) <= kTextOffset);
    const std::vector<wchar_t> zeros(kChars, L'\0');
    for (HWND tip : TopLevelWindowsOf(static_cast<DWORD>(*pid))) {
        if (WindowClass(tip) != TOOLTIPS_CLASSW) continue;
        const auto count = send(tip, TTM_GETTOOLCOUNT, 0, 0);
        for (DWORD_PTR i = 0; i < count; ++i) {
            remote.Write(kTextOffset, zeros.data(), zeros.size() * sizeof(wchar_t));
            TTTOOLINFOW info{};
            info.cbSize = sizeof(info);
            info.lpszText = reinterpret_cast<LPWSTR>(remote.at(kTextOffset));
            remote.Write(0, &info, sizeof(info));
            if (!send(tip, TTM_ENUMTOOLSW, i, reinterpret_cast<LPARAM>(remote.at(0)))) continue;
            Print(Format(L"%s\t%d\t%s", HandleText(tip), IsWindowVisible(tip) ? 1 : 0, Escaped(remoteText())));
        }
    }
    return kYes;
}

int Event(const Options& o) {
    const auto name = o.Text(L"name");
    if (!name) return Usage(L"event needs --name");
    UniqueKernelHandle event(OpenEventW(SYNCHRONIZE, FALSE, name->c_str()));
    return event ? kYes : kNo;
}

int Run(int argc, wchar_t** argv) {
    if (argc < 2) return Usage(L"command missing (find, windows, wait-visible, send, post, reg, procs, modules, event)");
    const std::wstring_view command = argv[1];
    const auto options = ParseOptions(argc, argv, {L"gone"});
    if (!options) return Usage(L"options are --name value pairs");
    if (command == L"find") return Find(*options);
    if (command == L"windows") return Windows(*options);
    if (command == L"wait-visible") return WaitVisible(*options);
    if (command == L"send") return Message(*options, true);
    if (command == L"post") return Message(*options, false);
    if (command == L"reg") return Registry(*options);
    if (command == L"procs") return Processes();
    if (command == L"modules") return Modules(*options);
    if (command == L"event") return Event(*options);
    if (command == L"tips") return Tips(*options);
    return Usage(L"unknown command");
}

}  // namespace
}  // namespace quenmarl

int wmain(int argc, wchar_t** argv) {
    // Plain LF line ends for the shell scripts that read the output.
    _setmode(_fileno(stdout), _O_BINARY);
    return quenmarl::Run(argc, argv);
}
