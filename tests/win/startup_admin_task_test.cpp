/*
 * Checks against the real Task Scheduler how the task that starts the program with administrator
 * rights at logon is registered, found and removed. Tests that touch a task first hand its name to
 * a ScopedStartupState, then act through the program's functions and look at the result with
 * AdminTaskExists or in the task's XML. The full install can't succeed under Wine, so that test
 * expects a different outcome there. To cover the rest of the definition anyway, another test puts
 * a forgiving writer between WriteAdminTask and the service.
 */
#include <gtest/gtest.h>

#include <string>

#include "settings/admin_task_win.h"
#include "startup_win_support.h"

namespace quenmarl {
namespace {

using namespace quenmarl::testing;
using Microsoft::WRL::ComPtr;

// Every failure gives an empty text. The searches in the tests then find nothing and fail, so no
// separate error is needed.
std::wstring TaskXml(const std::wstring& name) {
    TaskRootFolder root;
    if (!root) return {};
    BSTR bname = SysAllocString(name.c_str());
    ComPtr<IRegisteredTask> task;
    const HRESULT hr = root.folder()->GetTask(bname, &task);
    // Freed before the result is looked at, so both outcomes release it.
    SysFreeString(bname);
    if (FAILED(hr)) return {};
    BSTR xml = nullptr;
    if (FAILED(task->get_Xml(&xml)) || !xml) return {};
    // The XML string belongs to the caller. It is copied by its stored length and then freed.
    std::wstring text(xml, SysStringLen(xml));
    SysFreeString(xml);
    return text;
}

TEST(AdminTaskWinTest, ExistsAndRemoveAgainstARegisteredTask) {
    const StartupTarget target = TestTarget();
    ScopedStartupState state({target.runValueName}, {target.taskName});
    EXPECT_FALSE(AdminTaskExists(target));
    ASSERT_TRUE(RegisterPlainTask(target.taskName));
    EXPECT_TRUE(AdminTaskExists(target));

    // Written only to show that removing the task does not touch it.
    WriteRunValueRaw(target.runValueName, REG_SZ, L"\"C:\\q.exe\" /tray");
    EXPECT_TRUE(RemoveAdminTask(target));
    EXPECT_FALSE(AdminTaskExists(target));
    EXPECT_TRUE(IsRunValuePresent(target)) << "removing the task leaves the Run value alone";

    EXPECT_TRUE(RemoveAdminTask(target)) << "a missing task (0x80070002) is success";
}

TEST(AdminTaskWinTest, InstallRegistersOrFailsCleanly) {
    const StartupTarget target = TestTarget();
    ScopedStartupState state({target.runValueName}, {target.taskName});
    // The Run value is there beforehand because both outcomes say something about it: a failed
    // install has to keep it unchanged, a successful one has to remove it so the program is not
    // started twice.
    WriteRunValueRaw(target.runValueName, REG_SZ, L"\"C:\\q.exe\" /tray");

    const bool installed = InstallAdminTask(target);
    if (RunningUnderWine()) {
        // Wine's principal refuses the run level and its trigger collection has no logon trigger.
        EXPECT_FALSE(installed);
        EXPECT_FALSE(AdminTaskExists(target)) << "nothing registered";
        const auto value = ReadRunValue(target.runValueName);
        ASSERT_TRUE(value) << "the Run value is untouched";
        EXPECT_EQ(value->text, L"\"C:\\q.exe\" /tray");
    } else {
        ASSERT_TRUE(installed);
        EXPECT_TRUE(AdminTaskExists(target));
        EXPECT_FALSE(IsRunValuePresent(target)) << "the task replaces the Run value";
        const std::wstring xml = TaskXml(target.taskName);
        EXPECT_NE(xml.find(L"<RunLevel>HighestAvailable</RunLevel>"), std::wstring::npos) << xml;
        // Searched without a closing bracket, because the element may carry attributes.
        EXPECT_NE(xml.find(L"<LogonTrigger"), std::wstring::npos) << xml;
    }
}

// Forwards to the service's writer, and lets through what this task service cannot store (the run
// level, the logon type and the logon trigger), so the rest of the definition reaches the service.
class TolerantWriter final : public ITaskDefinitionWriter {
public:
    // Keeps only a reference, so the real writer has to outlive this one.
    explicit TolerantWriter(ITaskDefinitionWriter& real) : real_(real) {}
    // The service's own answer is remembered while the caller is told that the trigger opened.
    // WriteAdminTask therefore carries on, and Set knows that there is no trigger behind it. A
    // failure to open another part is passed on.
    bool Open(TaskPart part) override {
        const bool ok = real_.Open(part);
        if (part == TaskPart::LogonTrigger) haveTrigger_ = ok;
        return ok || (part == TaskPart::LogonTrigger);
    }
    // The service is asked first in each case, so what it can store does get stored. A refused
    // trigger id or user is forgiven only while no trigger could be opened; with a real trigger
    // the same refusal counts as a failure.
    bool Set(TaskProperty property, const TaskValue& value) override {
        const bool ok = real_.Set(property, value);
        return ok || property == TaskProperty::PrincipalRunLevel || property == TaskProperty::PrincipalLogonType ||
               (!haveTrigger_ && (property == TaskProperty::TriggerId || property == TaskProperty::TriggerUser));
    }
    // Nothing is forgiven here: a definition the service won't register fails the test.
    bool Register(std::wstring_view name, int flags, int logonType, std::wstring_view sddl) override {
        return real_.Register(name, flags, logonType, sddl);
    }

private:
    ITaskDefinitionWriter& real_;
    bool haveTrigger_ = false;
};

TEST(AdminTaskWinTest, TheServiceWriterSetsWhatTheServiceStores) {
    const StartupTarget target = TestTarget();
    // No Run value is named, since this test writes a task only.
    ScopedStartupState state({}, {target.taskName});
    {
        TaskRootFolder root;
        ASSERT_TRUE(root);
        ComPtr<ITaskDefinition> definition;
        // Gives an empty definition in memory. Nothing is registered until the writer's Register
        // is called.
        ASSERT_TRUE(SUCCEEDED(root.service()->NewTask(0, &definition)));
        ComTaskDefinitionWriter real(root.folder(), definition.Get());
        TolerantWriter writer(real);
        ASSERT_TRUE(WriteAdminTask(writer, target.taskName, L"C:\\Test Folder\\quenmarl.exe", SamCompatibleUserName()));
    }
    const std::wstring xml = TaskXml(target.taskName);
    for (const wchar_t* element : {
             // The run level, logon type and trigger are left out of this list because the writer
             // may have let their refusal pass. PT0S is a duration of zero, which the Task
             // Scheduler takes as no time limit.
             L"<Author>Quenmarl</Author>",
             L"<Description>Starts Quenmarl with administrator privileges at user logon</Description>",
             L"<StartWhenAvailable>true</StartWhenAvailable>",
             L"<DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>",
             L"<StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>",
             L"<AllowStartOnDemand>true</AllowStartOnDemand>",
             L"<Enabled>true</Enabled>",
             L"<Hidden>false</Hidden>",
             L"<ExecutionTimeLimit>PT0S</ExecutionTimeLimit>",
             L"<MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>",
         }) {
        EXPECT_NE(xml.find(element), std::wstring::npos) << WideToUtf8(element) << "\n" << WideToUtf8(xml);
    }
}

TEST(AdminTaskWinTest, SamCompatibleUserNameHasADomainPart) {
    const auto name = SamCompatibleUserName();
    ASSERT_TRUE(name);
    EXPECT_NE(name->find(L'\\'), std::wstring::npos) << WideToUtf8(*name);
}

}  // namespace
}  // namespace quenmarl
