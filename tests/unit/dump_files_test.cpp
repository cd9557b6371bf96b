// The dumps folder's names and bounds: safe process parts, names that read back, the day's count and
// the oldest dumps that make room.
#include <gtest/gtest.h>

#include <vector>

#include "engine/dump_files.h"

namespace quenmarl {
namespace {

// The third field is the weekday and the fourth the day, so this is 5 January 2026 at
// 14:03:09.250. Names print it as 20260105-140309, without the weekday and the milliseconds.
const LocalDateTime kAlertTime{2026, 1, 1, 5, 14, 3, 9, 250};

TEST(DumpFiles, ProcessNamesBecomeSafeFileNameParts) {
    struct Case {
        std::wstring name;
        std::wstring part;
    };
    // Forbidden and control characters each become one underscore, while trailing dots and spaces
    // are dropped; a name with nothing left becomes "process". Reserved device names are matched
    // without regard to case on the part before the first dot, so "Com1.tar.gz" gets the
    // underscore prefix, but "COM10.exe" and "my.con" do not.
    const Case cases[] = {
        {L"chrome.exe", L"chrome.exe"},
        {L"my app (x86).exe", L"my app (x86).exe"},
        {L"\u30c6\u30b9\u30c8.exe", L"\u30c6\u30b9\u30c8.exe"},
        {L"a<b>c:d\"e/f\\g|h?i*j.exe", L"a_b_c_d_e_f_g_h_i_j.exe"},
        {L"tab\there\x01.exe", L"tab_here_.exe"},
        {L"trailing. . .", L"trailing"},
        {L"", L"process"},
        {L" . ", L"process"},
        {L"CON", L"_CON"},
        {L"nul.exe", L"_nul.exe"},
        {L"Com1.tar.gz", L"_Com1.tar.gz"},
        {L"lpt\u00b9.exe", L"_lpt\u00b9.exe"},
        {L"AUX .exe", L"_AUX .exe"},
        {L"CONSOLE.exe", L"CONSOLE.exe"},
        {L"COM10.exe", L"COM10.exe"},
        {L"my.con", L"my.con"},
        {std::wstring(150, L'x') + L".exe", std::wstring(kMaxDumpNameProcessChars, L'x')},
        {std::wstring(99, L'x') + L"..exe", std::wstring(99, L'x')},  // cut, then the dot trimmed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.name));
        EXPECT_EQ(SafeFileNamePart(c.name), c.part);
    }
}

TEST(DumpFiles, NamesCarryProcessPidAndSecondAndReadBack) {
    EXPECT_EQ(DumpFileName(L"chrome.exe", 4242, kAlertTime), L"chrome.exe_4242_20260105-140309.dmp");
    // The sequence is appended only when one is given, and the colon in the process name is
    // replaced on the way.
    EXPECT_EQ(DumpFileName(L"a:b", 7, kAlertTime, 3), L"a_b_7_20260105-140309_3.dmp");

    // The process name has underscores of its own, so the fields have to be told apart from the
    // right: 2 is the sequence, then the time, then 4242 as the pid, and all that remains is the
    // name.
    const std::optional<DumpNameParts> parts = ParseDumpFileName(L"my_app_v2.exe_4242_20260105-140309_2.dmp");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->process, L"my_app_v2.exe");
    EXPECT_EQ(parts->pid, 4242u);
    // A file name holds neither weekday nor milliseconds, so both read back as 0 and the result
    // differs from kAlertTime there.
    EXPECT_EQ(parts->time, (LocalDateTime{2026, 1, 0, 5, 14, 3, 9, 0}));
    EXPECT_EQ(parts->sequence, 2u);
    EXPECT_TRUE(ParseDumpFileName(L"x_1_20261231-235959.DMP"));

    // Only names the program gives are its dumps.
    for (const wchar_t* other : {L"notes.dmp", L"crash_20260105-140309.dmp", L"x_12_20260105-140309.txt",
                                 L"_12_20260105-140309.dmp", L"x_12_2026010-140309.dmp", L"x_12_20261305-140309.dmp",
                                 L"x_12_20260105-246009.dmp", L"x_12_20260105-140309_1.dmp", L"x_99999999999_20260105-140309.dmp",
                                 L"x_12_20260105-140309.dmp.tmp"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(other)));
        // The refusals in order: no pid, wrong extension, empty process, a seven-digit date, month
        // 13, hour 24, a sequence of 1 (numbering starts at 2), a pid beyond 32 bits, and a
        // temporary.
        EXPECT_FALSE(ParseDumpFileName(other));
    }
    EXPECT_TRUE(IsLeftoverDumpTemporary(DumpTemporaryName(L"x_12_20260105-140309.dmp")));
    EXPECT_FALSE(IsLeftoverDumpTemporary(L"notes.tmp"));
}

