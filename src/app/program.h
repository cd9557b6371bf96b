// The program's entry and start sequence.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace quenmarl {

class Application;
class TrayWindow;

// The whole run of the program: prepares the process-wide objects, carries out the one-shot
// switches, starts (or hands over to the running instance) and runs the message loop until the tray
// window ends it. Returns the process exit code.
int RunProgram(HINSTANCE instance, std::wstring_view commandLine);

// Hands over to a running instance, or loads everything, creates the tray window with its icon,
// starts monitoring and opens the main window unless started hidden. True when the message loop is
// to run; false when the program is to end at once (another instance runs, or the tray window could
// not be created).
bool StartSequence(Application& app, TrayWindow& tray, const std::wstring& className, const std::wstring& title);

// Finds the window of a running instance by class and title, posts it the terminate message and
// waits for it to go: at most 100 checks 50 ms apart. Returns whether it has gone.
bool EndRunningInstance(const wchar_t* className, const wchar_t* title);

}  // namespace quenmarl
