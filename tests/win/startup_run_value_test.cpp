/*
 * Checks how the startup value in the registry is written, detected, repaired and deleted, and how
 * it gives way to a scheduled task. Each test builds a target, then a scoped state object for the
 * names it will touch, and only then calls the code under test. Stored text and type are read back
 * through the support helpers, so the assertions look at the raw value and not just at the
 * returned flags.
 */
#include <gtest/gtest.h>

#include "settings/run_value_win.h"
#include "startup_win_support.h"

namespace quenmarl {
namespace {

using namespace quenmarl::testing;

TEST(RunValueWinTest, WritesDetectsAndDeletesTheValue) {
    const StartupTarget target = TestTarget(L"C:\\Program Files\\Quenmarl\\quenmarl.exe");
    ScopedStartupState state({target.runValueName}, {});

    EXPECT_FALSE(IsRunValuePresent(target));
    ASSERT_TRUE(SetRunValue(true, target));
    const auto value = ReadRunValue(target.runValueName);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(value->text, L"\"C:\\Program Files\\Quenmarl\\quenmarl.exe\" /tray");
    // The text is 46 characters, so 47 with the null, or 94 bytes at two bytes per wchar_t.
    EXPECT_EQ(value->bytes, (value->text.size() + 1) * sizeof(wchar_t)) << "written with its terminating null";
    EXPECT_TRUE(IsRunValuePresent(target));

    EXPECT_TRUE(SetRunValue(false, target));
    EXPECT_FALSE(IsRunValuePresent(target));
    EXPECT_FALSE(SetRunValue(false, target)) << "deleting a missing value is a failed delete";
    EXPECT_TRUE(DeleteRunValue(target)) << "but the value is gone, which is all DeleteRunValue asks";
}

TEST(RunValueWinTest, AnyTypeCountsAsPresent) {
    const StartupTarget target = TestTarget();
    ScopedStartupState state({target.runValueName}, {});
    WriteRunValueRaw(target.runValueName, REG_EXPAND_SZ, L"%SystemRoot%\\x.exe");
    EXPECT_TRUE(IsRunValuePresent(target));
}

// An empty path makes SetRunValue fall back to the running module, here the test executable, so
// the expected text is built at run time.
TEST(RunValueWinTest, OwnPathWhenTheTargetNamesNone) {
    StartupTarget target = TestTarget(L"");
    ScopedStartupState state({target.runValueName}, {});
    ASSERT_TRUE(SetRunValue(true, target));
    wchar_t own[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, own, MAX_PATH), 0u);
    EXPECT_EQ(ReadRunValue(target.runValueName)->text, L"\"" + std::wstring(own) + L"\" /tray");
}

TEST(RunValueWinTest, RepairAddsTheTraySwitchOnlyWhereItIsMissing) {
    const struct {
        const char* name;
        // The missing row's 0 is never compared, as the loop moves on before the type check.
        DWORD type;
        const wchar_t* stored;
        const wchar_t* after;  // nullptr: the value is still missing
    } cases[] = {
        {"without switch: rewritten with the current path", REG_SZ, L"\"D:\\old place\\quenmarl.exe\"",
         L"\"C:\\Test Folder\\quenmarl.exe\" /tray"},
        {"capital switch kept", REG_SZ, L"\"D:\\old place\\quenmarl.exe\" /TRAY", L"\"D:\\old place\\quenmarl.exe\" /TRAY"},
        {"dash switch kept", REG_SZ, L"D:\\q.exe -tray", L"D:\\q.exe -tray"},
        {"not a plain string: kept", REG_EXPAND_SZ, L"%ProgramFiles%\\q.exe", L"%ProgramFiles%\\q.exe"},
        {"missing: stays missing", 0, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StartupTarget target = TestTarget();
        // Built inside the loop, so its scope ends with each case and not after the whole table.
        ScopedStartupState state({target.runValueName}, {});
        if (c.stored) WriteRunValueRaw(target.runValueName, c.type, c.stored);
        RepairRunValue(target);
        const auto value = ReadRunValue(target.runValueName);
        if (!c.after) {
            EXPECT_FALSE(value);
            // Nothing is left to compare, and the checks below would dereference an empty value.
            continue;
        }
        ASSERT_TRUE(value);
        EXPECT_EQ(value->text, c.after);
        EXPECT_EQ(value->type, c.type);
    }
}

TEST(RunValueWinTest, RepairDeletesTheValueBesideTheTask) {
    const StartupTarget target = TestTarget();
    ScopedStartupState state({target.runValueName}, {target.taskName});
    ASSERT_TRUE(RegisterPlainTask(target.taskName));
    // This value already has the switch, which alone would leave it untouched; it is the
    // registered task that makes the repair delete it.
    WriteRunValueRaw(target.runValueName, REG_SZ, L"\"C:\\q.exe\" /tray");
    RepairRunValue(target);
    EXPECT_FALSE(IsRunValuePresent(target));
    EXPECT_TRUE(AdminTaskExists(target)) << "the task is left as it is";
}

}  // namespace
}  // namespace quenmarl
