// RuleStore: the rules file and its legacy predecessor, imports into the list, saving, and the
// edits that publish new versions of the list.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "common/known_folders.h"
#include "common/text_file.h"
#include "common/utf.h"
#include "store/rule_store.h"
#include "store_test_support.h"
#include "test_paths.h"

namespace quenmarl {
namespace {

using testing::ReadBytes;
using testing::WriteBytes;

constexpr std::string_view kBom = "\xEF\xBB\xBF";
// The two rules differ in pattern, so a first import keeps both, as ids 1 and 2.
constexpr const wchar_t* kTwoRules =
    L"{\"rules\": [{\"processPattern\": \"a.exe\", \"maxHandles\": 10}, {\"processPattern\": \"b.exe\"}]}";

// Gives each test its own temporary folder in place of the roaming application data folder, so
// that tests share no files and leave the user's own rules alone.
class RuleStoreTest : public ::testing::Test {
protected:
    // The members are built before this body runs, so temp already has its path. The store is
    // therefore created before the redirection is in force.
    RuleStoreTest() { SetRoamingAppDataFolderForTesting(test::Text(temp.path())); }
    // Both settings outlive the fixture, so they are reset here and not at the end of a test: an
    // ASSERT that leaves a test early would otherwise pass a write failure on to the next one.
    ~RuleStoreTest() override {
        ResetRoamingAppDataFolderForTesting();
        SetWriteFailureForTesting(std::nullopt);
    }

    // The fixture does not create this folder. Tests that put files in it must do so first, and
    // some check that it stays absent.
    std::wstring DataFolder() const { return test::Text(temp.path() / "Quenmarl"); }
    std::wstring JsonPath() const { return JoinPath(DataFolder(), L"rules.json"); }
    std::wstring CsvPath() const { return JoinPath(DataFolder(), L"rules.csv"); }
    std::vector<std::wstring> Patterns() const {
        std::vector<std::wstring> out;
        for (const ThresholdRule& r : *store.Rules()) out.push_back(r.processPattern);
        return out;
    }
    std::vector<std::uint32_t> Ids() const {
        std::vector<std::uint32_t> out;
        for (const ThresholdRule& r : *store.Rules()) out.push_back(r.id);
        return out;
    }

