/*
 * Installs, finds and removes the elevated logon task through the Task Scheduler's COM interfaces.
 * Each of the three task functions at the end makes its own TaskRootFolder, which connects to the
 * service, and gives up when that fails. An install hands a new definition to
 * ComTaskDefinitionWriter, and WriteAdminTask drives that writer part by part up to registration.
 * The COM functions are looked up at run time, and strings for the service are made only after the
 * connection has begun, because their wrappers call through that table without a null test. Locals
 * holding strings or interfaces are declared after the root folder so that they are released
 * before it.
 */
#include "settings/admin_task_win.h"

#define SECURITY_WIN32
#include <security.h>

#include <memory>

#include "common/system_library_win.h"
#include "settings/elevation_win.h"
#include "settings/run_value_win.h"

namespace quenmarl {

using Microsoft::WRL::ComPtr;

// The shared header repeats these numbers without the Windows headers. The writer casts them
// straight to the service's enum types, so a mismatch has to stop the build here.
static_assert(kTaskLogonInteractiveToken == TASK_LOGON_INTERACTIVE_TOKEN);
static_assert(kTaskRunLevelHighest == TASK_RUNLEVEL_HIGHEST);
static_assert(kTaskInstancesIgnoreNew == TASK_INSTANCES_IGNORE_NEW);
static_assert(kTaskCreateOrUpdate == TASK_CREATE_OR_UPDATE);

namespace {

// The COM and automation entry points the task calls use, from ole32 and oleaut32 as loaded at the
// first call. Null members only when a library is missing; ComApartment then fails, and no BSTR
// or VARIANT is made without an apartment.
struct ComLibrary {
    decltype(&CoInitializeEx) initialize = SystemFunction<decltype(&CoInitializeEx)>(L"ole32.dll", "CoInitializeEx");
    decltype(&CoUninitialize) uninitialize = SystemFunction<decltype(&CoUninitialize)>(L"ole32.dll", "CoUninitialize");
    decltype(&CoCreateInstance) createInstance =
        SystemFunction<decltype(&CoCreateInstance)>(L"ole32.dll", "CoCreateInstance");
    decltype(&SysAllocStringLen) allocString =
        SystemFunction<decltype(&SysAllocStringLen)>(L"oleaut32.dll", "SysAllocStringLen");
    decltype(&SysFreeString) freeString = SystemFunction<decltype(&SysFreeString)>(L"oleaut32.dll", "SysFreeString");
    decltype(&VariantClear) clearVariant = SystemFunction<decltype(&VariantClear)>(L"oleaut32.dll", "VariantClear");

    // All six or nothing: with oleaut32 missing, COM could still start, but Bstr and Variant would
    // then call through null pointers.
    bool Complete() const {
        return initialize && uninitialize && createInstance && allocString && freeString && clearVariant;
    }
};

const ComLibrary& Com() {
    // A function-local static: the lookups run once, at the first call, and C++ makes that
    // initialization thread-safe.
    static const ComLibrary library;
    return library;
}

// An owned BSTR, for the duration of one call into the service.
class Bstr {
public:
    // The length is passed along, so the view needs no terminating null; SysAllocStringLen adds
    // one. A failed allocation leaves null, which SysFreeString accepts.
    explicit Bstr(std::wstring_view text) : s_(Com().allocString(text.data(), static_cast<UINT>(text.size()))) {}
    ~Bstr() { Com().freeString(s_); }
    // A copy would free the same string twice.
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR get() const { return s_; }

private:
    BSTR s_;
};

// An owned VARIANT, cleared at the end (VariantInit is an empty VARIANT: done by value here).
struct Variant : VARIANT {
    Variant() : VARIANT{} { vt = VT_EMPTY; }
    explicit Variant(std::wstring_view text) : Variant() {
        // Type and pointer are set together, since VariantClear goes by vt: it frees the string
        // for VT_BSTR and has nothing to free for VT_EMPTY.
        vt = VT_BSTR;
        bstrVal = Com().allocString(text.data(), static_cast<UINT>(text.size()));
    }
    ~Variant() { Com().clearVariant(this); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
};

// The three converters never throw: a value of another alternative becomes false, 0 or empty text.
// VARIANT_TRUE is -1, so a plain cast from bool would not give it.
VARIANT_BOOL ToVariantBool(const TaskValue& v) {
    const bool* b = std::get_if<bool>(&v);
    return b && *b ? VARIANT_TRUE : VARIANT_FALSE;
}
int ToInt(const TaskValue& v) {
    const int* i = std::get_if<int>(&v);
    return i ? *i : 0;
}
// The view points into v and is valid only as long as v is; Set copies it into a BSTR at once.
std::wstring_view ToText(const TaskValue& v) {
    const std::wstring* s = std::get_if<std::wstring>(&v);
    return s ? std::wstring_view(*s) : std::wstring_view();
}

// The answer for a property whose part was never obtained.
const HRESULT kPartMissing = E_POINTER;

}  // namespace

// The table is tested before the first call through it. hr_ then tells the destructor whether a
// CoUninitialize is owed: a thread already in another kind of apartment gets a failure code, and
// that call must not be balanced.
ComApartment::ComApartment()
    : hr_(Com().Complete() ? Com().initialize(nullptr, COINIT_APARTMENTTHREADED) : CO_E_DLLNOTFOUND) {}

ComApartment::~ComApartment() {
    if (SUCCEEDED(hr_)) Com().uninitialize();  // S_FALSE too: that call counted as well
}

// Each step needs the one before it, and any failure returns with folder_ still empty.
TaskRootFolder::TaskRootFolder() {
    if (!com_) return;
    if (FAILED(Com().createInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&service_))))
        return;
    // Four empty values mean the local computer and the account of the current process.
    Variant none;
    if (FAILED(service_->Connect(none, none, none, none))) return;
    Bstr root(L"\\");
    ComPtr<ITaskFolder> folder;
    // The folder goes through a local pointer, so folder_ is set only after a successful call.
    if (SUCCEEDED(service_->GetFolder(root.get(), &folder))) folder_ = std::move(folder);
}

