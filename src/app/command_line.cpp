/*
 * Turns the command line into switches by plain substring search; at most one action is chosen,
 * while the tray and restart switches are read independently of it.
 */
#include "app/command_line.h"

namespace quenmarl {

CommandLineSwitches ParseCommandLine(std::wstring_view commandLine) {
    const auto has = [commandLine](std::wstring_view text) { return commandLine.find(text) != std::wstring_view::npos; };
    CommandLineSwitches switches;
    if (has(L"--after-update")) {
        switches.action = CommandLineSwitches::Action::AfterUpdate;
    } else if (has(L"-terminate")) {
        switches.action = CommandLineSwitches::Action::Terminate;
    } else if (has(L"--install-admin-task")) {
        switches.action = CommandLineSwitches::Action::InstallAdminTask;
    } else if (has(L"--remove-admin-task")) {
        switches.action = CommandLineSwitches::Action::RemoveAdminTask;
    }
    // A longer text that contains the switch matches too, so "--tray" and "--restart" count as
    // given.
    switches.startHidden = has(L"/tray") || has(L"-tray");
    switches.restart = has(L"-restart");
    return switches;
}

}  // namespace quenmarl
