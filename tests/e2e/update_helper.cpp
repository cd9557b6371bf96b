// Helper of the update end-to-end tests, run inside the test's Wine prefix (message boxes are
// answered by the e2e driver):
//   update_helper trust <certificate.der>       adds the certificate to the machine's Root store
// Built a second time as the stand-in installer (UPDATE_TEST_INSTALLER): it writes its own full
// path and its arguments to "<its path>.ran" and ends, with the exit code that the environment
// variable E2E_INSTALLER_EXIT_CODE names (0 without it), as a failed install would.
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
    wchar_t code[16] = {};
    return GetEnvironmentVariableW(L"E2E_INSTALLER_EXIT_CODE", code, 16) ? _wtoi(code) : 0;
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

int Run(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"trust" && argc == 3) return Trust(argv[2]);
    fwprintf(stderr, L"usage: update_helper trust <der>\n");
    return 2;
}
#endif

}  // namespace

int wmain(int argc, wchar_t** argv) { return Run(argc, argv); }