// Each obtained interface is kept in a member, where later Set calls find it. A call that succeeds
// but yields a null pointer counts as unavailable.
bool ComTaskDefinitionWriter::Open(TaskPart part) {
    switch (part) {
        case TaskPart::RegistrationInfo:
            return SUCCEEDED(definition_->get_RegistrationInfo(&info_)) && info_;
        case TaskPart::Principal:
            return SUCCEEDED(definition_->get_Principal(&principal_)) && principal_;
        case TaskPart::Settings:
            return SUCCEEDED(definition_->get_Settings(&settings_)) && settings_;
        // Create adds a trigger to the definition on each call, so this part should be opened once
        // per definition; a second call would add a second trigger.
        case TaskPart::LogonTrigger: {
            ComPtr<ITriggerCollection> triggers;
            if (FAILED(definition_->get_Triggers(&triggers)) || !triggers) return false;
            return SUCCEEDED(triggers->Create(TASK_TRIGGER_LOGON, &trigger_)) && trigger_;
        }
        case TaskPart::LogonTriggerView:
            // As asks the same trigger object for its logon interface, so LogonTrigger has to be
            // opened first; without it the answer is false.
            return trigger_ && SUCCEEDED(trigger_.As(&logonTrigger_));
        case TaskPart::ExecAction: {
            ComPtr<IActionCollection> actions;
            ComPtr<IAction> action;
            if (FAILED(definition_->get_Actions(&actions)) || !actions) return false;
            if (FAILED(actions->Create(TASK_ACTION_EXEC, &action)) || !action) return false;
            // Only the program-action interface is kept. The collection holds the action itself,
            // so the local pointers can go.
            return SUCCEEDED(action.As(&action_));
        }
    }
    return false;
}

