// The metrics file against the real file system: exact bytes, a replace over the old file in one
// step, and nothing created or written through where the folder is missing or a link or a folder
// stands in the file's place.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "alerts/metrics_file_win.h"

namespace quenmarl {
namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Put(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

class MetricsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(root_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // A folder of each test's own: CTest runs the tests side by side.
    const fs::path root_ = fs::temp_directory_path() /
                           (L"quenmarl-metrics-\u00e9-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            fs::path(testing::UnitTest::GetInstance()->current_test_info()->name()).wstring());
    const fs::path folder_ = root_ / L"textfile \u4e2d";
    const fs::path file_ = folder_ / L"quenmarl.prom";
    const fs::path temporary_ = folder_ / L"quenmarl.prom.tmp";
    WindowsMetricsFile metrics_;
};

TEST_F(MetricsFileTest, WritesTheExactBytesAndReplacesTheOldFileLeavingNoTemporaryFile) {
    const std::string first = "quenmarl_polls_total 1\n";
    ASSERT_EQ(metrics_.Write(folder_.wstring(), first), std::nullopt);
    EXPECT_EQ(Bytes(file_), first);
    Put(temporary_, "left by a crash");
    const std::string second = "# TYPE quenmarl_info gauge\nquenmarl_info{version=\"\xc3\xa9\"} 1\n";
    ASSERT_EQ(metrics_.Write(folder_.wstring() + L"\\", second), std::nullopt);
    EXPECT_EQ(Bytes(file_), second);
    EXPECT_FALSE(fs::exists(temporary_));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);

    ASSERT_EQ(metrics_.Remove(folder_.wstring()), std::nullopt);
    EXPECT_FALSE(fs::exists(file_));
    EXPECT_EQ(metrics_.Remove(folder_.wstring()), std::nullopt);  // already gone: nothing to do
}

TEST_F(MetricsFileTest, AMissingOrRelativeFolderIsNotCreated) {
    const fs::path missing = root_ / L"not yet" / L"textfile_inputs";
    const std::optional<std::wstring> error = metrics_.Write(missing.wstring(), "x 1\n");
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find(L"the folder cannot be found"), std::wstring::npos) << *error;
    EXPECT_FALSE(fs::exists(root_ / L"not yet"));

    Put(root_ / L"plain", "");
    EXPECT_EQ(metrics_.Write((root_ / L"plain").wstring(), "x 1\n"), L"the folder is a file");
    EXPECT_EQ(metrics_.Write(L"textfile", "x 1\n"), L"the folder is not a full path");
    EXPECT_FALSE(fs::exists(fs::current_path() / L"textfile"));
}

TEST_F(MetricsFileTest, AFolderInTheFilesPlaceIsLeftAloneAndOneInTheTemporaryFilesPlaceFailsTheWrite) {
    fs::create_directory(file_);
    const std::optional<std::wstring> refused = metrics_.Write(folder_.wstring(), "x 1\n");
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused, L"quenmarl.prom is a link or a folder, and is left alone");
    EXPECT_TRUE(fs::is_directory(file_));
    EXPECT_FALSE(fs::exists(temporary_));
    EXPECT_EQ(metrics_.Remove(folder_.wstring()), std::nullopt);
    EXPECT_TRUE(fs::is_directory(file_));
    fs::remove(file_);

    fs::create_directory(temporary_);
    const std::optional<std::wstring> failed = metrics_.Write(folder_.wstring(), "x 1\n");
    ASSERT_TRUE(failed.has_value());
    EXPECT_NE(failed->find(L"cannot create the temporary file"), std::wstring::npos) << *failed;
    EXPECT_FALSE(fs::exists(file_));
}

TEST_F(MetricsFileTest, ALinkInTheFilesPlaceIsNeverWrittenThrough) {
    const fs::path elsewhere = root_ / L"elsewhere.txt";
    Put(elsewhere, "keep me");
    // Windows makes the link for an administrator or in developer mode; Wine 8 reports success for
    // CreateSymbolicLinkW and makes nothing, and has no other kind of link.
    CreateSymbolicLinkW(file_.c_str(), elsewhere.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    const DWORD attributes = GetFileAttributesW(file_.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        GTEST_SKIP() << "this system made no symbolic link";
    }
    EXPECT_EQ(metrics_.Write(folder_.wstring(), "x 1\n"), L"quenmarl.prom is a link or a folder, and is left alone");
    EXPECT_EQ(Bytes(elsewhere), "keep me");
    EXPECT_EQ(metrics_.Remove(folder_.wstring()), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(file_));
}

TEST_F(MetricsFileTest, AReaderThatForbidsTheReplaceFailsTheWriteAndKeepsTheOldFile) {
    ASSERT_EQ(metrics_.Write(folder_.wstring(), "old 1\n"), std::nullopt);
    // Open as Go's os.Open opens on Windows: reading and writing shared, deleting not.
    HANDLE reader = CreateFileW(file_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    const std::optional<std::wstring> error = metrics_.Write(folder_.wstring(), "new 1\n");
    CloseHandle(reader);
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find(L"cannot replace the file"), std::wstring::npos) << *error;
    EXPECT_EQ(Bytes(file_), "old 1\n");
    EXPECT_FALSE(fs::exists(temporary_));
    EXPECT_EQ(metrics_.Write(folder_.wstring(), "new 1\n"), std::nullopt);  // the next poll's try
    EXPECT_EQ(Bytes(file_), "new 1\n");
}

}  // namespace
}  // namespace quenmarl
