// The rules file in the real roaming application-data folder of this Windows (under Wine, the
// prefix's own): where it lives, and a save and load through it. Whatever the folder held before
// is put back afterwards.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "common/known_folders.h"
#include "store/rule_store.h"

namespace quenmarl {
namespace {

std::filesystem::path ShellRoamingAppData() {
    PWSTR raw = nullptr;
    EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw), S_OK);
    std::filesystem::path path(raw ? raw : L"");
    CoTaskMemFree(raw);
    return path;
}

std::optional<std::string> Bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Keeps the user's Quenmarl folder as it was: the files the test touches are restored or removed.
class RulesFolderGuard {
public:
    explicit RulesFolderGuard(std::filesystem::path folder) : folder_(std::move(folder)) {
        existed_ = std::filesystem::exists(folder_);
        for (const wchar_t* name : {L"rules.json", L"rules.json.bad"}) saved_.push_back({name, Bytes(folder_ / name)});
    }
    ~RulesFolderGuard() {
        std::error_code ec;
        for (const auto& [name, bytes] : saved_) {
            if (!bytes) {
                std::filesystem::remove(folder_ / name, ec);
                continue;
            }
            std::ofstream out(folder_ / name, std::ios::binary | std::ios::trunc);
            out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
        }
        if (!existed_) std::filesystem::remove(folder_, ec);  // only if it is empty again
    }

private:
    std::filesystem::path folder_;
    bool existed_ = false;
    std::vector<std::pair<std::wstring, std::optional<std::string>>> saved_;
};

// Under Wine, drive C: of the prefix as this process sees it through drive Z:, or nothing.
std::optional<std::filesystem::path> WinePrefixDriveC() {
    const char* prefix = std::getenv("WINEPREFIX");
    if (!prefix || !*prefix) return std::nullopt;
    std::wstring path = L"Z:";
    for (const char* c = prefix; *c; ++c) path.push_back(*c == '/' ? L'\\' : static_cast<wchar_t>(*c));
    return std::filesystem::path(path) / L"drive_c";
}

// One test, as the steps share the user's one rules file.
TEST(RulesFileWin, PathSaveLoadAndDamagedCopy) {
    const std::filesystem::path roaming = ShellRoamingAppData();
    ASSERT_FALSE(roaming.empty());
    const std::filesystem::path folder = roaming / L"Quenmarl";
    RulesFolderGuard guard(folder);
    std::error_code ec;
    std::filesystem::remove(folder, ec);  // gone unless it holds other files

    // GetRulesFilePath names rules.json in the Quenmarl folder of the roaming folder, and makes it.
    const std::filesystem::path path = RuleStore::GetRulesFilePath();
    EXPECT_EQ(path.wstring(), roaming.wstring() + L"\\Quenmarl\\rules.json");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    if (const auto driveC = WinePrefixDriveC(); driveC && roaming.wstring().starts_with(L"C:\\")) {
        EXPECT_TRUE(std::filesystem::is_directory(*driveC / roaming.wstring().substr(3) / L"Quenmarl"))
            << "the folder is not in the prefix " << std::getenv("WINEPREFIX");
    }

    // A save, a second save over it, and a load through that path.
    RuleStore store;
    ThresholdRule a = store.NewRule();
    a.processPattern = L"chrome.exe, ~crashpad*.exe";
    a.maxHandles = 5000;
    a.maxWorkingSetBytes = 2147483648ull;
    ThresholdRule b = store.NewRule();
    b.processPattern = L"r\u00e8gle \u4e2d\\\"q\"\t.exe";
    b.enabled = false;
    b.maxCPUPercent = 12.5;
    b.alertActions = 7;
    store.Append(RuleList{a, b});
    ASSERT_TRUE(store.ExportJson(path));
    ASSERT_TRUE(store.ExportJson(path));
    const std::optional<std::string> bytes = Bytes(path);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->starts_with("\xEF\xBB\xBF{\r\n  \"rules\": [\r\n"));
    EXPECT_NE(bytes->find("r\xC3\xA8gle \xE4\xB8\xAD\\\\\\\"q\\\"\\t.exe"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path.wstring() + L".tmp"));
    RuleStore loaded;
    ASSERT_TRUE(loaded.Load(path));
    EXPECT_EQ(*loaded.Rules(), *store.Rules());  // ids 1 and 2 in both

    // A damaged file is copied beside it before anything replaces it.
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "\xEF\xBB\xBF{\r\n  \"rules\": [\r\n    {\r\n      \"processPat";
    }
    RuleStore damaged;
    EXPECT_TRUE(damaged.Load(path));
    EXPECT_TRUE(damaged.Rules()->empty());
    EXPECT_EQ(Bytes(path.wstring() + L".bad"), Bytes(path));
}

}  // namespace
}  // namespace quenmarl