bool ComTaskDefinitionWriter::Set(TaskProperty property, const TaskValue& value) {
    using P = TaskProperty;
    // Built for every property, including those with a bool or a number, where it is empty and
    // unused.
    const Bstr text(ToText(value));
    // Stays in force when the property's part was not opened: Set then returns false without
    // touching a null pointer, and WriteAdminTask decides whether that matters.
    HRESULT hr = kPartMissing;
    switch (property) {
        case P::Author: if (info_) hr = info_->put_Author(text.get()); break;
        case P::Description: if (info_) hr = info_->put_Description(text.get()); break;
        case P::PrincipalId: if (principal_) hr = principal_->put_Id(text.get()); break;
        case P::PrincipalLogonType:
            if (principal_) hr = principal_->put_LogonType(static_cast<TASK_LOGON_TYPE>(ToInt(value)));
            break;
        case P::PrincipalRunLevel:
            if (principal_) hr = principal_->put_RunLevel(static_cast<TASK_RUNLEVEL_TYPE>(ToInt(value)));
            break;
        case P::PrincipalUser: if (principal_) hr = principal_->put_UserId(text.get()); break;
        case P::StartWhenAvailable: if (settings_) hr = settings_->put_StartWhenAvailable(ToVariantBool(value)); break;
        case P::DisallowStartIfOnBatteries:
            if (settings_) hr = settings_->put_DisallowStartIfOnBatteries(ToVariantBool(value));
            break;
        case P::StopIfGoingOnBatteries:
            if (settings_) hr = settings_->put_StopIfGoingOnBatteries(ToVariantBool(value));
            break;
        case P::AllowDemandStart: if (settings_) hr = settings_->put_AllowDemandStart(ToVariantBool(value)); break;
        case P::Enabled: if (settings_) hr = settings_->put_Enabled(ToVariantBool(value)); break;
        case P::Hidden: if (settings_) hr = settings_->put_Hidden(ToVariantBool(value)); break;
        case P::ExecutionTimeLimit: if (settings_) hr = settings_->put_ExecutionTimeLimit(text.get()); break;
        case P::MultipleInstances:
            if (settings_) hr = settings_->put_MultipleInstances(static_cast<TASK_INSTANCES_POLICY>(ToInt(value)));
            break;
        case P::TriggerId: if (logonTrigger_) hr = logonTrigger_->put_Id(text.get()); break;
        case P::TriggerUser: if (logonTrigger_) hr = logonTrigger_->put_UserId(text.get()); break;
        case P::ActionPath: if (action_) hr = action_->put_Path(text.get()); break;
        case P::ActionArguments: if (action_) hr = action_->put_Arguments(text.get()); break;
    }
    return SUCCEEDED(hr);
}

bool ComTaskDefinitionWriter::Register(std::wstring_view taskName, int flags, int logonType,
                                       std::wstring_view securityDescriptor) {
    const Bstr name(taskName);
    // No account and no password are passed: a task that runs with the interactive token of the
    // logged-on user stores no password.
    Variant noUser, noPassword;
    Variant sddl(securityDescriptor);
    ComPtr<IRegisteredTask> registered;
    return SUCCEEDED(folder_->RegisterTaskDefinition(name.get(), definition_.Get(), flags, noUser, noPassword,
                                                     static_cast<TASK_LOGON_TYPE>(logonType), sddl, &registered));
}

std::optional<std::wstring> SamCompatibleUserName() {
    // Secur32 brings the Kerberos and TLS stacks with it: loaded for the task install alone.
    static const auto getUserNameEx = SystemFunction<decltype(&GetUserNameExW)>(L"secur32.dll", "GetUserNameExW");
    wchar_t name[256];
    ULONG size = ARRAYSIZE(name);
    if (!getUserNameEx || !getUserNameEx(NameSamCompatible, name, &size)) return std::nullopt;
    return std::wstring(name, size);
}

// False also when the service cannot be reached, so it does not prove that the task is absent.
bool AdminTaskExists(const StartupTarget& target) {
    TaskRootFolder root;
    if (!root) return false;
    const Bstr name(target.taskName);
    ComPtr<IRegisteredTask> task;
    return SUCCEEDED(root.folder()->GetTask(name.get(), &task)) && task;
}

bool InstallAdminTask(const StartupTarget& target) {
    TaskRootFolder root;
    // User and path are read before anything is deleted, so an unknown program path leaves an
    // existing task untouched. A missing user name does not stop the install.
    const auto user = SamCompatibleUserName();
    const auto path = ProgramPathOf(target);
    if (!root || !path) return false;

    const Bstr name(target.taskName);
    root.folder()->DeleteTask(name.get(), 0);  // a stale definition goes; its absence is fine

    ComPtr<ITaskDefinition> definition;
    // The argument of NewTask is reserved and has to be 0.
    if (FAILED(root.service()->NewTask(0, &definition)) || !definition) return false;
    {
        ComTaskDefinitionWriter writer(root.folder(), definition.Get());
        if (!WriteAdminTask(writer, target.taskName, *path, user)) return false;
    }
    // Comes last because every earlier return must leave the Run value in place: a failed install
    // does not take that way of starting the program away.
    DeleteRunValue(target);  // the task alone starts the program now; a failure here changes nothing
    return true;
}

bool RemoveAdminTask(const StartupTarget& target) {
    TaskRootFolder root;
    if (!root) return false;
    const Bstr name(target.taskName);
    const HRESULT hr = root.folder()->DeleteTask(name.get(), 0);
    // A task that is already gone counts as removed, so a repeated call succeeds; any other error,
    // such as denied access, returns false.
    return SUCCEEDED(hr) || hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

}  // namespace quenmarl
