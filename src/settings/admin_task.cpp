#include "settings/admin_task.h"

namespace quenmarl {

bool WriteAdminTask(ITaskDefinitionWriter& w, std::wstring_view taskName, std::wstring_view programPath,
                    const std::optional<std::wstring>& user) {
    using P = TaskProperty;
    if (w.Open(TaskPart::RegistrationInfo)) {
        w.Set(P::Author, L"Quenmarl");
        w.Set(P::Description, L"Starts Quenmarl with administrator privileges at user logon");
    }

    if (!w.Open(TaskPart::Principal)) return false;
    w.Set(P::PrincipalId, L"Principal");
    w.Set(P::PrincipalLogonType, kTaskLogonInteractiveToken);
    // Without the highest run level the task would start the program unelevated while the mode reads
    // Admin and the Run value is gone: that is a failed install, not a smaller one.
    if (!w.Set(P::PrincipalRunLevel, kTaskRunLevelHighest)) return false;
    if (user) w.Set(P::PrincipalUser, *user);

    if (!w.Open(TaskPart::Settings)) return false;
    w.Set(P::StartWhenAvailable, true);
    w.Set(P::DisallowStartIfOnBatteries, false);
    w.Set(P::StopIfGoingOnBatteries, false);
    w.Set(P::AllowDemandStart, true);
    w.Set(P::Enabled, true);
    w.Set(P::Hidden, false);
    w.Set(P::ExecutionTimeLimit, L"PT0S");
    w.Set(P::MultipleInstances, kTaskInstancesIgnoreNew);

    if (!w.Open(TaskPart::LogonTrigger)) return false;
    if (w.Open(TaskPart::LogonTriggerView)) {
        w.Set(P::TriggerId, L"LogonTrigger");
        if (user) w.Set(P::TriggerUser, *user);
    }

    if (!w.Open(TaskPart::ExecAction)) return false;
    w.Set(P::ActionPath, std::wstring(programPath));
    w.Set(P::ActionArguments, L"/tray");

    return w.Register(taskName, kTaskCreateOrUpdate, kTaskLogonInteractiveToken, L"");
}

}  // namespace quenmarl
