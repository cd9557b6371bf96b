/*
 * Binds the start-at-logon operations to Windows: each method hands its call to the free function
 * of the same name, with the stored target or its program path where that function takes one. The
 * four functions at the end build a system on the default target for a single call, so no state is
 * kept between calls.
 */
#include "settings/startup_system_win.h"

#include "settings/admin_task_win.h"
#include "settings/elevation_win.h"
#include "settings/run_value_win.h"

namespace quenmarl {

bool WindowsStartupSystem::AdminTaskExists() { return quenmarl::AdminTaskExists(target_); }
bool WindowsStartupSystem::IsRunValuePresent() { return quenmarl::IsRunValuePresent(target_); }
// Without quenmarl:: the name would find this member first and call itself without end.
bool WindowsStartupSystem::IsElevated() { return quenmarl::IsElevated(); }
bool WindowsStartupSystem::InstallAdminTask() { return quenmarl::InstallAdminTask(target_); }
bool WindowsStartupSystem::RemoveAdminTask() { return quenmarl::RemoveAdminTask(target_); }
bool WindowsStartupSystem::SetRunValue(bool enable) { return quenmarl::SetRunValue(enable, target_); }
bool WindowsStartupSystem::DeleteRunValue() { return quenmarl::DeleteRunValue(target_); }
bool WindowsStartupSystem::RunElevated(std::wstring_view parameters, bool wait, std::uint32_t* exitCode) {
    return quenmarl::RunElevated(parameters, wait, exitCode, target_.programPath);
}

StartMode DetectStartMode() {
    WindowsStartupSystem system;
    // Passing the system picks the overload that takes one, so this is not recursion.
    return DetectStartMode(system);
}

bool ChangeStartMode(StartMode mode) {
    WindowsStartupSystem system;
    return ChangeStartMode(system, mode);
}

bool SetAdminTask(bool install) {
    WindowsStartupSystem system;
    return SetAdminTask(system, install);
}

bool RestartAsAdministrator() {
    WindowsStartupSystem system;
    return RestartAsAdministrator(system);
}

}  // namespace quenmarl
