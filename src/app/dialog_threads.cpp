#include "app/dialog_threads.h"

#include <atomic>

#include "app/tray_window.h"
#include "common/trace.h"
#include "resource.h"
#include "ui/alert_log_window.h"
#include "ui/common_controls.h"
#include "ui/main_window.h"

namespace quenmarl {
namespace {

// Set from the start of a main window's thread to its end. A second request that arrives before the
// new window has published its handle finds this set and leaves the one window to come forward by
// itself.
std::atomic<bool> mainDialogThreadRunning{false};

HINSTANCE ResourcesOf(HWND trayWindow) {
    return reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(trayWindow, GWLP_HINSTANCE));
}

LPARAM ApplicationOf(HWND trayWindow) {
    TrayWindow* tray = TrayWindow::From(trayWindow);
    return tray ? reinterpret_cast<LPARAM>(&tray->app()) : 0;
}

// The main window runs modeless in a loop of its own, which gives it its keyboard shortcuts.
void RunMainWindowOf(HWND trayWindow) {
    TrayWindow* tray = TrayWindow::From(trayWindow);
    if (!tray) return;
    MainWindowParams params{tray->app(), trayWindow, {}};
    RunMainWindow(ResourcesOf(trayWindow), params);
}

DWORD WINAPI MainDialogThread(void* parameter) {
    const HWND trayWindow = static_cast<HWND>(parameter);
    if (const HWND open = MainWindowHandle().load()) {
        SetForegroundWindow(open);
        return 0;
    }
    if (mainDialogThreadRunning.exchange(true)) return 0;
    DebugTrace(L"MainDialogThread");
    RunMainWindowOf(trayWindow);
    MainWindowHandle().store(nullptr);  // whichever way the window ended
    mainDialogThreadRunning.store(false);
    return 0;
}

DWORD WINAPI AlertLogDialogThread(void* parameter) {
    const HWND trayWindow = static_cast<HWND>(parameter);
    DebugTrace(L"AlertLogDialogThread");
    EnsureCommonControls();
    DialogBoxParamW(ResourcesOf(trayWindow), MAKEINTRESOURCEW(IDD_ALERT_LOG), nullptr, AlertLogDialogProc,
                    ApplicationOf(trayWindow));
    return 0;
}

void StartThread(LPTHREAD_START_ROUTINE body, HWND trayWindow) {
    UniqueKernelHandle thread(CreateThread(nullptr, 0, body, trayWindow, 0, nullptr));
    // Released at once: the thread ends with its window and is never joined.
}

}  // namespace

void StartMainDialogThread(HWND trayWindow) { StartThread(MainDialogThread, trayWindow); }

void StartAlertLogDialogThread(HWND trayWindow) { StartThread(AlertLogDialogThread, trayWindow); }

}  // namespace quenmarl
