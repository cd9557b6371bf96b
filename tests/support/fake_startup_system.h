// An in-memory start-at-logon system: the task, the Run value, elevation and the elevation prompt.
// The elevated copy started through RunElevated carries out the task switches on the same state.
#pragma once

#include <string>
#include <vector>

#include "settings/startup_mode.h"

namespace quenmarl::testing {

class FakeStartupSystem final : public IStartupSystem {
public:
    // The state the system is in.
    bool taskPresent = false;
    bool runValuePresent = false;
    bool elevated = false;

    // How it answers.
    bool promptAccepted = true;    // the user confirms the elevation prompt
    bool copyGivesHandle = true;   // the shell hands back a process to wait for
    bool taskServiceWorks = true;  // installing and removing the task succeed
    bool runKeyWritable = true;

    // What was asked of it: the parameters of every elevated start, in order.
    std::vector<std::wstring> elevatedStarts;

    bool AdminTaskExists() override { return taskPresent; }
    bool IsRunValuePresent() override { return runValuePresent; }
    bool IsElevated() override { return elevated; }

    bool InstallAdminTask() override {
        if (!taskServiceWorks) return false;
        taskPresent = true;
        runValuePresent = false;
        return true;
    }
    bool RemoveAdminTask() override {
        if (!taskServiceWorks) return false;
        taskPresent = false;
        return true;
    }
    bool SetRunValue(bool enable) override {
        if (!runKeyWritable || (!enable && !runValuePresent)) return false;
        runValuePresent = enable;
        return true;
    }
    bool DeleteRunValue() override {
        if (!runKeyWritable) return false;
        runValuePresent = false;
        return true;
    }
    bool RunElevated(std::wstring_view parameters, bool wait, std::uint32_t* exitCode) override {
        elevatedStarts.emplace_back(parameters);
        if (!promptAccepted) return false;
        bool ok = true;
        if (parameters == kInstallAdminTaskSwitch) ok = InstallAdminTask();
        if (parameters == kRemoveAdminTaskSwitch) ok = RemoveAdminTask();
        if (wait && copyGivesHandle && exitCode) *exitCode = ok ? 0 : 1;
        return true;
    }
};

}  // namespace quenmarl::testing
