/*
 * Checks on the running system how the program finds its own path, tells whether it is elevated,
 * runs another program elevated and switches between its start modes. Tests that depend on the
 * rights or the platform skip themselves, because the outcome follows from how the test was
 * started. The mode test begins with a registered task and walks from Admin to LimitedUser to No,
 * each step building on the state the last one left.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "settings/elevation_win.h"
#include "settings/startup_system_win.h"
#include "startup_win_support.h"

namespace quenmarl {
namespace {

using namespace quenmarl::testing;

// A full path, so that no search order decides which program runs.
std::wstring SystemProgram(const wchar_t* file) {
    wchar_t dir[MAX_PATH];
    GetSystemDirectoryW(dir, MAX_PATH);
    return std::wstring(dir) + L"\\" + file;
}

TEST(ElevationWinTest, OwnProgramPathIsThisExecutable) {
    const auto path = OwnProgramPath();
    ASSERT_TRUE(path);
    EXPECT_EQ(std::filesystem::path(*path).filename(), L"win_tests.exe");
    EXPECT_TRUE(std::filesystem::is_regular_file(*path));
}

TEST(ElevationWinTest, ElevatedUnderWine) {
    if (!RunningUnderWine()) GTEST_SKIP() << "elevation depends on how the test was started";
    EXPECT_TRUE(IsElevated());
}

TEST(ElevationWinTest, RunElevatedWaitsAndPassesTheExitCode) {
    const std::wstring cmd = SystemProgram(L"cmd.exe");
    // Neither 7 nor 0, so a code that was never written can't pass for a result.
    std::uint32_t code = 99;
    ASSERT_TRUE(RunElevated(L"/c exit 7", true, &code, cmd));
    EXPECT_EQ(code, 7u);
    ASSERT_TRUE(RunElevated(L"/c exit 0", true, &code, cmd));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(RunElevated(L"/c exit 3", false, nullptr, cmd)) << "without waiting: started is enough";
    // A program that can't be started gives false, unlike one that starts and ends with an error.
    EXPECT_FALSE(RunElevated(L"", true, &code, L"C:\\no such folder\\none.exe"));
}

TEST(ElevationWinTest, ModesChangeOnTheRealSystemWhenElevated) {
    if (!IsElevated()) GTEST_SKIP() << "needs an elevated process";
    const StartupTarget target = TestTarget();
    ScopedStartupState state({target.runValueName}, {target.taskName});
    ASSERT_TRUE(RegisterPlainTask(target.taskName));
    WindowsStartupSystem system(target);
    EXPECT_EQ(DetectStartMode(system), StartMode::Admin);
    EXPECT_TRUE(ChangeStartMode(system, StartMode::LimitedUser));
    EXPECT_FALSE(AdminTaskExists(target));
    // Leaving Admin removes the task and writes a Run value in its place. The path is quoted
    // because it holds a blank.
    EXPECT_EQ(ReadRunValue(target.runValueName)->text, L"\"C:\\Test Folder\\quenmarl.exe\" /tray");
    EXPECT_EQ(DetectStartMode(system), StartMode::LimitedUser);
    EXPECT_TRUE(ChangeStartMode(system, StartMode::No));
    EXPECT_EQ(DetectStartMode(system), StartMode::No);
}

}  // namespace
}  // namespace quenmarl
