// The scheduled task that starts the program elevated at logon, as a list of definition properties.
//
// WriteAdminTask fills a task definition through ITaskDefinitionWriter and registers it. The Windows
// writer (admin_task_win.h) calls the task service's setters; tests record the calls, so every value
// is checked even where the task service at hand cannot store it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quenmarl {

// The task service's numbers for the values the task uses.
inline constexpr int kTaskLogonInteractiveToken = 3;
inline constexpr int kTaskRunLevelHighest = 1;
inline constexpr int kTaskInstancesIgnoreNew = 2;
inline constexpr int kTaskCreateOrUpdate = 6;

// Parts of a definition that have to be obtained (or created) before their properties are set.
enum class TaskPart {
    RegistrationInfo,
    Principal,
    Settings,
    LogonTrigger,      // a new logon trigger in the trigger collection
    LogonTriggerView,  // the logon-specific view of that trigger
    ExecAction,        // a new program action with its program-action view
};

enum class TaskProperty {
    Author,
    Description,
    PrincipalId,
    PrincipalLogonType,
    PrincipalRunLevel,
    PrincipalUser,
    StartWhenAvailable,
    DisallowStartIfOnBatteries,
    StopIfGoingOnBatteries,
    AllowDemandStart,
    Enabled,
    Hidden,
    ExecutionTimeLimit,
    MultipleInstances,
    TriggerId,
    TriggerUser,
    ActionPath,
    ActionArguments,
};

using TaskValue = std::variant<bool, int, std::wstring>;

class ITaskDefinitionWriter {
public:
    virtual ~ITaskDefinitionWriter() = default;
    // Obtains a part; false when it is not available. Properties are set on the part last opened
    // that holds them.
    virtual bool Open(TaskPart part) = 0;
    // Sets one property; false when the service refused it.
    virtual bool Set(TaskProperty property, const TaskValue& value) = 0;
    // Registers the definition under the name in the folder the writer was made for.
    virtual bool Register(std::wstring_view taskName, int flags, int logonType, std::wstring_view securityDescriptor) = 0;
};

// Fills in the task that starts programPath with "/tray" at the logon of user (the SAM-compatible
// DOMAIN\user; nullopt when it could not be read: the task then names no user) and registers it.
// Missing registration info and refused settings are tolerated; a missing principal, settings,
// trigger or action, or a principal that refuses the highest run level, fails before registration.
bool WriteAdminTask(ITaskDefinitionWriter& writer, std::wstring_view taskName, std::wstring_view programPath,
                    const std::optional<std::wstring>& user);

}  // namespace quenmarl
