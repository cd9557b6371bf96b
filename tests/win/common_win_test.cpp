// The shared helpers against the real Windows runtime: same formatting as natively, wide paths,
// atomic replacement over an existing file, and the platform's clock.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "common/clock.h"
#include "common/format.h"
#include "common/known_folders.h"
#include "common/text_file.h"
#include "common/utf.h"
#include "floating_format_cases.h"

namespace quenmarl {
namespace {

TEST(CommonWin, FormatMatchesTheNativeBuild) {
    EXPECT_EQ(Format(L"%zu|%llu|%s|%.1f|%04d|%u", std::size_t{5}, 1ull << 40, std::wstring(L"w\u00e9"), 2.25, 7, -1),
              L"5|1099511627776|w\u00e9|2.2|0007|4294967295");
    for (const test::FormatCase& c : test::FloatingFormatCases()) EXPECT_EQ(c.got, c.want);
}

TEST(CommonWin, TextFilesWithNonAsciiNamesReplaceAtomically) {
    const auto dir = std::filesystem::temp_directory_path() / L"quenmarl-\u00e9\u4e2d";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto file = dir / L"r\u00e8gles.json";
    ASSERT_TRUE(WriteTextFileAtomic(file, L"first\n"));
    ASSERT_TRUE(WriteTextFileAtomic(file, L"second \u00e9\n"));
    EXPECT_EQ(ReadTextFile(file), L"second \u00e9\n");
    ASSERT_TRUE(AppendTextFile(dir / L"a.log", L"x\n"));
    EXPECT_EQ(std::filesystem::file_size(dir / L"a.log"), 6u);
    std::filesystem::remove_all(dir);
}

TEST(CommonWin, ClockAndFolders) {
    const LocalDateTime now = SystemClock().LocalNow();
    EXPECT_GE(now.year, 2020);
    EXPECT_GE(now.month, 1);
    const auto t1 = SystemClock().TickCount64();
    Sleep(100);
    // The tick advances in steps of the timer resolution (10 to 16 ms), so allow one step less.
    EXPECT_GE(SystemClock().TickCount64() - t1, 80u);
    const auto appData = RoamingAppDataFolder();
    ASSERT_TRUE(appData.has_value());
    EXPECT_TRUE(std::filesystem::is_directory(*appData));
}

}  // namespace
}  // namespace quenmarl