TEST(DumpFiles, TwoDumpsInOneSecondGetDistinctNames) {
    std::vector<DumpFolderFile> files{{L"readme.txt", 5}};
    for (const wchar_t* expected : {L"a.exe_9_20260105-140309.dmp", L"a.exe_9_20260105-140309_2.dmp",
                                    L"a.exe_9_20260105-140309_3.dmp"}) {
        const std::wstring name = UniqueDumpFileName(L"a.exe", 9, kAlertTime, files);
        EXPECT_EQ(name, expected);
        // The name must join the list before the next round, since the list is how a name is known
        // to be taken.
        files.push_back({name, 1});
    }
    // A leftover temporary that could not be removed holds its name too; case does not matter.
    files = {{L"A.EXE_9_20260105-140309.DMP", 1}, {L"a.exe_9_20260105-140309_2.dmp.tmp", 1}};
    EXPECT_EQ(UniqueDumpFileName(L"a.exe", 9, kAlertTime, files), L"a.exe_9_20260105-140309_3.dmp");
}

TEST(DumpFiles, TheDaysCountAndTheFolderLimitSeeOnlyOwnDumpsOldestFirst) {
    const std::vector<DumpFolderFile> files{
        {L"b.exe_2_20260105-090000.dmp", 300},  {L"notes.dmp", 10'000},
        {L"a.exe_1_20260104-235959.dmp", 100},  {L"b.exe_2_20260105-090000_2.dmp", 400},
        {L"a.exe_1_20260105-120000.dmp", 500},  {L"a.exe_1_20260105-120000.dmp.tmp", 10'000},
    };
    // The input is out of order on purpose. Time decides first, then the sequence, so b.exe at
    // 09:00 comes before a.exe at 12:00, and the plain name before its "_2".
    const std::vector<OwnDump> own = OwnDumps(files);
    std::vector<std::wstring> order;
    for (const OwnDump& dump : own) order.push_back(dump.name);
    EXPECT_EQ(order, (std::vector<std::wstring>{L"a.exe_1_20260104-235959.dmp", L"b.exe_2_20260105-090000.dmp",
                                                L"b.exe_2_20260105-090000_2.dmp", L"a.exe_1_20260105-120000.dmp"}));
    // Only the date counts: the three dumps of the 5th match although their times differ from
    // 14:03:09.
    EXPECT_EQ(DumpsOnDay(own, kAlertTime), 3u);
    EXPECT_EQ(DumpsOnDay(own, LocalDateTime{2026, 1, 0, 4}), 1u);
    EXPECT_EQ(DumpsOnDay(own, LocalDateTime{2025, 1, 0, 5}), 0u);

    // The estimate: the last dump of this run, else the newest in the folder.
    EXPECT_EQ(EstimatedDumpBytes(std::nullopt, own), 500u);
    EXPECT_EQ(EstimatedDumpBytes(42, own), 42u);
    EXPECT_EQ(EstimatedDumpBytes(std::nullopt, {}), 0u);

    // 1300 bytes of own dumps (the other files are not the program's to count or remove).
    struct Case {
        std::uint64_t incoming;
        std::uint64_t limit;
        std::size_t removed;
    };
    // Room is made from the oldest on (100, 300, 400, 500 bytes) until the rest plus the incoming
    // dump is at most the limit. For 500 into 1500: 1800 is over, 1700 still is, 1400 fits, so two
    // go. With 500 into 499 even an empty folder is too small, and the count stops at all four.
    for (const Case& c : {Case{0, 1300, 0}, Case{200, 1500, 0}, Case{201, 1500, 1}, Case{500, 1500, 2},
                          Case{500, 1000, 3}, Case{500, 499, 4}, Case{0, 0, 4}}) {
        SCOPED_TRACE(testing::Message() << c.incoming << " into " << c.limit);
        EXPECT_EQ(DumpsToRemove(own, c.incoming, c.limit), c.removed);
    }
}

}  // namespace
}  // namespace quenmarl
