// The machine policy on Windows: the key HKLM\<test key> read through the read-only store, and the
// policy rules file read through the platform, with its size bound taken from the open file.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/unique_handle_win.h"
#include "settings/policy_values.h"
#include "store/policy_file_win.h"

namespace quenmarl {
namespace {

constexpr wchar_t kTestKey[] = L"SOFTWARE\\Policies\\QuenmarlTest";

TEST(PolicyWin, TheMachineStoreReadsHklmAndNeverWrites) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kTestKey);
    const std::unique_ptr<ISettingsStore> store = CreateMachinePolicyStore(kTestKey);
    EXPECT_FALSE(store->OpenKey(KeyAccess::Read));  // no key: no policy
    EXPECT_FALSE(ReadPolicyValues(store.get()).Any());

    UniqueRegKey key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTestKey, 0, nullptr, 0, KEY_WRITE, nullptr, key.put(), nullptr),
              ERROR_SUCCESS);
    const std::wstring file = L"\\\\server\\share\\rules.json";
    RegSetValueExW(key.get(), L"RulesFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(file.c_str()),
                   static_cast<DWORD>((file.size() + 1) * sizeof(wchar_t)));
    const DWORD one = 1;
    RegSetValueExW(key.get(), L"UpdateChecksDisabled", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);

    const PolicyValues values = ReadPolicyValues(store.get());
    EXPECT_EQ(values.rulesFile, file);
    EXPECT_EQ(values.updateChecksDisabled, 1u);
    EXPECT_FALSE(values.updateServerUrl);
    EXPECT_FALSE(values.metricsFolder);

    // Opened for reading only, whatever the caller asks.
    EXPECT_FALSE(store->CreateKey());
    const std::unique_ptr<ISettingsKey> opened = store->OpenKey(KeyAccess::ReadWrite);
    ASSERT_TRUE(opened);
    EXPECT_FALSE(opened->WriteNumber(L"UpdateChecksDisabled", 0));
    EXPECT_EQ(ReadPolicyValues(store.get()).updateChecksDisabled, 1u);
    key.reset();
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kTestKey);
}

TEST(PolicyWin, TheRulesFileIsReadSharedAndRefusedOver16Megabytes) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "quenmarl-policy-test";
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "rules.json";
    const std::wstring path = file.wstring();
    IPolicyFileReader& reader = WindowsPolicyFileReader();
    EXPECT_FALSE(reader.Stamp(path));
    EXPECT_EQ(reader.Read(path, kMaxPolicyFileBytes).status, PolicyFileContent::Status::Unreadable);
    EXPECT_FALSE(reader.Stamp(folder.wstring()));  // a folder is no rules file

    const std::string document = "{\"rules\": [{\"processPattern\": \"a.exe\"}]}";
    {
        std::ofstream(file, std::ios::binary) << document;
    }
    const std::optional<FileStamp> stamp = reader.Stamp(path);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->size, document.size());
    {
        // The administrator's tool may hold the file open for writing meanwhile.
        const UniqueFileHandle writer(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                  OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(writer);
        const PolicyFileContent content = reader.Read(path, kMaxPolicyFileBytes);
        EXPECT_EQ(content.status, PolicyFileContent::Status::Read);
        EXPECT_EQ(content.bytes, document);
        EXPECT_EQ(content.stamp, *stamp);
    }

    // The bound is the open file's size: one byte over it is refused unread, exactly it is read.
    std::filesystem::resize_file(file, kMaxPolicyFileBytes + 1);
    PolicyFileContent content = reader.Read(path, kMaxPolicyFileBytes);
    EXPECT_EQ(content.status, PolicyFileContent::Status::TooLarge);
    EXPECT_TRUE(content.bytes.empty());
    EXPECT_EQ(content.stamp.size, kMaxPolicyFileBytes + 1);
    EXPECT_NE(reader.Stamp(path), stamp);
    std::filesystem::resize_file(file, kMaxPolicyFileBytes);
    content = reader.Read(path, kMaxPolicyFileBytes);
    EXPECT_EQ(content.status, PolicyFileContent::Status::Read);
    EXPECT_EQ(content.bytes.size(), kMaxPolicyFileBytes);
    EXPECT_TRUE(content.bytes.starts_with(document));
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quenmarl
