// The legacy CSV reader: rows read field by field as swscanf reads them, and the file as a whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cwchar>
#include <random>
#include <string>

#include "test_paths.h"
#include "store/legacy_csv.h"
#include "store/rule_convert.h"
#include "csv_reference.h"
#include "rule_builder.h"
#include "store_test_support.h"

namespace quenmarl {
namespace {

ThresholdRule Defaults(std::uint32_t id, std::wstring pattern) { return test::MakeRule(id, std::move(pattern)); }

TEST(LegacyCsvRow, FieldsReadSoFarCount) {
    struct Case {
        const wchar_t* line;
        int fields;
    };
    const Case cases[] = {
        {L"", -1},                       // end of input before the first field
        {L"  \t", -1},                   // white space only: still the end of input
        {L"abc", 0},                     // the first field does not fit
        {L"+", 0},                       // a sign alone is no number
        {L"5", 1},
        {L"5,", 1},
        {L"5,,1", 1},                    // empty pattern
        {L"5,a,b,1", 2},                 // a pattern cannot hold a comma: "b" is not the enabled field
        {L"5,notepad.exe,1", 3},
        {L" 5 ,a,1", 1},                 // white space before a number is skipped, not after it
        {L"5,a, 1,2,1.5", 5},
        {L"5,a,1,2,1e,3", 6},            // %lf takes an incomplete exponent and reads 1
        {L"5,a,1,2,inf,3", 6},
        {L"5,a,1,2,infin,3", 4},         // stopped inside "infinity"
        {L"1,a,1,2,3,4,5,6,7,8,9,10", 12},
        {L"1,a,1,2,3,4,5,6,7,8,9,10,junk after the last field", 12},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadLegacyCsvRow(c.line).fields, c.fields) << c.line;
    }
}

TEST(LegacyCsvRow, FieldsBecomeRuleValues) {
    ThresholdRule shortRow = Defaults(5, L"notepad.exe");
    EXPECT_EQ(ReadLegacyCsvRow(L"5,notepad.exe,1").rule, shortRow);

    const LegacyCsvRow full = ReadLegacyCsvRow(L"7,  my app*.exe,0,5000,1.5,2048,12.5,40,50,60,7,120");
    ASSERT_EQ(full.fields, 12);
    ThresholdRule expected = Defaults(7, L"  my app*.exe");  // leading blanks belong to the pattern
    expected.enabled = false;
    expected.maxHandles = 5000;
    expected.maxWorkingSetBytes = 1572864;
    expected.maxPrivateBytes = 2147483648ull;
    expected.maxCPUPercent = 12.5;
    expected.maxThreads = 40;
    expected.maxGDIObjects = 50;
    expected.maxUSERObjects = 60;
    expected.alertActions = 7;
    expected.cooldownSeconds = 120;
    EXPECT_EQ(full.rule, expected);

    EXPECT_TRUE(ReadLegacyCsvRow(L"1,a,2").rule.enabled);
    EXPECT_EQ(ReadLegacyCsvRow(L"1,a,1,-1").rule.maxHandles, 4294967295u);
    EXPECT_EQ(ReadLegacyCsvRow(L"4294967301,a,1").rule.id, 5u);  // the low 32 bits

    // 255 characters make a pattern; a 256th stops the row before the enabled field.
    EXPECT_EQ(ReadLegacyCsvRow(L"1," + std::wstring(255, L'p') + L",1").fields, 3);
    EXPECT_EQ(ReadLegacyCsvRow(L"1," + std::wstring(256, L'p') + L",1").fields, 2);
}

// The C library's own reading of the row pattern is the reference (this build runs in the C locale;
// "%l[" is how glibc spells a wide %[).
TEST(LegacyCsvRow, RandomRowsAgreeWithSwscanf) {
    // Rows of comma-separated fields, most of them plain numbers, some with the characters that
    // make number reading interesting.
    const std::wstring digits = L"0123456789";
    const std::wstring awkward = L"-+. \teEinfaxXp,";
    std::mt19937 random(77);
    for (int round = 0; round < 100000; ++round) {
        std::wstring line;
        const int fields = static_cast<int>(random() % 14);
        for (int f = 0; f < fields; ++f) {
            if (f > 0) line.push_back(L',');
            const int length = static_cast<int>(random() % 5);
            for (int i = 0; i < length; ++i) {
                line.push_back(random() % 4 == 0 ? awkward[random() % awkward.size()] : digits[random() % 10]);
            }
        }

        const std::string narrow(line.begin(), line.end());
        EXPECT_TRUE(test::RowMatchesSwscanf(line)) << "[" << narrow << "]";
        if (HasFailure()) break;
    }
}

TEST(LegacyCsvFile, HeaderRowsAndIds) {
    testing::TraceCapture traces;
    EXPECT_FALSE(ReadLegacyCsv(L"").has_value());  // no header line

    std::optional<LegacyCsv> headerOnly = ReadLegacyCsv(L"Id,Pattern,Enabled\r\n");
    ASSERT_TRUE(headerOnly);
    EXPECT_TRUE(headerOnly->rules.empty());
    EXPECT_EQ(headerOnly->nextRuleId, 1u);

    // The header is never looked at, even when it looks like a rule; ids are kept, the counter goes
    // past the largest, short rows are skipped with their field count and text.
    std::optional<LegacyCsv> csv = ReadLegacyCsv(L"1,header,1\n9,b.exe,1\r\n5,,1\n\n3,a.exe,0\n5,a,b,1");
    ASSERT_TRUE(csv);
    ASSERT_EQ(csv->rules.size(), 2u);
    EXPECT_EQ(csv->rules[0].id, 9u);
    EXPECT_EQ(csv->rules[0].processPattern, L"b.exe");
    EXPECT_EQ(csv->rules[1].id, 3u);
    EXPECT_FALSE(csv->rules[1].enabled);
    EXPECT_EQ(csv->nextRuleId, 10u);
    EXPECT_EQ(traces.lines(), (std::vector<std::wstring>{
                                  L"RuleStore::LoadCsv - Skipped malformed row (1 fields): 5,,1",
                                  L"RuleStore::LoadCsv - Skipped malformed row (-1 fields): ",
                                  L"RuleStore::LoadCsv - Skipped malformed row (2 fields): 5,a,b,1",
                              }));
}

TEST(LegacyCsvFile, LongLinesAreReadInPiecesOf2047) {
    testing::TraceCapture traces;
    // 2047 characters make one piece; the rest of the line is read as a row of its own.
    const std::wstring first = L"4,x," + std::wstring(2047 - 4, L'1');
    std::optional<LegacyCsv> csv = ReadLegacyCsv(L"h\n" + first + L"7,y,1\n");
    ASSERT_TRUE(csv);
    ASSERT_EQ(csv->rules.size(), 2u);
    EXPECT_EQ(csv->rules[0].id, 4u);
    EXPECT_EQ(csv->rules[1].id, 7u);
    EXPECT_EQ(csv->rules[1].processPattern, L"y");
    EXPECT_TRUE(traces.lines().empty());
}

}  // namespace
}  // namespace quenmarl
