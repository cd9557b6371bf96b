// What the end-to-end helper programs (e2e_probe, e2e_driver) share: their output, the option
// parser, bounded waits, window facts read without sending messages, and memory inside another
// process for messages whose parameters point into the receiver.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/format.h"
#include "common/utf.h"

namespace quenmarl::e2e {

// Exit codes of both programs.
constexpr int kYes = 0;
constexpr int kNo = 1;
constexpr int kUsage = 2;

// One UTF-8 line on standard output, flushed at once so a script that kills us still has it.
inline void Print(std::wstring_view line) {
    const std::string bytes = WideToUtf8(line) + "\n";
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

inline int Usage(std::wstring_view tool, std::wstring_view why) {
    const std::string bytes = WideToUtf8(Format(L"%s: %s\n", tool, why));
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    return kUsage;
}

// --name value pairs and bare --flags after the command.
struct Options {
    std::map<std::wstring, std::wstring> values;

    std::optional<std::wstring> Text(const wchar_t* name) const {
        const auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    bool Has(const wchar_t* name) const { return values.count(name) != 0; }
    // Decimal or 0x-hex; nothing when absent or not a whole number.
    std::optional<unsigned long long> Number(const wchar_t* name) const {
        const auto text = Text(name);
        if (!text || text->empty()) return std::nullopt;
        const bool hex = text->rfind(L"0x", 0) == 0;
        wchar_t* end = nullptr;
        const unsigned long long v = std::wcstoull(text->c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
        if (*end != L'\0') return std::nullopt;
        return v;
    }
};

// argv[1] is the command; every later argument is --name value, or one of the bare `flags`.
inline std::optional<Options> ParseOptions(int argc, wchar_t** argv, std::initializer_list<std::wstring_view> flags) {
    Options options;
    for (int i = 2; i < argc; ++i) {
        std::wstring name = argv[i];
        if (name.rfind(L"--", 0) != 0) return std::nullopt;
        name.erase(0, 2);
        bool isFlag = false;
        for (std::wstring_view flag : flags) isFlag = isFlag || name == flag;
        if (isFlag) {
            options.values[name] = L"";
        } else if (i + 1 < argc) {
            options.values[name] = argv[++i];
        } else {
            return std::nullopt;
        }
    }
    return options;
}

inline std::wstring WindowText(HWND hwnd) {
    wchar_t buffer[512] = {};
    // InternalGetWindowText reads the title without sending a message, so a hung window cannot stall us.
    InternalGetWindowText(hwnd, buffer, 512);
    return buffer;
}

inline std::wstring WindowClass(HWND hwnd) {
    wchar_t buffer[256] = {};
    GetClassNameW(hwnd, buffer, 256);
    return buffer;
}

inline DWORD WindowProcess(HWND hwnd) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    return pid;
}

inline std::wstring HandleText(HWND hwnd) { return Format(L"0x%llx", reinterpret_cast<unsigned long long>(hwnd)); }

// Line feeds, carriage returns and tabs inside one printed field.
inline std::wstring Escaped(std::wstring_view text) {
    std::wstring out;
    for (wchar_t c : text) {
        if (c == L'\n') out += L"\\n";
        else if (c == L'\r') out += L"\\r";
        else if (c == L'\t') out += L"\\t";
        else out += c;
    }
    return out;
}

// Repeats `test` every 50 ms until it holds or the timeout has passed; it is always tried once.
template <typename Test>
bool WaitFor(unsigned long long timeoutMs, Test test) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        if (test()) return true;
        if (GetTickCount64() - start >= timeoutMs) return false;
        Sleep(50);
    }
}

// A block of memory inside another process, for messages whose parameters point to memory of the
// receiver (the list view and tooltip messages are not marshalled between processes).
class RemoteMemory {
public:
    RemoteMemory(HANDLE process, std::size_t size)
        : process_(process), address_(VirtualAllocEx(process, nullptr, size, MEM_COMMIT, PAGE_READWRITE)) {}
    ~RemoteMemory() {
        if (address_) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
    }
    RemoteMemory(const RemoteMemory&) = delete;
    RemoteMemory& operator=(const RemoteMemory&) = delete;

    explicit operator bool() const { return address_ != nullptr; }
    BYTE* at(std::size_t offset) const { return static_cast<BYTE*>(address_) + offset; }
    bool Write(std::size_t offset, const void* data, std::size_t size) const {
        return WriteProcessMemory(process_, at(offset), data, size, nullptr) != 0;
    }
    bool Read(std::size_t offset, void* data, std::size_t size) const {
        return ReadProcessMemory(process_, at(offset), data, size, nullptr) != 0;
    }

private:
    HANDLE process_;
    void* address_;
};

}  // namespace quenmarl::e2e
