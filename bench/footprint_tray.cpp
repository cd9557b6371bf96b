// The baseline of bench/footprint: the least a tray program does, built with the program's toolchain
// and options. It adds a notification-area icon to a hidden window, writes its registry marker
// (HKCU\Software\QuenmarlBench, value MinimalTrayReady) and waits for messages. "-terminate" ends a
// running copy. With "--threads" it also has the threads every tray monitor has between polls: one
// that waits (the monitor thread) and one that ran a few milliseconds and ended (a start-up
// worker), so that the floor compared against includes what the platform keeps for them.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>

namespace {

DWORD WINAPI WaitForever(void* event) {
    WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
    return 0;
}

DWORD WINAPI WorkBriefly(void*) {
    Sleep(5);
    return 0;
}

constexpr wchar_t kClassName[] = L"QuenmarlBenchMinimalTray";
constexpr UINT kIconId = 1;
constexpr UINT kCallbackMessage = WM_APP + 1;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        NOTIFYICONDATAW icon{};
        icon.cbSize = sizeof icon;
        icon.hWnd = window;
        icon.uID = kIconId;
        Shell_NotifyIconW(NIM_DELETE, &icon);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
    if (wcsstr(commandLine, L"-terminate")) {
        if (const HWND running = FindWindowW(kClassName, nullptr)) SendMessageW(running, WM_CLOSE, 0, 0);
        return 0;
    }
    if (wcsstr(commandLine, L"--threads")) {
        const HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // kept for the life of the process
        if (const HANDLE waiter = CreateThread(nullptr, 0, WaitForever, never, 0, nullptr)) CloseHandle(waiter);
        if (const HANDLE worker = CreateThread(nullptr, 0, WorkBriefly, nullptr, 0, nullptr)) {
            WaitForSingleObject(worker, INFINITE);
            CloseHandle(worker);
        }
    }
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kClassName;
    if (!RegisterClassExW(&windowClass)) return 1;
    const HWND window = CreateWindowExW(0, kClassName, L"Minimal tray", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
                                        CW_USEDEFAULT, 0, nullptr, nullptr, instance, nullptr);
    if (!window) return 1;

    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = window;
    icon.uID = kIconId;
    icon.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
    icon.uCallbackMessage = kCallbackMessage;
    icon.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wcscpy_s(icon.szTip, L"Minimal tray");
    Shell_NotifyIconW(NIM_ADD, &icon);

    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\QuenmarlBench", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
        const DWORD ready = 1;
        RegSetValueExW(key, L"MinimalTrayReady", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&ready), sizeof ready);
        RegCloseKey(key);
    }

    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
