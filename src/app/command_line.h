// The program's command-line switches. Each is looked for as a case-sensitive substring of the whole
// command line, the program path included, so a switch text inside the path counts as given.
#pragma once

#include <cstdint>
#include <string_view>

namespace quenmarl {

struct CommandLineSwitches {
    // What the process does. Only one of the one-shot actions runs, in this order of precedence:
    // "--after-update" (the update watcher's copy of the program), "-terminate",
    // "--install-admin-task", "--remove-admin-task"; each ends the process when it is done.
    enum class Action : std::uint8_t { Start, AfterUpdate, Terminate, InstallAdminTask, RemoveAdminTask };
    Action action = Action::Start;
    bool startHidden = false;  // "/tray" or "-tray": no main window at start
    bool restart = false;      // "-restart": end a running instance before starting

    friend bool operator==(const CommandLineSwitches&, const CommandLineSwitches&) = default;
};

CommandLineSwitches ParseCommandLine(std::wstring_view commandLine);

}  // namespace quenmarl
