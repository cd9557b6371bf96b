// The texts behind the alert log window and the exclusions dialog: cells, copied rows, the CSV
// export, and the exclusion list cut from and joined into the dialog's edit box.
#include <gtest/gtest.h>

#include "alerts/alert_export.h"
#include "settings/exclusion_text.h"

namespace quenmarl {
namespace {

// Compares, character for character, the texts made from alert records and from exclusion lists.
// Records become single cells, tab-separated rows ending in CR LF, or CSV lines ending in LF
// alone, while exclusions are cut out of free text and joined again with CR LF. Inputs are plain
// values and no window or file takes part, so a changed separator or line end is enough to fail a
// test.
AlertRecord Record(std::uint16_t second, std::uint32_t pid, std::wstring process, std::wstring violation) {
    AlertRecord r;
    r.time.year = 2026;
    r.time.month = 3;
    r.time.day = 7;
    r.time.hour = 9;
    r.time.minute = 5;
    r.time.second = second;
    r.pid = pid;
    r.processName = std::move(process);
    r.violation = std::move(violation);
    return r;
}

TEST(AlertLogWindowText, CellsAndCopiedRowsAreWhatTheListShows) {
    const AlertRecord a = Record(4, 4242, L"chrome.exe", L"Handles: 12000 > 10000");
    const AlertRecord b = Record(59, 7, L"svc, host.exe", L"Threads: 90 > 50; GDI Objects: 9 > 1");
    EXPECT_EQ(AlertCellText(a, kAlertColumnTime), L"2026-03-07 09:05:04");
    EXPECT_EQ(AlertCellText(a, kAlertColumnPid), L"4242");
    EXPECT_EQ(AlertCellText(a, kAlertColumnProcess), L"chrome.exe");
    EXPECT_EQ(AlertCellText(a, kAlertColumnViolation), L"Handles: 12000 > 10000");
    // The column count used as a column number gives an empty text, not one of the record's
    // fields.
    EXPECT_EQ(AlertCellText(a, kAlertColumnCount), L"");
    // Rows are passed as pointers and come out in the order given. The comma in the second process
    // name needs no quoting because tabs separate the cells.
    EXPECT_EQ(AlertRowsText({&a, &b}),
              L"2026-03-07 09:05:04\t4242\tchrome.exe\tHandles: 12000 > 10000\r\n"
              L"2026-03-07 09:05:59\t7\tsvc, host.exe\tThreads: 90 > 50; GDI Objects: 9 > 1\r\n");
    EXPECT_EQ(AlertRowsText({}), L"");
}

TEST(AlertLogWindowText, CsvHasTheHeaderAloneForNoRecords) {
    // The caller supplies the header text; the export adds only the line feed after it.
    EXPECT_EQ(AlertCsvText(L"Time,PID,Process,Violation", {}), L"Time,PID,Process,Violation\n");
}

TEST(AlertLogWindowText, CsvQuotesTimeProcessAndViolationAndEscapesNothing) {
    const std::vector<AlertRecord> records = {
        Record(1, 10, L"a,b.exe", L"Working Set: 600 MB > 500 MB"),
        Record(2, 4294967295u, L"say \"hi\".exe", L"CPU: 95.0% > 90.0%"),
        Record(3, 0, L"", L""),
    };
    // The PID is the one column without quotes, and it prints as unsigned up to 4294967295. Empty
    // texts still get their pair of quotes, so each row keeps four columns.
    EXPECT_EQ(AlertCsvText(L"H", records),
              L"H\n"
              L"\"2026-03-07 09:05:01\",10,\"a,b.exe\",\"Working Set: 600 MB > 500 MB\"\n"
              L"\"2026-03-07 09:05:02\",4294967295,\"say \"hi\".exe\",\"CPU: 95.0% > 90.0%\"\n"
              L"\"2026-03-07 09:05:03\",0,\"\",\"\"\n");
}

TEST(ExclusionText, LinesAreCutAtAnyLineEndTrimmedAndEmptyOnesDropped) {
    const ExclusionList expected = {L"chrome.exe", L"notepad.exe"};
    for (const std::wstring_view eol : {L"\r\n", L"\n", L"\r"}) {
        std::wstring text = L"chrome.exe";
        // Adds an empty line, a blank one and a padded name, each after the line end under test,
        // so only two of the four lines may survive.
        for (const wchar_t* line : {L"", L" \t ", L" notepad.exe "}) text += std::wstring(eol) + line;
        EXPECT_EQ(SplitExclusionLines(text), expected) << "line end of " << eol.size() << " character(s)";
    }
    const struct {
        std::wstring_view text;
        ExclusionList entries;
    } cases[] = {
        {L"", {}},
        {L"\r\n\n\r  \r\n\t\v\f", {}},
        {L"a.exe\r\na.exe", {L"a.exe", L"a.exe"}},              // duplicates stay
        {L"a,b.exe\n~c.exe\n", {L"a,b.exe", L"~c.exe"}},          // no meaning in an entry
        {L"\r\n\r\nmy app.exe\n\n", {L"my app.exe"}},             // inner blanks stay
        {L"\x3000x.exe", {L"\x3000x.exe"}},                       // only the C locale's spaces
    };
    for (const auto& c : cases) EXPECT_EQ(SplitExclusionLines(c.text), c.entries);
}

TEST(ExclusionText, EntriesAreJoinedWithCrLfBetweenThemAndReadBackTheSame) {
    EXPECT_EQ(JoinExclusionLines({}), L"");
    EXPECT_EQ(JoinExclusionLines({L"a.exe"}), L"a.exe");
    // The line end stands only between entries, never after the last. Joining neither trims nor
    // removes duplicates.
    EXPECT_EQ(JoinExclusionLines({L" a.exe", L"b*.exe", L"b*.exe"}), L" a.exe\r\nb*.exe\r\nb*.exe");
    // An entry loaded with blanks around it is shown with them; OK trims them.
    EXPECT_EQ(SplitExclusionLines(JoinExclusionLines({L" a.exe ", L"b.exe"})), (ExclusionList{L"a.exe", L"b.exe"}));
}

}  // namespace
}  // namespace quenmarl
