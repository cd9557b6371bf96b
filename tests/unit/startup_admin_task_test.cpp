/*
 * Runs WriteAdminTask against a fake writer that turns calls into lines of text, then compares or
 * searches those lines. The two Name overloads supply the words, RecordingWriter gathers them in
 * call order, and its public sets decide which parts and properties report failure. A test must
 * fill those sets before the call, because the writer consults them while the task is being
 * written. The first test pins the whole sequence; the later ones check just what must be present,
 * absent or last.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/utf.h"
#include "settings/admin_task.h"

namespace quenmarl {
namespace {

// There is no default label, so a value without a case reaches the "?" below the switch, and a
// recorded line such as "open ?" points at a part that needs a case here.
std::string Name(TaskPart part) {
    switch (part) {
        case TaskPart::RegistrationInfo: return "RegistrationInfo";
        case TaskPart::Principal: return "Principal";
        case TaskPart::Settings: return "Settings";
        case TaskPart::LogonTrigger: return "LogonTrigger";
        case TaskPart::LogonTriggerView: return "LogonTriggerView";
        case TaskPart::ExecAction: return "ExecAction";
    }
    return "?";
}

std::string Name(TaskProperty p) {
    using P = TaskProperty;
    switch (p) {
        case P::Author: return "Author";
        case P::Description: return "Description";
        case P::PrincipalId: return "PrincipalId";
        case P::PrincipalLogonType: return "PrincipalLogonType";
        case P::PrincipalRunLevel: return "PrincipalRunLevel";
        case P::PrincipalUser: return "PrincipalUser";
        case P::StartWhenAvailable: return "StartWhenAvailable";
        case P::DisallowStartIfOnBatteries: return "DisallowStartIfOnBatteries";
        case P::StopIfGoingOnBatteries: return "StopIfGoingOnBatteries";
        case P::AllowDemandStart: return "AllowDemandStart";
        case P::Enabled: return "Enabled";
        case P::Hidden: return "Hidden";
        case P::ExecutionTimeLimit: return "ExecutionTimeLimit";
        case P::MultipleInstances: return "MultipleInstances";
        case P::TriggerId: return "TriggerId";
        case P::TriggerUser: return "TriggerUser";
        case P::ActionPath: return "ActionPath";
        case P::ActionArguments: return "ActionArguments";
    }
    return "?";
}

// Records every call as one line of text, typed so that a number set as text or a flag set as a
// number shows: true/false for flags, #n for numbers, "..." for text.
class RecordingWriter final : public ITaskDefinitionWriter {
public:
    // Parts listed here make Open return false. The attempt is still recorded, so a test can tell
    // a failed open from one that was never tried.
    std::set<TaskPart> unavailable;
    // The same for Set: the line is recorded first and false is returned afterwards.
    std::set<TaskProperty> refused;
    bool registrationSucceeds = true;
    std::vector<std::string> calls;

    bool Open(TaskPart part) override {
        calls.push_back("open " + Name(part));
        return !unavailable.count(part);
    }
    bool Set(TaskProperty property, const TaskValue& value) override {
        std::string text;
        // The pointer form of get_if gives null unless the variant holds that type, so at most one
        // of the three branches adds text. A flag that arrived as the int 1 would be logged as #1
        // and not as true, which breaks the exact comparison.
        if (const bool* b = std::get_if<bool>(&value)) text = *b ? "true" : "false";
        // Appended piece by piece: GCC 12 at -O3 warns falsely about "literal" + std::string.
        if (const int* i = std::get_if<int>(&value)) text.append("#").append(std::to_string(*i));
        if (const std::wstring* s = std::get_if<std::wstring>(&value)) text.append("\"").append(WideToUtf8(*s)).append("\"");
        calls.push_back(Name(property) + "=" + text);
        return !refused.count(property);
    }
    bool Register(std::wstring_view name, int flags, int logonType, std::wstring_view sddl) override {
        // Logged before the result is returned, so a failed registration leaves a line too. The
        // quotes make an empty text visible: an empty sddl is logged as sddl "".
        calls.push_back("register \"" + WideToUtf8(name) + "\" flags #" + std::to_string(flags) + " logon #" +
                        std::to_string(logonType) + " sddl \"" + WideToUtf8(sddl) + "\"");
        return registrationSucceeds;
    }
};

// The space in the folder name matters: the expected ActionPath is this text unchanged, with no
// quotes added around it.
const std::wstring kPath = L"C:\\Program Files\\Quenmarl\\quenmarl.exe";
const std::wstring kUser = L"WORKSTATION\\anna";

TEST(AdminTaskTest, WritesEveryPropertyOfTheTaskInOrder) {
    RecordingWriter w;
    EXPECT_TRUE(WriteAdminTask(w, L"QuenmarlAdminAutoStart", kPath, kUser));
    // The order is part of the check: a part is opened before its properties are set, and
    // registration comes last. The user name is expected twice, once for the principal and once
    // for the trigger.
    const std::vector<std::string> expected = {
        "open RegistrationInfo",
        "Author=\"Quenmarl\"",
        "Description=\"Starts Quenmarl with administrator privileges at user logon\"",
        "open Principal",
        "PrincipalId=\"Principal\"",
        "PrincipalLogonType=#3",
        "PrincipalRunLevel=#1",
        "PrincipalUser=\"WORKSTATION\\anna\"",
        "open Settings",
        "StartWhenAvailable=true",
        "DisallowStartIfOnBatteries=false",
        "StopIfGoingOnBatteries=false",
        "AllowDemandStart=true",
        "Enabled=true",
        "Hidden=false",
        "ExecutionTimeLimit=\"PT0S\"",
        "MultipleInstances=#2",
        "open LogonTrigger",
        "open LogonTriggerView",
        "TriggerId=\"LogonTrigger\"",
        "TriggerUser=\"WORKSTATION\\anna\"",
        "open ExecAction",
        "ActionPath=\"C:\\Program Files\\Quenmarl\\quenmarl.exe\"",
        "ActionArguments=\"/tray\"",
        "register \"QuenmarlAdminAutoStart\" flags #6 logon #3 sddl \"\"",
    };
    EXPECT_EQ(w.calls, expected);
}

TEST(AdminTaskTest, WithoutAUserNameNoUserIsSet) {
    RecordingWriter w;
    EXPECT_TRUE(WriteAdminTask(w, L"T", kPath, std::nullopt));
    for (const std::string& call : w.calls) {
        // "User=" is the tail of both PrincipalUser= and TriggerUser=, so one search covers the
        // principal and the trigger.
        EXPECT_EQ(call.find("User="), std::string::npos) << call;
    }
    // rfind with position 0 can match at the very start only, so a result of 0 means "begins
    // with".
    EXPECT_EQ(w.calls.back().rfind("register", 0), 0u);
}

TEST(AdminTaskTest, ToleratedGapsStillRegister) {
    // Registration info and the logon view are optional; refused settings are ignored.
    RecordingWriter w;
    w.unavailable = {TaskPart::RegistrationInfo, TaskPart::LogonTriggerView};
    // Refusing the logon type is tolerated here, while refusing the run level is fatal in the next
    // test.
    w.refused = {TaskProperty::PrincipalLogonType, TaskProperty::Hidden, TaskProperty::Author};
    EXPECT_TRUE(WriteAdminTask(w, L"T", kPath, kUser));
    for (const std::string& call : w.calls) {
        // A refused Author would still be logged, so the missing line shows that Set is not even
        // tried once its part failed to open.
        EXPECT_NE(call.rfind("Author", 0), 0u);
        // The lines "open LogonTrigger" and "open LogonTriggerView" begin with "open", so this
        // prefix catches property lines alone.
        EXPECT_NE(call.rfind("Trigger", 0), 0u) << "no trigger properties without the logon view";
    }
    EXPECT_EQ(w.calls.back().rfind("register", 0), 0u);
}

TEST(AdminTaskTest, FailsBeforeRegistrationWhenAPartIsMissing) {
    // Each case breaks exactly one thing, so a failure names the requirement that was lost.
    const struct {
        const char* name;
        std::set<TaskPart> unavailable;
        std::set<TaskProperty> refused;
    } cases[] = {
        {"no principal", {TaskPart::Principal}, {}},
        {"run level refused", {}, {TaskProperty::PrincipalRunLevel}},
        {"no settings", {TaskPart::Settings}, {}},
        {"no logon trigger", {TaskPart::LogonTrigger}, {}},
        {"no program action", {TaskPart::ExecAction}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingWriter w;
        w.unavailable = c.unavailable;
        w.refused = c.refused;
        EXPECT_FALSE(WriteAdminTask(w, L"T", kPath, kUser));
        // The false result alone is not enough, since it could also follow a registration that
        // went through with an incomplete task.
        for (const std::string& call : w.calls) EXPECT_NE(call.rfind("register", 0), 0u);
    }

    RecordingWriter refusedRegistration;
    // Here the whole definition can be written and just the last step fails, so the false result
    // has to come from Register.
    refusedRegistration.registrationSucceeds = false;
    EXPECT_FALSE(WriteAdminTask(refusedRegistration, L"T", kPath, kUser));
}

}  // namespace
}  // namespace quenmarl
