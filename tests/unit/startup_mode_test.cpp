/*
 * Drives ChangeStartMode, DetectStartMode and RestartAsAdministrator against a fake system whose
 * state is a handful of flags. A row of kTransitions gives the state before, the target, one fault
 * to inject, and the state, result and elevated start expected after. The table test loads a row
 * into a new fake, makes the change and compares, and on success reads the mode back through
 * DetectStartMode. Two smaller tests cover the order of detection and the restart.
 */
#include <gtest/gtest.h>

#include "fake_startup_system.h"
#include "settings/startup_mode.h"

namespace quenmarl {
namespace {

using testing::FakeStartupSystem;
using M = StartMode;

// A row injects one fault at most. None leaves all the abilities of the fake switched on.
enum class Fault { None, PromptDeclined, NoProcessHandle, TaskService, RunKey };

// State and result are separate columns because they can disagree. In "No to Admin, copy not
// waitable" the task exists afterwards, yet the change reports failure because there was no handle
// to wait on. The declined rows also fix the order of steps: from Limited User to Admin the Run
// value survives, so it may go only after the task is in place; from Admin to Limited User no Run
// value appears, so the task must go first.
struct Transition {
    const char* name;
    // task and run are independent, so a row can start with both set, as the last two do.
    bool task, run, elevated;  // the system before
    M to;
    Fault fault;
    bool taskAfter, runAfter;  // the system after
    bool result;
    // Null means that no elevated copy may be started at all, which is how "Admin to Admin: no
    // prompt" is checked.
    const wchar_t* elevatedStart;  // the switch of the elevated copy started, if any
};

// A null typed as a wide string pointer, so that it fits the same column as the two switches.
constexpr const wchar_t* kNone = nullptr;
constexpr const wchar_t* kInstall = kInstallAdminTaskSwitch;
constexpr const wchar_t* kRemove = kRemoveAdminTaskSwitch;

// clang-format off
const Transition kTransitions[] = {
    // name                                   task   run    elev   to               fault                   task'  run'   result elevated copy
    {"No to Limited User",                    false, false, false, M::LimitedUser,  Fault::None,            false, true,  true,  kNone},
    {"No to Limited User, Run key refuses",   false, false, false, M::LimitedUser,  Fault::RunKey,          false, false, false, kNone},
    {"No to Admin, elevated: directly",       false, false, true,  M::Admin,        Fault::None,            true,  false, true,  kNone},
    {"No to Admin through the prompt",        false, false, false, M::Admin,        Fault::None,            true,  false, true,  kInstall},
    {"No to Admin, prompt declined",          false, false, false, M::Admin,        Fault::PromptDeclined,  false, false, false, kInstall},
    {"No to Admin, copy not waitable",        false, false, false, M::Admin,        Fault::NoProcessHandle, true,  false, false, kInstall},
    {"No to Admin, task service fails",       false, false, true,  M::Admin,        Fault::TaskService,     false, false, false, kNone},
    {"No to Admin, copy fails",               false, false, false, M::Admin,        Fault::TaskService,     false, false, false, kInstall},
    {"No to No",                              false, false, false, M::No,           Fault::None,            false, false, true,  kNone},
    {"Limited User to No",                    false, true,  false, M::No,           Fault::None,            false, false, true,  kNone},
    {"Limited User to No, Run key refuses",   false, true,  false, M::No,           Fault::RunKey,          false, true,  false, kNone},
    {"Limited User to Admin",                 false, true,  false, M::Admin,        Fault::None,            true,  false, true,  kInstall},
    {"Limited User to Admin, declined",       false, true,  false, M::Admin,        Fault::PromptDeclined,  false, true,  false, kInstall},
    {"Limited User to Limited User",          false, true,  false, M::LimitedUser,  Fault::None,            false, true,  true,  kNone},
    {"Admin to No",                           true,  false, false, M::No,           Fault::None,            false, false, true,  kRemove},
    {"Admin to No, elevated",                 true,  false, true,  M::No,           Fault::None,            false, false, true,  kNone},
    {"Admin to No, declined",                 true,  false, false, M::No,           Fault::PromptDeclined,  true,  false, false, kRemove},
    {"Admin to No, removal fails",            true,  false, true,  M::No,           Fault::TaskService,     true,  false, false, kNone},
    {"Admin to Limited User",                 true,  false, false, M::LimitedUser,  Fault::None,            false, true,  true,  kRemove},
    {"Admin to Limited User, declined",       true,  false, false, M::LimitedUser,  Fault::PromptDeclined,  true,  false, false, kRemove},
    {"Admin to Limited User, removal fails",  true,  false, true,  M::LimitedUser,  Fault::TaskService,     true,  false, false, kNone},
    {"Admin to Admin: no prompt",             true,  false, false, M::Admin,        Fault::None,            true,  false, true,  kNone},
    {"task and Run value to Limited User",    true,  true,  false, M::LimitedUser,  Fault::None,            false, true,  true,  kRemove},
    {"task and Run value to No",              true,  true,  true,  M::No,           Fault::None,            false, false, true,  kNone},
};
// clang-format on

TEST(StartModeTest, ChangesFollowTheTransitionTable) {
    for (const Transition& t : kTransitions) {
        // The checks below do not stop the loop, so several rows can fail in one run and the name
        // tells them apart.
        SCOPED_TRACE(t.name);
        FakeStartupSystem system;
        system.taskPresent = t.task;
        system.runValuePresent = t.run;
        system.elevated = t.elevated;
        // Each of the next four flags turns false for its own fault alone. With
        // Fault::TaskService, for example, the prompt is accepted and the Run key stays writable.
        system.promptAccepted = t.fault != Fault::PromptDeclined;
        system.copyGivesHandle = t.fault != Fault::NoProcessHandle;
        system.taskServiceWorks = t.fault != Fault::TaskService;
        system.runKeyWritable = t.fault != Fault::RunKey;

        EXPECT_EQ(ChangeStartMode(system, t.to), t.result);
        EXPECT_EQ(system.taskPresent, t.taskAfter);
        EXPECT_EQ(system.runValuePresent, t.runAfter);
        // A std::wstring must not be built from a null pointer, so null becomes an empty list
        // here. Declined rows still expect one entry: the start was attempted, and the fake
        // records it.
        const std::vector<std::wstring> expectedStarts =
            t.elevatedStart ? std::vector<std::wstring>{t.elevatedStart} : std::vector<std::wstring>{};
        EXPECT_EQ(system.elevatedStarts, expectedStarts);
        // After a failure the target need not be reached. A declined prompt on the way from Admin
        // to No, for example, leaves the task where it was.
        if (t.result) {
            EXPECT_EQ(DetectStartMode(system), t.to);
        }
    }
}

TEST(StartModeTest, DetectionPutsTheTaskBeforeTheRunValue) {
    // The four rows are all the combinations of the two flags. The last one decides the order:
    // with both present the answer is Admin.
    const struct {
        bool task, run;
        M mode;
    } cases[] = {{false, false, M::No}, {false, true, M::LimitedUser}, {true, false, M::Admin}, {true, true, M::Admin}};
    for (const auto& c : cases) {
        FakeStartupSystem system;
        system.taskPresent = c.task;
        system.runValuePresent = c.run;
        // The two flags are printed side by side, so a failure with both set shows 11.
        EXPECT_EQ(DetectStartMode(system), c.mode) << c.task << c.run;
    }
}

TEST(StartModeTest, RestartAsAdministratorOnlyWhenNotElevated) {
    FakeStartupSystem elevated;
    elevated.elevated = true;
    EXPECT_FALSE(RestartAsAdministrator(elevated));
    // The false result must mean that nothing was tried, not that a start failed.
    EXPECT_TRUE(elevated.elevatedStarts.empty());

    FakeStartupSystem limited;
    // Relies on the fake starting out not elevated and with the prompt accepted.
    EXPECT_TRUE(RestartAsAdministrator(limited));
    EXPECT_EQ(limited.elevatedStarts, std::vector<std::wstring>{kRestartSwitch});

    FakeStartupSystem declined;
    declined.promptAccepted = false;
    // A declined prompt gives the same false as being elevated already, so the result tells the
    // caller only whether a copy was started.
    EXPECT_FALSE(RestartAsAdministrator(declined));
}

}  // namespace
}  // namespace quenmarl
