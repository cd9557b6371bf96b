// The start-at-logon system as Windows gives it: the task service, the Run key, the process token
// and the shell's elevation prompt. The main window's "Start at Login" commands come through here.
#pragma once

#include <utility>

#include "settings/startup_mode.h"
#include "settings/startup_target.h"

namespace quenmarl {

class WindowsStartupSystem final : public IStartupSystem {
public:
    explicit WindowsStartupSystem(StartupTarget target = {}) : target_(std::move(target)) {}

    bool AdminTaskExists() override;
    bool IsRunValuePresent() override;
    bool IsElevated() override;
    bool InstallAdminTask() override;
    bool RemoveAdminTask() override;
    bool SetRunValue(bool enable) override;
    bool DeleteRunValue() override;
    bool RunElevated(std::wstring_view parameters, bool wait, std::uint32_t* exitCode) override;

private:
    StartupTarget target_;
};

// The operations on the program's own Run value and task.
StartMode DetectStartMode();
bool ChangeStartMode(StartMode mode);
bool SetAdminTask(bool install);
bool RestartAsAdministrator();

}  // namespace quenmarl