    // Members are destroyed in reverse order, so the store is gone before the folder object is.
    testing::TempFolder temp;
    testing::TraceCapture traces;
    RuleStore store;
};

TEST_F(RuleStoreTest, RulesFilePathCreatesTheFolder) {
    EXPECT_FALSE(std::filesystem::exists(DataFolder()));
    EXPECT_EQ(RuleStore::GetRulesFilePath(), JsonPath());
    EXPECT_TRUE(std::filesystem::is_directory(DataFolder()));
    EXPECT_EQ(RuleStore::GetRulesFilePath(), JsonPath());  // an existing folder is fine

    SetRoamingAppDataFolderForTesting(std::nullopt);
    // With no roaming folder to be had, the path falls back to the bare file name, relative to the
    // current folder.
    EXPECT_EQ(RuleStore::GetRulesFilePath(), std::filesystem::path("rules.json"));
}

TEST_F(RuleStoreTest, ImportMergesAndSkipsDuplicates) {
    ASSERT_TRUE(store.ImportJsonString(kTwoRules));
    EXPECT_TRUE(traces.Has(L"RuleStore::ImportJsonString - Imported 2 rules, skipped 0 duplicate(s)"));
    EXPECT_EQ(Ids(), (std::vector<std::uint32_t>{1, 2}));

    // The same document again adds nothing and still succeeds.
    ASSERT_TRUE(store.ImportJsonString(kTwoRules));
    EXPECT_TRUE(traces.Has(L"RuleStore::ImportJsonString - Imported 0 rules, skipped 2 duplicate(s)"));
    EXPECT_EQ(store.Rules()->size(), 2u);

    // Repeats within one document count once; a difference in letter case or in one limit is no
    // repeat; new rules number on from the counter, old ones keep their ids.
    ASSERT_TRUE(store.ImportJsonString(
        L"\"rules\": [{\"processPattern\": \"c.exe\"}, {\"processPattern\": \"c.exe\"}, {\"processPattern\": "
        L"\"A.EXE\", \"maxHandles\": 10}, {\"processPattern\": \"a.exe\", \"maxHandles\": 11}, "
        L"{\"processPattern\": \"a.exe\", \"maxHandles\": 10}]"));
    // Traced through the five objects: the first c.exe is new and the second repeats it; A.EXE
    // differs from rule 1 in case and a.exe with 11 in its limit, so both are new; a.exe with 10
    // repeats rule 1. That makes 3 and 2.
    EXPECT_TRUE(traces.Has(L"RuleStore::ImportJsonString - Imported 3 rules, skipped 2 duplicate(s)"));
    EXPECT_EQ(Patterns(), (std::vector<std::wstring>{L"a.exe", L"b.exe", L"c.exe", L"A.EXE", L"a.exe"}));
    EXPECT_EQ(Ids(), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
    // The two skipped rules took no number, so the counter moved from 3 to 6 and not to 8.
    EXPECT_EQ(store.NextRuleId(), 6u);
}

TEST_F(RuleStoreTest, ImportWithoutRulesChangesNothing) {
    ASSERT_TRUE(store.ImportJsonString(kTwoRules));
    // Kept as a pointer, so that the later comparison is about identity: an equal list published
    // anew would fail it.
    const auto before = store.Rules();

    EXPECT_FALSE(store.ImportJsonString(L"{\"items\": []}"));
    EXPECT_TRUE(traces.Has(L"RuleStore::ImportJsonString - No 'rules' array found"));
    // The key is present but its array is empty. This is reported with another message than a
    // missing key, though both return false.
    EXPECT_FALSE(store.ImportJsonString(L"{\n  \"rules\": [\n  ]\n}\n"));
    EXPECT_TRUE(traces.Has(L"RuleStore::ImportJsonString - No valid rules found"));
    EXPECT_EQ(store.Rules(), before);  // not even republished
    // A failed import must not use up ids either.
    EXPECT_EQ(store.NextRuleId(), 3u);

    const std::filesystem::path missing = temp.path() / "missing.json";
    EXPECT_FALSE(store.ImportJson(test::Text(missing)));
    EXPECT_TRUE(traces.Has(L"RuleStore::ImportJson - Could not open " + PathText(missing)));
}

TEST_F(RuleStoreTest, ExportWritesBomAndCrLf) {
    const std::filesystem::path path = temp.path() / "out.json";
    ASSERT_TRUE(store.ExportJson(test::Text(path)));
    // Compared byte for byte, so that the mark at the start, the indentation and the final line
    // break are all fixed.
    EXPECT_EQ(ReadBytes(path), std::string(kBom) + "{\r\n  \"rules\": [\r\n  ]\r\n}\r\n");
    EXPECT_TRUE(traces.Has(L"RuleStore::ExportJson - Exported 0 rules to " + PathText(path)));

    ThresholdRule r;
    // One character outside ASCII and one line break. The first must become two UTF-8 bytes, the
    // second the two characters \n within the quotes.
    r.processPattern = L"caf\u00e9\nx.exe";
    store.Append(r);
    ASSERT_TRUE(store.ExportJson(test::Text(path)));
    const std::string bytes = ReadBytes(path);
    EXPECT_NE(bytes.find("\"processPattern\": \"caf\xC3\xA9\\nx.exe\",\r\n"), std::string::npos);
    // Where line breaks are written as \r\n, a \r stands between any two line feeds, so an
    // adjacent pair would mean a break that was not converted.
    EXPECT_EQ(bytes.find("\n\n"), std::string::npos);
}

TEST_F(RuleStoreTest, FilesWithAndWithoutTheLeakAndSpikeKeysAreSavedBackByteForByte) {
    // Ends without a comma or closing brace, so that the three variants below can each continue it
    // in their own way.
    const std::string rule =
        "    {\r\n"
        "      \"processPattern\": \"chrome.exe\",\r\n"
        "      \"enabled\": true,\r\n"
        "      \"maxHandles\": 5000,\r\n"
        "      \"maxWorkingSetMB\": 2048.0,\r\n"
        "      \"maxPrivateBytesMB\": 0.0,\r\n"
        "      \"maxCPUPercent\": 12.5,\r\n"
        "      \"maxThreads\": 0,\r\n"
        "      \"maxGDIObjects\": 0,\r\n"
        "      \"maxUSERObjects\": 0,\r\n"
        "      \"alertActions\": 3,\r\n"
        "      \"cooldownSeconds\": 60";
    const std::string plain = rule + "\r\n    }";
    const std::string leaks = rule +
                              ",\r\n"
                              "      \"sustainPolls\": 3,\r\n"
                              "      \"maxHandlesGrowthPerHour\": 1000,\r\n"
                              "      \"maxPrivateBytesGrowthMBPerHour\": 50.5,\r\n"
                              "      \"maxGDIGrowthPerHour\": 200,\r\n"
                              "      \"maxUSERGrowthPerHour\": 300,\r\n"
                              "      \"growthWindowMinutes\": 60,\r\n"
                              "      \"maxGDIQuotaPercent\": 90,\r\n"
                              "      \"maxUSERQuotaPercent\": 80\r\n"
                              "    }";
    // Just one of the eight newer keys is present. Saving must write that one and leave out the
    // seven that are 0.
    const std::string window = rule + ",\r\n      \"growthWindowMinutes\": 5\r\n    }";
    auto file = [](const std::vector<std::string>& objects) {
        std::string text = std::string(kBom) + "{\r\n  \"rules\": [\r\n";
        // A comma follows each object but the last, as the saved file has it.
        for (std::size_t i = 0; i < objects.size(); ++i) text += objects[i] + (i + 1 < objects.size() ? ",\r\n" : "\r\n");
        return text + "  ]\r\n}\r\n";
    };
    const std::filesystem::path out = temp.path() / "out.json";
    // The mixed files matter most: with a rule that has the keys beside one that has none, the
    // choice to write them must be made per rule and not once per file.
    for (const std::string& bytes : {file({plain}), file({leaks, plain}), file({plain, window})}) {
        WriteBytes(temp.path() / "in.json", bytes);
        // Load replaces the list. If it added to it, the second round would write back the rules
        // of the first as well.
        ASSERT_TRUE(store.Load(test::Text(temp.path() / "in.json")));
        ASSERT_TRUE(store.ExportJson(test::Text(out)));
        EXPECT_EQ(ReadBytes(out), bytes);
    }
    // The last file read: an old rule has every new field 0; the keys give theirs.
    WriteBytes(temp.path() / "in.json", file({leaks, plain}));
    ASSERT_TRUE(store.Load(test::Text(temp.path() / "in.json")));
    ASSERT_EQ(store.Rules()->size(), 2u);
    const ThresholdRule& r = (*store.Rules())[0];
    EXPECT_EQ(r.sustainPolls, 3u);
    EXPECT_EQ(r.maxHandlesGrowthPerHour, 1000u);
    EXPECT_EQ(r.maxPrivateBytesGrowthMBPerHour, 50.5);
    EXPECT_EQ(r.maxGDIGrowthPerHour, 200u);
    EXPECT_EQ(r.maxUSERGrowthPerHour, 300u);
    EXPECT_EQ(r.growthWindowMinutes, 60u);
    EXPECT_EQ(r.maxGDIQuotaPercent, 90u);
    EXPECT_EQ(r.maxUSERQuotaPercent, 80u);
    // The old rule is given the id and the eight newer values of the first one. Full equality then
    // proves that none of the remaining fields was disturbed by the extra keys.
    ThresholdRule old = (*store.Rules())[1];
    old.id = r.id;
    old.sustainPolls = r.sustainPolls;
    old.maxHandlesGrowthPerHour = r.maxHandlesGrowthPerHour;
    old.maxPrivateBytesGrowthMBPerHour = r.maxPrivateBytesGrowthMBPerHour;
    old.maxGDIGrowthPerHour = r.maxGDIGrowthPerHour;
    old.maxUSERGrowthPerHour = r.maxUSERGrowthPerHour;
    old.growthWindowMinutes = r.growthWindowMinutes;
    old.maxGDIQuotaPercent = r.maxGDIQuotaPercent;
    old.maxUSERQuotaPercent = r.maxUSERQuotaPercent;
    EXPECT_EQ(old, r) << "the two differ in the new fields only, which the old rule has at 0";
}

TEST_F(RuleStoreTest, FailedSaveLeavesTheOldFileUntouched) {
    const std::filesystem::path path = temp.path() / "rules.json";
    ASSERT_TRUE(store.ImportJsonString(kTwoRules));
    ASSERT_TRUE(store.ExportJson(test::Text(path)));
    const std::string before = ReadBytes(path);

    // Emptying the list makes the new text differ from the saved one. With the same rules, a save
    // that did go through would leave the same bytes and pass unnoticed.
    store.Clear();
    // The text for an empty list is 28 bytes long with its mark, so a limit of 20 falls inside it.
    SetWriteFailureForTesting(20);  // the disk fills part-way through the new text
    EXPECT_FALSE(store.ExportJson(test::Text(path)));
    // Lifted before the last check, so that the save into a missing folder fails for its own
    // reason.
    SetWriteFailureForTesting(std::nullopt);
    EXPECT_TRUE(traces.Has(L"RuleStore::ExportJson - Could not open " + PathText(path) + L" for writing"));
    EXPECT_EQ(ReadBytes(path), before);
    // The one entry is rules.json itself; a leftover temporary file would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 1);  // no temporary left

    const std::filesystem::path noFolder = temp.path() / "no such folder" / "rules.json";
    // Saving does not create missing folders, unlike GetRulesFilePath.
    EXPECT_FALSE(store.ExportJson(test::Text(noFolder)));
}

TEST_F(RuleStoreTest, LoadReadsEveryEncoding) {
    std::filesystem::create_directories(DataFolder());
    const std::string utf8 = "{\r\n\"rules\": [{\"processPattern\": \"\xC3\xA9.exe\"}]}\r\n";
    std::string utf16 = "\xFF\xFE";
    for (wchar_t c : std::wstring(L"{\r\n\"rules\": [{\"processPattern\": \"\u00e9.exe\"}]}\r\n")) {
        utf16.push_back(static_cast<char>(c & 0xFF));
        utf16.push_back(static_cast<char>(c >> 8));
    }
    // UTF-8 with its mark, UTF-8 without one, and UTF-16. The unmarked text has to be taken as
    // UTF-8 for the two bytes of the accented letter to come out as one character.
    for (const std::string& bytes : {std::string(kBom) + utf8, utf8, utf16}) {
        WriteBytes(JsonPath(), bytes);
        ASSERT_TRUE(store.Load(JsonPath()));
        EXPECT_EQ(Patterns(), (std::vector<std::wstring>{L"\u00e9.exe"}));
        // The id is 1 in each round, so a load starts the numbering over and does not go on from
        // the last file.
        EXPECT_EQ(Ids(), (std::vector<std::uint32_t>{1}));
    }
    EXPECT_TRUE(traces.Has(L"RuleStore::Load - Loaded 1 rules from " + PathText(JsonPath())));
}

TEST_F(RuleStoreTest, LoadRenumbersAndDropsRepeats) {
    std::filesystem::create_directories(DataFolder());
    // Needs the data folder made above, because the export further down will not create it.
    ASSERT_TRUE(store.ImportJsonString(kTwoRules));
    ASSERT_TRUE(store.ImportJsonString(L"\"rules\" {\"processPattern\": \"c.exe\"}"));
    // Leaves b.exe with id 2 and c.exe with id 3, so the saved list no longer begins at 1.
    store.Remove(std::vector<std::uint32_t>{1});
    ThresholdRule repeat = (*store.Rules())[1];
    // Append does not look for duplicates, so the file will hold b.exe, c.exe and c.exe.
    store.Append(repeat);  // the same rule twice, as an edit could leave it
    ASSERT_TRUE(store.ExportJson(JsonPath()));

    RuleStore fresh;
    ASSERT_TRUE(fresh.Load(JsonPath()));
    std::vector<std::uint32_t> ids;
    for (const ThresholdRule& r : *fresh.Rules()) ids.push_back(r.id);
    // The ids 2, 3 and 3 are not carried over: the two rules that remain become 1 and 2, and the
    // repeat takes no number.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(fresh.NextRuleId(), 3u);
}

TEST_F(RuleStoreTest, LoadWithoutAnyFile) {
    // The store is filled first, so that the checks below show a failed load emptying the list and
    // setting the counter back to 1, not merely leaving a new store as it was.
    ASSERT_TRUE(store.ImportJsonString(kTwoRules));
    EXPECT_FALSE(store.Load(JsonPath()));
    EXPECT_TRUE(store.Rules()->empty());
    EXPECT_EQ(store.NextRuleId(), 1u);
    EXPECT_FALSE(std::filesystem::exists(DataFolder()));  // Load creates nothing
    // The legacy file is tried before the load gives up, so both messages appear.
    EXPECT_TRUE(traces.Has(L"RuleStore::LoadCsv - Could not open " + PathText(CsvPath())));
    EXPECT_TRUE(traces.Has(L"RuleStore::Load - No rules file found at " + PathText(JsonPath())));
}

TEST_F(RuleStoreTest, EmptyFilesLoadEmptyAndKeepNoCopy) {
    std::filesystem::create_directories(DataFolder());
    // No bytes, a mark alone, white space alone, and a proper document with an empty array. None
    // of them holds anything to lose, so they load as empty and are not treated as damaged.
    for (std::string_view bytes : {std::string_view(""), kBom, std::string_view(" \r\n"),
                                   std::string_view("\xEF\xBB\xBF{\r\n  \"rules\": [\r\n  ]\r\n}\r\n")}) {
        WriteBytes(JsonPath(), bytes);
        EXPECT_TRUE(store.Load(JsonPath()));
        EXPECT_TRUE(store.Rules()->empty());
        EXPECT_FALSE(std::filesystem::exists(test::FsPath(JoinPath(DataFolder(), L"rules.json.bad"))));
    }
}

TEST_F(RuleStoreTest, DamagedFileIsKeptBesideIt) {
    std::filesystem::create_directories(DataFolder());
    const std::filesystem::path bad = test::FsPath(JoinPath(DataFolder(), L"rules.json.bad"));
    // A copy from earlier damage is already there and must give way to the new one.
    WriteBytes(bad, "an older copy");
    const std::string damaged = std::string(kBom) + "{\r\n  \"rules\": [\r\n    {\r\n      \"processPat";  // truncated
    WriteBytes(JsonPath(), damaged);

    // The load counts as done even though no rule was read. Keeping the copy is what makes that
    // bearable, since the next save overwrites rules.json.
    EXPECT_TRUE(store.Load(JsonPath()));
    EXPECT_TRUE(store.Rules()->empty());
    EXPECT_EQ(ReadBytes(bad), damaged);
    EXPECT_TRUE(traces.Has(L"RuleStore::Load - No rules read from " + PathText(JsonPath()) + L", kept a copy as " +
                           PathText(bad)));

    // The next save replaces rules.json; the copy stays.
    ASSERT_TRUE(store.ExportJson(JsonPath()));
    EXPECT_EQ(ReadBytes(bad), damaged);
}

TEST_F(RuleStoreTest, MigratesTheLegacyFileOnce) {
    std::filesystem::create_directories(DataFolder());
    // The first row has all twelve columns, the second is the malformed one, and the third stops
    // after the enabled flag, which is enough for a rule.
    const std::string csv =
        "\xEF\xBB\xBFId,Pattern,Enabled,Handles,WS,PB,CPU,Threads,GDI,USER,Actions,Cooldown\r\n"
        "3,notepad.exe,1,0,1.5,0,0,0,0,0,1,30\r\n"
        "5,a,b,1\r\n"
        "9,chrome.exe,0\r\n";
    WriteBytes(CsvPath(), csv);

    // The path asked for is rules.json, which does not exist yet; rules.csv is found beside it.
    ASSERT_TRUE(store.Load(JsonPath()));
    // Unlike rules.json, the legacy file supplies the ids. They are kept with their gaps, and the
    // skipped row leaves no trace in the list.
    EXPECT_EQ(Ids(), (std::vector<std::uint32_t>{3, 9}));
    // One more than the largest id read, 9, so a new rule cannot clash with a migrated one.
    EXPECT_EQ(store.NextRuleId(), 10u);
    EXPECT_EQ(store.NewRule().id, 10u);
    // 1.5 MB is 1.5 * 1048576 = 1572864 bytes.
    EXPECT_EQ((*store.Rules())[0].maxWorkingSetBytes, 1572864u);
    EXPECT_EQ((*store.Rules())[0].cooldownSeconds, 30u);
    EXPECT_FALSE((*store.Rules())[1].enabled);
    EXPECT_TRUE(traces.Has(L"RuleStore::LoadCsv - Skipped malformed row (2 fields): 5,a,b,1"));
    EXPECT_TRUE(traces.Has(L"RuleStore::LoadCsv - Loaded 2 rules from " + PathText(CsvPath())));
    EXPECT_TRUE(traces.Has(L"RuleStore::Load - Migrated 2 rules from legacy " + PathText(CsvPath())));

    // The next start reads rules.json only and numbers from 1; the legacy file stays as it was.
    EXPECT_EQ(ReadBytes(CsvPath()), csv);
    // A second store stands for the next start. It can load from rules.json only because the
    // migration wrote that file.
    RuleStore next;
    ASSERT_TRUE(next.Load(JsonPath()));
    std::vector<std::wstring> patterns;
    for (const ThresholdRule& r : *next.Rules()) patterns.push_back(r.processPattern + L"#" + std::to_wstring(r.id));
    // The old ids 3 and 9 have become 1 and 2, since rules.json holds no ids.
    EXPECT_EQ(patterns, (std::vector<std::wstring>{L"notepad.exe#1", L"chrome.exe#2"}));
}

TEST_F(RuleStoreTest, LegacyHeaderOnlyWritesAnEmptyRulesFile) {
    std::filesystem::create_directories(DataFolder());
    WriteBytes(CsvPath(), "Id,Pattern,Enabled\n");
    // A header without rows still counts as a legacy file that was found, so the load succeeds and
    // the migration is written out.
    EXPECT_TRUE(store.Load(JsonPath()));
    EXPECT_TRUE(store.Rules()->empty());
    EXPECT_EQ(ReadBytes(JsonPath()), std::string(kBom) + "{\r\n  \"rules\": [\r\n  ]\r\n}\r\n");

    // An empty legacy file has no header: nothing was found.
    std::filesystem::remove(JsonPath());
    WriteBytes(CsvPath(), "");
    // No header means no legacy rules file, so the result is false and no rules.json is made.
    EXPECT_FALSE(store.Load(JsonPath()));
    EXPECT_FALSE(std::filesystem::exists(JsonPath()));
}

TEST_F(RuleStoreTest, AnUnreadableRulesFileIsNotReplacedByLegacyRules) {
    // A folder of that name makes the path exist while reading it as a file fails, which sets this
    // apart from a missing file.
    std::filesystem::create_directories(JsonPath());  // exists, but cannot be read as a file
    WriteBytes(CsvPath(), "Id,Pattern,Enabled\n3,chrome.exe,1\n");
    // The legacy file holds a good rule on purpose. Migrating it would save over a rules file that
    // exists and may hold newer rules, so the load has to fail instead.
    EXPECT_FALSE(store.Load(JsonPath()));
    EXPECT_TRUE(store.Rules()->empty());
    EXPECT_TRUE(std::filesystem::is_directory(JsonPath()));
    EXPECT_TRUE(traces.Has(L"RuleStore::Load - Could not read " + PathText(JsonPath()) + L"; legacy rules not migrated"));
}

TEST_F(RuleStoreTest, EditsPublishNewVersions) {
    // NewRule takes the next id but does not add the rule; that is left to Append.
    ThresholdRule a = store.NewRule();
    ThresholdRule cancelled = store.NewRule();  // an id taken and never used
    ThresholdRule b = store.NewRule();
    EXPECT_EQ(a.id, 1u);
    EXPECT_EQ(cancelled.id, 2u);
    a.processPattern = L"a";
    b.processPattern = L"b";
    store.Append(a);
    // Append accepts the same id twice, which sets up the two rules with id 3 for the checks on
    // Replace and Remove.
    store.Append(RuleList{b, b});
    // Holding the pointer keeps this version alive while the edits below publish others.
    const std::shared_ptr<const RuleList> held = store.Published().Get();
    EXPECT_EQ(Ids(), (std::vector<std::uint32_t>{1, 3, 3}));

    b.maxHandles = 99;
    EXPECT_TRUE(store.Replace(b));  // the first rule with that id
    EXPECT_EQ((*store.Rules())[1].maxHandles, 99u);
    EXPECT_EQ((*store.Rules())[2].maxHandles, 0u);
    // Id 2 was handed out but never appended, so there is nothing to replace.
    EXPECT_FALSE(store.Replace(cancelled));

    // The list is 1, 3, 3 here. Id 3 takes out the first of its two rules, 7 matches nothing and 1
    // takes out its only rule, so the count is 2 and one rule with id 3 remains.
    EXPECT_EQ(store.Remove(std::vector<std::uint32_t>{3, 7, 1}), 2u);  // one rule per id
    EXPECT_EQ(Ids(), (std::vector<std::uint32_t>{3}));
    ASSERT_NE(FindRule(*store.Rules(), 3), nullptr);
    EXPECT_EQ(FindRule(*store.Rules(), 1), nullptr);

    store.Clear();
    EXPECT_TRUE(store.Rules()->empty());
    // Ids 1 to 3 have been handed out. Clear does not give them back, so an old id cannot come to
    // mean a new rule.
    EXPECT_EQ(store.NewRule().id, 4u);  // the counter goes on

    // A version taken earlier is untouched by all of it.
    ASSERT_EQ(held->size(), 3u);
    EXPECT_EQ((*held)[1].maxHandles, 0u);
}

// Writers on several threads lose none of each other's changes, ids stay unique, and every version
// a reader sees is whole.
TEST_F(RuleStoreTest, ConcurrentChangesStayConsistent) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            // The pointer is held for the whole pass, so the version being walked stays in place
            // while writers publish newer ones.
            const auto rules = store.Published().Get();
            std::set<std::uint32_t> ids;
            for (const ThresholdRule& r : *rules) ids.insert(r.id);
            // A set drops repeats, so equal sizes mean that no id occurs twice in this version.
            ASSERT_EQ(ids.size(), rules->size());
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Unique to the thread and the round, so no import is skipped as a duplicate and
                // the final count can be exact.
                const std::wstring pattern = L"t" + std::to_wstring(t) + L"-" + std::to_wstring(i);
                // Even rounds import, which numbers and adds in one call. Odd rounds take an id
                // first and append later, so other threads can publish in between. Both ways draw
                // on the same counter.
                if (i % 2 == 0) {
                    store.ImportJsonString(L"\"rules\" {\"processPattern\": \"" + pattern + L"\"}");
                } else {
                    ThresholdRule r = store.NewRule();
                    r.processPattern = pattern;
                    store.Append(r);
                }
            }
        });
    }
    // The writers are joined before the reader is told to stop, so that reading overlaps their
    // work until the end.
    for (std::thread& w : writers) w.join();
    stop = true;
    reader.join();
    // 4 threads with 200 rounds each make 800 rules. Fewer would mean that one writer published
    // over the change of another.
    EXPECT_EQ(store.Rules()->size(), static_cast<std::size_t>(kThreads * kRounds));
    const std::vector<std::uint32_t> all = Ids();
    const std::set<std::uint32_t> ids(all.begin(), all.end());
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads * kRounds));
    // With 800 rules the counter stands at 801: no number was given twice and none was lost.
    EXPECT_EQ(store.NextRuleId(), static_cast<std::uint32_t>(kThreads * kRounds + 1));
}

// Saves from several threads, each after its own edit: the file ends up holding the final list,
// never an older version that finished writing late.
TEST_F(RuleStoreTest, ConcurrentSavesLeaveTheNewestList) {
    const std::filesystem::path path = temp.path() / "rules.json";
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                ThresholdRule r = store.NewRule();
                // The patterns have to differ, because loading drops repeats and the count below
                // would come out too low.
                r.processPattern = L"t" + std::to_wstring(t) + L"-" + std::to_wstring(i);
                store.Append(r);
                // Saves overlap here. The last one to finish has to write the list as it is by
                // then, not the one its thread saw when it appended.
                EXPECT_TRUE(store.ExportJson(test::Text(path)));
            }
        });
    }
    for (std::thread& w : writers) w.join();
    // A separate store reads the file, so the count comes from the disk and not from the list in
    // memory.
    RuleStore reloaded;
    ASSERT_TRUE(reloaded.Load(test::Text(path)));
    // 4 threads with 40 rules each give 160. A smaller number would mean that an older version was
    // written last.
    EXPECT_EQ(reloaded.Rules()->size(), 160u);
    // Overlapping saves must not leave a temporary file behind either, so rules.json is the only
    // entry.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 1);
}

}  // namespace
}  // namespace quenmarl
