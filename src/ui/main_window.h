// The main window (dialog 130 with menu 133): the rules list, the recent alerts, the settings page,
// the status line and the version link, and every command of its buttons and menus. It runs
// modeless on its own thread with a message loop of its own, which gives it its keyboard shortcuts.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/process_table.h"
#include "engine/rule.h"

namespace quenmarl {

class Application;
class IStartupSystem;

// The open main window, or null. Set first thing when the window is created and cleared whenever it
// closes; other threads read it to bring the window forward or to post to it.
std::atomic<HWND>& MainWindowHandle();

// The window's refresh timer (every 2 s). A timer message with this id posted to the window
// refreshes its lists and status line at once.
inline constexpr UINT_PTR IDT_MAIN_REFRESH = 0x9001;

// What the window asks of the user and of the system. Each member left empty takes the program's
// own: ShowMessageBox, the common file dialogs, the rule editor, the Windows start-up system.
struct MainWindowServices {
    enum class FileQuestion { ExportRules, ImportRules, AlertLogPath, SoundFile };

    std::function<int(HWND owner, std::wstring_view text, std::wstring_view caption, UINT style)> ask;
    std::function<std::optional<std::wstring>(HWND owner, FileQuestion question)> askFile;
    std::function<bool(HWND owner, ThresholdRule& rule, bool newRule)> editRule;
    std::function<void(HWND trayWindow)> startDownload;  // the installer download of a known update
    // The Processes tab's: the file shown selected in its folder, and the newest process table
    // (the engine's when empty).
    std::function<bool(const std::wstring& path)> showInFolder;
    std::function<std::shared_ptr<const ProcessTable>()> processTable;
    IStartupSystem* startup = nullptr;
};

struct MainWindowParams {
    Application& app;
    HWND trayWindow;  // receives the window's requests (update checks, the end of the program)
    MainWindowServices services;
    INT_PTR result = IDCANCEL;  // how the window ended: IDOK or IDCANCEL
};

// Creates the window, hidden until its opening has run; null when the template cannot be created.
// The parameters must outlive the window.
HWND CreateMainWindow(HINSTANCE resources, MainWindowParams& params);

// Creates the window and runs its message loop until it closes: IDOK or IDCANCEL.
INT_PTR RunMainWindow(HINSTANCE resources, MainWindowParams& params);

// Hands a message of the window's thread to the window's shortcuts and dialog keys; true when it
// was used there and must not be dispatched.
bool PreTranslateMainWindowMessage(HWND window, MSG& message);

// Fills the rules list again from the rule store: for tests and for measuring the fill.
void RefillRulesList(HWND window);

}  // namespace quenmarl
