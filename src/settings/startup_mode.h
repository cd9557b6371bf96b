// The three ways the program starts at logon, and how the main window reads and changes them.
//
// The mode is stored nowhere: it is read back from the system each time, the scheduled task before
// the Run value. IStartupSystem is the system seen by these operations: the task, the Run value,
// whether this process is elevated, and the elevation prompt that starts an elevated copy of the
// program. The Windows implementation is in startup_system_win.h.
#pragma once

#include <cstdint>
#include <string_view>

namespace quenmarl {

enum class StartMode {
    No,           // neither the Run value nor the task
    LimitedUser,  // the Run value: started as the logged-on user
    Admin,        // the scheduled task (and no Run value): started with the highest privileges
};

// Switches of the elevated copy that installs or removes the task and ends (exit code 0 on success).
inline constexpr wchar_t kInstallAdminTaskSwitch[] = L"--install-admin-task";
inline constexpr wchar_t kRemoveAdminTaskSwitch[] = L"--remove-admin-task";
inline constexpr wchar_t kRestartSwitch[] = L"-restart";

class IStartupSystem {
public:
    virtual ~IStartupSystem() = default;

    virtual bool AdminTaskExists() = 0;
    virtual bool IsRunValuePresent() = 0;
    virtual bool IsElevated() = 0;

    // Registers the task; on success the Run value is deleted.
    virtual bool InstallAdminTask() = 0;
    // Deletes the task; a missing task is success.
    virtual bool RemoveAdminTask() = 0;
    // Writes (enable) or deletes the Run value; deleting a missing value fails.
    virtual bool SetRunValue(bool enable) = 0;
    // Deletes the Run value; a missing value is success.
    virtual bool DeleteRunValue() = 0;
    // Starts the program again through the elevation prompt. True when it was started; with wait,
    // returns when it has ended, and stores its exit code when the process could be waited for.
    virtual bool RunElevated(std::wstring_view parameters, bool wait, std::uint32_t* exitCode) = 0;
};

StartMode DetectStartMode(IStartupSystem& system);

// Moves to the mode; true when the system is then in it. A failed step changes nothing after it.
bool ChangeStartMode(IStartupSystem& system, StartMode mode);

// Installs or removes the task: directly when elevated, otherwise through an elevated copy of the
// program, waiting for it; true only when that copy started and ended with exit code 0.
bool SetAdminTask(IStartupSystem& system, bool install);

// Starts an elevated instance with "-restart" unless this one is elevated already. True when it was
// started: the caller then closes its window and the new instance ends this one.
bool RestartAsAdministrator(IStartupSystem& system);

}  // namespace quenmarl
