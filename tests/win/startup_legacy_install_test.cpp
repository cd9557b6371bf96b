/*
 * Checks how settings, data folder, Run value and scheduled task of an earlier install are taken
 * over. Each fixture test fills a private copy of that state, runs MigrateLegacyInstall or
 * DeleteLegacyTask on it and looks at what was moved, kept or removed. Several tests migrate
 * twice, because the function has to leave the program's own data alone on later starts. Tool
 * calls are recorded and not run, except where the real schtasks is tested, and the last test
 * measures how long a started tool may hold up its caller.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/known_folders.h"
#include "settings/elevation_win.h"
#include "settings/legacy_install_win.h"
#include "startup_win_support.h"

namespace quenmarl {
namespace {

using namespace quenmarl::testing;
namespace fs = std::filesystem;

// A legacy install of the test's own: its keys under HKCU\Software\<test name>, its Run values and
// task named after the test, an empty roaming folder, and a tool runner that records.
class LegacyInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both settings keys lie below this one key, so handing it to state_ covers them together.
        base_ = L"Software\\" + TestUniqueName();
        legacy_.legacySettingsKey = base_ + L"\\Ferrowick";
        legacy_.settingsKey = base_ + L"\\Quenmarl";
        legacy_.legacyRunValueName = TestUniqueName() + L".Ferrowick";
        legacy_.legacyTaskName = TestUniqueName() + L".Task";
        legacy_.target = TestTarget(L"C:\\New Place\\quenmarl.exe");
        // Records the call and starts nothing. The lambda holds a pointer to the fixture, so it
        // may be used only while the fixture lives.
        legacy_.runTool = [this](const std::wstring& app, const std::wstring& line) { tools_.push_back({app, line}); };
        // The list types are spelled out because emplace can't deduce them from bare braces.
        state_.emplace(std::initializer_list<std::wstring>{legacy_.legacyRunValueName, legacy_.target.runValueName},
                       std::initializer_list<std::wstring>{legacy_.legacyTaskName},
                       std::initializer_list<std::wstring>{base_});

        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        roaming_ = fs::path(temp) / TestUniqueName();
        // An earlier run that broke off may have left the folder behind, and the tests count on an
        // empty one.
        fs::remove_all(roaming_);
        fs::create_directories(roaming_);
        // Has to happen before a test migrates, or the move would work on the user's real roaming
        // folder.
        SetRoamingAppDataFolderForTesting(roaming_);
    }
    void TearDown() override {
        ResetRoamingAppDataFolderForTesting();
        std::error_code ec;
        // The form with an error code does not throw, so a file still in use can't keep the next
        // line from running.
        fs::remove_all(roaming_, ec);
        state_.reset();
    }

    // Creates the key when it is missing, so writing a first value is also how a test makes a
    // legacy or a current key exist.
    void SetValue(const std::wstring& keyPath, const std::wstring& name, DWORD type, const void* data, DWORD bytes) {
        UniqueRegKey key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(),
                                  nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key.get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
    }
    void SetText(const std::wstring& keyPath, const std::wstring& name, const std::wstring& text) {
        // The size is in bytes and counts the terminator, as the registry expects for text.
        SetValue(keyPath, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    // The first query gives the size and the second fills a buffer of exactly that size, so length
    // is no limit. A missing key or value gives an empty result.
    static std::vector<BYTE> Bytes(const std::wstring& keyPath, const std::wstring& name, DWORD* type) {
        UniqueRegKey key;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return {};
        DWORD bytes = 0;
        if (RegQueryValueExW(key.get(), name.c_str(), nullptr, type, nullptr, &bytes) != ERROR_SUCCESS) return {};
        std::vector<BYTE> data(bytes);
        RegQueryValueExW(key.get(), name.c_str(), nullptr, type, data.data(), &bytes);
        return data;
    }

    struct ToolRun {
        std::wstring application, commandLine;
    };
    std::wstring base_;
    LegacyInstall legacy_;
    std::vector<ToolRun> tools_;
    // Optional because the names it needs are known only in SetUp, and so that TearDown can end it
    // at a chosen moment.
    std::optional<ScopedStartupState> state_;
    fs::path roaming_;
};

TEST_F(LegacyInstallTest, CopiesEveryValueOnlyIntoANewlyCreatedKey) {
    const DWORD number = 45;
    const std::vector<BYTE> binary(6000, 0xA5);  // longer than any fixed buffer would hold
    // The literal adds a NUL of its own, which ends the list: 4 + 4 + 1 = 9 characters, 18 bytes.
    const wchar_t multi[] = L"one\0two\0";
    SetText(legacy_.legacySettingsKey, L"AlertLogPath", L"D:\\logs\\alerts.log");
    SetValue(legacy_.legacySettingsKey, L"PollIntervalSec", REG_DWORD, &number, sizeof number);
    SetValue(legacy_.legacySettingsKey, L"Blob", REG_BINARY, binary.data(), static_cast<DWORD>(binary.size()));
    SetValue(legacy_.legacySettingsKey, L"Exclusions", REG_MULTI_SZ, multi, sizeof multi);

    MigrateLegacyInstall(legacy_);
    for (const wchar_t* name : {L"AlertLogPath", L"PollIntervalSec", L"Blob", L"Exclusions"}) {
        DWORD typeFrom = 0, typeTo = 0;
        const auto from = Bytes(legacy_.legacySettingsKey, name, &typeFrom);
        const auto to = Bytes(legacy_.settingsKey, name, &typeTo);
        // Checked first, because two values that are both missing would compare as equal.
        EXPECT_FALSE(to.empty()) << WideToUtf8(name);
        EXPECT_EQ(to, from) << WideToUtf8(name);
        EXPECT_EQ(typeTo, typeFrom) << WideToUtf8(name);
    }

    // The next start finds the key: a changed legacy value is not copied again.
    SetText(legacy_.legacySettingsKey, L"AlertLogPath", L"E:\\elsewhere.log");
    MigrateLegacyInstall(legacy_);
    // The old path shows that the existing key stopped the second copy.
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, legacy_.settingsKey, L"AlertLogPath")->text, L"D:\\logs\\alerts.log");
}

TEST_F(LegacyInstallTest, AnExistingKeyIsNeverOverwritten) {
    SetText(legacy_.legacySettingsKey, L"SoundFile", L"legacy.wav");
    SetText(legacy_.legacySettingsKey, L"OnlyLegacy", L"x");
    // This one value makes the key exist. That decides for the whole key, so OnlyLegacy is not
    // added even though nothing stands in its way.
    SetText(legacy_.settingsKey, L"SoundFile", L"mine.wav");
    MigrateLegacyInstall(legacy_);
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, legacy_.settingsKey, L"SoundFile")->text, L"mine.wav");
    EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, legacy_.settingsKey, L"OnlyLegacy"));
}

TEST_F(LegacyInstallTest, NoLegacyKeyCreatesNothing) {
    MigrateLegacyInstall(legacy_);
    UniqueRegKey key;
    // Not even an empty key may appear: its presence would stop the settings from being copied on
    // a later start.
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, legacy_.settingsKey.c_str(), 0, KEY_READ, key.put()), ERROR_SUCCESS);
}

TEST_F(LegacyInstallTest, MovesTheDataFolderOnlyWhenTheNewOneIsAbsent) {
    fs::create_directories(roaming_ / L"Ferrowick");
    // The stream is a temporary and closes at the end of the statement. A file still open could
    // keep Windows from moving its folder.
    std::ofstream(roaming_ / L"Ferrowick" / L"rules.csv") << "legacy";
    MigrateLegacyInstall(legacy_);
    EXPECT_FALSE(fs::exists(roaming_ / L"Ferrowick"));
    EXPECT_TRUE(fs::is_regular_file(roaming_ / L"Quenmarl" / L"rules.csv"));

    // Both present: nothing moves.
    fs::create_directories(roaming_ / L"Ferrowick");
    // A different file name from the first round, so that merging the two folders would show as
    // well.
    std::ofstream(roaming_ / L"Ferrowick" / L"rules.json") << "legacy";
    MigrateLegacyInstall(legacy_);
    EXPECT_TRUE(fs::is_regular_file(roaming_ / L"Ferrowick" / L"rules.json"));
    EXPECT_FALSE(fs::exists(roaming_ / L"Quenmarl" / L"rules.json"));
}

// A plain file under the legacy folder's name stays where it is, and no new folder is made from
// it.
TEST_F(LegacyInstallTest, ALegacyFileOfTheNameIsNoFolder) {
    std::ofstream(roaming_ / L"Ferrowick") << "not a folder";
    MigrateLegacyInstall(legacy_);
    EXPECT_TRUE(fs::is_regular_file(roaming_ / L"Ferrowick"));
    EXPECT_FALSE(fs::exists(roaming_ / L"Quenmarl"));
}

TEST_F(LegacyInstallTest, ReplacesTheLegacyRunValue) {
    const std::wstring& mine = legacy_.target.runValueName;
    WriteRunValueRaw(legacy_.legacyRunValueName, REG_SZ, L"\"C:\\Old\\ferrowick.exe\" /tray");
    MigrateLegacyInstall(legacy_);
    EXPECT_FALSE(ReadRunValue(legacy_.legacyRunValueName));
    const auto value = ReadRunValue(mine);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
    // The command is built from the target's own path. Nothing of the old command is carried over,
    // since it points to the old program.
    EXPECT_EQ(value->text, L"\"C:\\New Place\\quenmarl.exe\" /tray");

    // The program's own value, where there is one, stays as it is.
    WriteRunValueRaw(legacy_.legacyRunValueName, REG_SZ, L"ferrowick.exe");
    WriteRunValueRaw(mine, REG_SZ, L"hand-made");
    MigrateLegacyInstall(legacy_);
    // The legacy value goes even when there is nothing to replace, so the old program is no longer
    // started at logon.
    EXPECT_FALSE(ReadRunValue(legacy_.legacyRunValueName));
    EXPECT_EQ(ReadRunValue(mine)->text, L"hand-made");

    // Without a legacy value no Run value appears.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKeyPath, mine.c_str());
    MigrateLegacyInstall(legacy_);
    EXPECT_FALSE(ReadRunValue(mine));
}

TEST_F(LegacyInstallTest, RunsTheSystemFoldersSchtasksByItsFullPath) {
    MigrateLegacyInstall(legacy_);
    EXPECT_TRUE(tools_.empty()) << "the migration itself starts no tool";
    DeleteLegacyTask(legacy_);
    wchar_t system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    const std::wstring schtasks = std::wstring(system) + L"\\schtasks.exe";
    ASSERT_EQ(tools_.size(), 1u);
    EXPECT_EQ(tools_[0].application, schtasks);
    // The program path is repeated in quotes as the first word of the command line, and the task
    // name is quoted too. /F keeps schtasks from asking for confirmation, which nobody could
    // answer in a hidden process.
    EXPECT_EQ(tools_[0].commandLine, L"\"" + schtasks + L"\" /Delete /TN \"" + legacy_.legacyTaskName + L"\" /F");

    // The default names are the earlier product's.
    LegacyInstall defaults;
    // The recorder is carried over so that this call does not delete a real task; the task name is
    // left at its default, which is what is tested here.
    defaults.runTool = legacy_.runTool;
    defaults.legacySettingsKey = legacy_.legacySettingsKey;  // keep the real keys and values out of it
    defaults.settingsKey = legacy_.settingsKey;
    defaults.legacyRunValueName = legacy_.legacyRunValueName;
    DeleteLegacyTask(defaults);
    ASSERT_EQ(tools_.size(), 2u);
    EXPECT_EQ(tools_[1].commandLine, L"\"" + schtasks + L"\" /Delete /TN \"FerrowickAdminAutoStart\" /F");
}

TEST_F(LegacyInstallTest, TheRealSchtasksDeletesTheLegacyTask) {
    ASSERT_TRUE(RegisterPlainTask(legacy_.legacyTaskName));
    // Only the task name is set, because that is what AdminTaskExists is asked about here.
    StartupTarget legacyTask;
    legacyTask.taskName = legacy_.legacyTaskName;
    ASSERT_TRUE(AdminTaskExists(legacyTask));
    legacy_.runTool = nullptr;  // the program's own way: a hidden process, not waited for
    DeleteLegacyTask(legacy_);
    // schtasks is a process of its own: on a loaded machine its start alone can take seconds.
    bool gone = false;
    // Up to 600 tries with 50 ms between them, about 30 seconds, ending as soon as the task is
    // gone.
    for (int i = 0; i < 600 && !gone; ++i) {
        gone = !AdminTaskExists(legacyTask);
        if (!gone) Sleep(50);
    }
    EXPECT_TRUE(gone);
}

// Not run by itself: the child process of the next test, which stays busy for a while.
TEST(LegacyInstallChild, DISABLED_StaysBusy) { std::this_thread::sleep_for(std::chrono::seconds(3)); }

TEST(LegacyInstallWinTest, TheToolIsWaitedForOnlyUntilTheBound) {
    const auto self = OwnProgramPath();
    ASSERT_TRUE(self);
    const std::wstring line =
        L"\"" + *self + L"\" --gtest_also_run_disabled_tests --gtest_filter=LegacyInstallChild.DISABLED_StaysBusy";
    const auto start = std::chrono::steady_clock::now();
    // True says that the tool was started, not that it finished: the child sleeps for 3 seconds
    // and the wait ends after 300 ms.
    EXPECT_TRUE(RunHiddenProcess(*self, line, 300));
    const auto waited = std::chrono::steady_clock::now() - start;
    // A little under 300 ms, to allow for the timers' coarseness. The upper bound of 2 seconds
    // leaves room for a slow process start, yet stays below the child's 3 seconds, so waiting for
    // its end would fail.
    EXPECT_GE(waited, std::chrono::milliseconds(250)) << "it was waited for";
    EXPECT_LT(waited, std::chrono::seconds(2)) << "a busy tool holds the start up only as long as the bound";

    // A program that can't be started gives false at once, which tells it apart from one that was
    // merely still busy.
    EXPECT_FALSE(RunHiddenProcess(L"C:\\no such folder\\schtasks.exe", L"schtasks", 500));
}

}  // namespace
}  // namespace quenmarl
