// The scheduled task that starts the program elevated at logon, through the Task Scheduler 2.0
// objects. Every call initialises COM on its thread for its own duration, so any thread may call.
// COM, automation and Secur32 are loaded at the first such call: the tray needs none of them at start.
#pragma once

#include <windows.h>
#include <taskschd.h>
#include <wrl/client.h>

#include <optional>
#include <string>

#include "settings/admin_task.h"
#include "settings/startup_target.h"

// The logon trigger's own view, which the MinGW headers lack.
#ifndef __ILogonTrigger_INTERFACE_DEFINED__
#define __ILogonTrigger_INTERFACE_DEFINED__
struct ILogonTrigger : public ITrigger {
    virtual HRESULT STDMETHODCALLTYPE get_Delay(BSTR* delay) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Delay(BSTR delay) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_UserId(BSTR* user) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_UserId(BSTR user) = 0;
};
__CRT_UUID_DECL(ILogonTrigger, 0x72dade38, 0xfae4, 0x4b3e, 0xba, 0xf4, 0x5d, 0x00, 0x9a, 0xf0, 0x2b, 0x1c)
#endif

namespace quenmarl {

// True when the task service can be reached and its root folder holds the target's task.
bool AdminTaskExists(const StartupTarget& target = {});

// Registers the task (create or update) that starts the program with "/tray" at the user's logon
// with the highest run level; on success deletes the Run value.
bool InstallAdminTask(const StartupTarget& target = {});

// Deletes the task; success also when there is no such task. The Run value is not touched.
bool RemoveAdminTask(const StartupTarget& target = {});

// The current user as DOMAIN\user, or nothing when it cannot be read.
std::optional<std::wstring> SamCompatibleUserName();

// COM for the current thread, apartment-threaded, for the lifetime of the object. Fails when the
// COM library cannot be loaded.
class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    explicit operator bool() const { return SUCCEEDED(hr_); }

private:
    HRESULT hr_;
};

// A connection to the local task service and its root folder "\". COM is initialised first and
// released last.
class TaskRootFolder {
public:
    TaskRootFolder();
    explicit operator bool() const { return folder_ != nullptr; }
    ITaskService* service() const { return service_.Get(); }
    ITaskFolder* folder() const { return folder_.Get(); }

private:
    ComApartment com_;
    Microsoft::WRL::ComPtr<ITaskService> service_;
    Microsoft::WRL::ComPtr<ITaskFolder> folder_;
};

// Writes a new task definition through the service's setters and registers it in a folder.
class ComTaskDefinitionWriter final : public ITaskDefinitionWriter {
public:
    ComTaskDefinitionWriter(ITaskFolder* folder, ITaskDefinition* definition) : folder_(folder), definition_(definition) {}

    bool Open(TaskPart part) override;
    bool Set(TaskProperty property, const TaskValue& value) override;
    bool Register(std::wstring_view taskName, int flags, int logonType, std::wstring_view securityDescriptor) override;

private:
    Microsoft::WRL::ComPtr<ITaskFolder> folder_;
    Microsoft::WRL::ComPtr<ITaskDefinition> definition_;
    Microsoft::WRL::ComPtr<IRegistrationInfo> info_;
    Microsoft::WRL::ComPtr<IPrincipal> principal_;
    Microsoft::WRL::ComPtr<ITaskSettings> settings_;
    Microsoft::WRL::ComPtr<ITrigger> trigger_;
    Microsoft::WRL::ComPtr<ILogonTrigger> logonTrigger_;
    Microsoft::WRL::ComPtr<IExecAction> action_;
};

}  // namespace quenmarl
