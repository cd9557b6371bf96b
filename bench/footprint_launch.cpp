// The timer of bench/footprint: deletes a registry marker, starts a program and prints how long it
// took until the program wrote the marker, as "<milliseconds> <process id>". Usage:
//   footprint_launch <key under HKCU> <value> <program> [arguments...]
// The program is left running. Exit code 1 when it could not be started or wrote no marker in 60 s.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        std::fwprintf(stderr, L"usage: footprint_launch <key> <value> <program> [arguments...]\n");
        return 2;
    }
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, argv[1], 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_NOTIFY,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return 1;
    RegDeleteValueW(key, argv[2]);
    const HANDLE changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);

    std::wstring commandLine = L"\"" + std::wstring(argv[3]) + L"\"";
    for (int i = 4; i < argc; ++i) commandLine += L" " + std::wstring(argv[i]);

    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, changed, TRUE);
    QueryPerformanceCounter(&start);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(argv[3], commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 1;
    for (;;) {
        if (RegQueryValueExW(key, argv[2], nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) break;
        QueryPerformanceCounter(&now);
        if (now.QuadPart - start.QuadPart > 60 * frequency.QuadPart) return 1;
        RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, changed, TRUE);
        if (RegQueryValueExW(key, argv[2], nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) break;
        WaitForSingleObject(changed, 100);
    }
    QueryPerformanceCounter(&now);
    const double ms = static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
    std::wprintf(L"%.1f %lu\n", ms, process.dwProcessId);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}
