// Helper of the update end-to-end tests, run inside the test's Wine prefix:
//   update_helper trust <certificate.der>       adds the certificate to the machine's Root store
//   update_helper box <caption> [button] [ms]   waits for a visible dialog box titled <caption>,
//                                               prints its text, and presses <button> (an id)
//   update_helper none <caption> <ms>           succeeds when no such box shows within <ms>
// Built a second time as the stand-in installer (UPDATE_TEST_INSTALLER): it writes its own full
// path and its arguments to "<its path>.ran" and ends.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

#ifdef UPDATE_TEST_INSTALLER
int Run(int, wchar_t**) {
    wchar_t own[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    const std::wstring record = std::wstring(own) + L".ran";
    if (FILE* f = _wfopen(record.c_str(), L"w")) {
        fwprintf(f, L"%ls\n%ls\n", own, GetCommandLineW());
        fclose(f);
    }
    return 0;
}
#else
int Trust(const wchar_t* path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (der.empty()) return 2;
    using AddToStore = BOOL(WINAPI*)(LPCWSTR, const BYTE*, DWORD);
    const auto add = reinterpret_cast<AddToStore>(reinterpret_cast<void*>(
        GetProcAddress(LoadLibraryW(L"crypt32.dll"), "CertAddEncodedCertificateToSystemStoreW")));
    if (!add || !add(L"Root", reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()))) {
        fwprintf(stderr, L"CertAddEncodedCertificateToSystemStoreW failed: %lu\n", GetLastError());
        return 1;
    }
    return 0;
}

HWND FindBox(const std::wstring& caption) {
    std::pair<const std::wstring*, HWND> search{&caption, nullptr};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<std::pair<const std::wstring*, HWND>*>(param);
            wchar_t text[256] = {}, name[32] = {};
            GetWindowTextW(window, text, 256);
            GetClassNameW(window, name, 32);
            // Only a message box has the text control; the progress dialog shares the caption.
            if (*s->first == text && std::wstring(name) == L"#32770" && IsWindowVisible(window) &&
                GetDlgItem(window, 0xFFFF)) {
                s->second = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.second;
}

HWND WaitForBox(const std::wstring& caption, DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    for (;;) {
        if (const HWND box = FindBox(caption)) return box;
        if (GetTickCount64() >= end) return nullptr;
        Sleep(50);
    }
}

int Box(const std::wstring& caption, int button, DWORD ms) {
    const HWND box = WaitForBox(caption, ms);
    if (!box) return 1;
    wchar_t text[1024] = {};
    // The program's message box keeps its text in the control the platform's own boxes use.
    GetDlgItemTextW(box, 0xFFFF, text, 1024);
    std::vector<char> utf8(4096);
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr);
    std::printf("%s\n", utf8.data());
    std::fflush(stdout);
    if (button) PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
    return 0;
}

int Run(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"trust" && argc == 3) return Trust(argv[2]);
    if (command == L"box" && argc >= 3) {
        return Box(argv[2], argc > 3 ? _wtoi(argv[3]) : 0, argc > 4 ? static_cast<DWORD>(_wtoi(argv[4])) : 20000);
    }
    if (command == L"none" && argc == 4) return WaitForBox(argv[2], static_cast<DWORD>(_wtoi(argv[3]))) ? 1 : 0;
    fwprintf(stderr, L"usage: update_helper trust <der> | box <caption> [button] [ms] | none <caption> <ms>\n");
    return 2;
}
#endif

}  // namespace

int wmain(int argc, wchar_t** argv) { return Run(argc, argv); }
