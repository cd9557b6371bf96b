#include "settings/startup_mode.h"

namespace quenmarl {

StartMode DetectStartMode(IStartupSystem& system) {
    if (system.AdminTaskExists()) return StartMode::Admin;
    if (system.IsRunValuePresent()) return StartMode::LimitedUser;
    return StartMode::No;
}

bool ChangeStartMode(IStartupSystem& system, StartMode mode) {
    switch (mode) {
        case StartMode::No:
            if (system.AdminTaskExists() && !SetAdminTask(system, false)) return false;
            return system.DeleteRunValue();
        case StartMode::LimitedUser:
            // The task goes first even when a Run value exists beside it: with both present the task
            // wins the detection, so keeping it would leave the mode at Admin.
            if (system.AdminTaskExists() && !SetAdminTask(system, false)) return false;
            return system.IsRunValuePresent() || system.SetRunValue(true);
        case StartMode::Admin:
            // Installing also deletes the Run value, in the elevated copy too.
            return system.AdminTaskExists() || SetAdminTask(system, true);
    }
    return false;
}

bool SetAdminTask(IStartupSystem& system, bool install) {
    if (system.IsElevated()) return install ? system.InstallAdminTask() : system.RemoveAdminTask();
    // A declined prompt, a failed start or a copy that could not be waited for leaves the 1.
    std::uint32_t exitCode = 1;
    const bool started =
        system.RunElevated(install ? kInstallAdminTaskSwitch : kRemoveAdminTaskSwitch, true, &exitCode);
    return started && exitCode == 0;
}

bool RestartAsAdministrator(IStartupSystem& system) {
    if (system.IsElevated()) return false;
    return system.RunElevated(kRestartSwitch, false, nullptr);
}

}  // namespace quenmarl
