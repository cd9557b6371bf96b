// The alert log file: the line written per alert, reading it back into the history, and clearing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "test_paths.h"
#include "alerts/alert_log.h"
#include "common/format.h"
#include "common/utf.h"
#include "settings/app_settings.h"

namespace quenmarl {
namespace {

namespace fs = std::filesystem;

// Follows an alert from memory to a tab-separated text file and back: appended as a UTF-8 line,
// parsed, loaded into a history and finally cleared. The fixture gives each test a folder and a
// history of its own, so both the exact bytes on disk and the resulting records can be compared.
// The parser is also fed odd lines directly, without a file. The last test uses the process-wide
// history and settings instead, and puts the setting back afterwards.
AlertRecord Record(LocalDateTime time, std::uint32_t pid, std::wstring process, std::wstring violation) {
    AlertRecord r;
    r.time = time;
    r.pid = pid;
    r.processName = std::move(process);
    r.violation = std::move(violation);
    return r;
}

// Leaves dayOfWeek and milliseconds at their defaults. Whole records are compared, and a log line
// carries neither value, so dates built here can match loaded ones.
LocalDateTime Date(std::uint16_t y, std::uint16_t mo, std::uint16_t d, std::uint16_t h, std::uint16_t mi,
                   std::uint16_t s) {
    LocalDateTime t;
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    return t;
}

class AlertLogTest : public ::testing::Test {
protected:
    AlertLogTest() {
        // The test name and the process ID together keep tests, and runs going on at the same
        // time, out of each other's files.
        dir = fs::temp_directory_path() /
              ("quenmarl-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
               std::to_string(::getpid()));
        fs::create_directories(dir);
        // Only the folder exists at this point. The log file itself is not created, and some tests
        // depend on its absence.
        path = PathText(dir / "alerts.log");
    }
    ~AlertLogTest() override { fs::remove_all(dir); }

    // Reads in binary mode so that the byte-order mark and the CR LF ends show up exactly as
    // stored. A file that cannot be opened gives an empty string.
    std::string Bytes() const {
        std::ifstream in(test::FsPath(path), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Replaces the whole content and adds no byte-order mark, so a test decides every byte, even
    // an empty file.
    void WriteBytes(const std::string& bytes) const {
        std::ofstream out(test::FsPath(path), std::ios::binary);
        out << bytes;
    }

    fs::path dir;
    std::wstring path;
    AlertHistory history;
};

TEST_F(AlertLogTest, LinesWrittenReadBackAsTheSameRecords) {
    LocalDateTime first = Date(2026, 1, 5, 14, 3, 9);
    first.dayOfWeek = 1;
    first.milliseconds = 250;
    AlertRecord a = Record(first, 1234, L"chrome.exe", L"Handles: 5000 > 4000");
    a.ruleId = 7;
    // This record has no rule, weekday or milliseconds set, so it must come back unchanged. Its
    // name needs two-byte and four-byte UTF-8 sequences.
    const AlertRecord b = Record(Date(2026, 12, 31, 0, 0, 0), 65532, L"\u00fcber \U0001F600.exe",
                                 L"Working Set: 900 MB > 512 MB");
    ASSERT_TRUE(AppendAlertLogLine(path, a));
    ASSERT_TRUE(AppendAlertLogLine(path, b));

    EXPECT_EQ(Bytes(),
              "\xEF\xBB\xBF"
              "2026-01-05 14:03:09\t1234\tchrome.exe\tHandles: 5000 > 4000\r\n"
              "2026-12-31 00:00:00\t65532\t\xC3\xBC" "ber \xF0\x9F\x98\x80.exe\tWorking Set: 900 MB > 512 MB\r\n");

    LoadAlertLog(path, history);
    AlertRecord loadedA = a;
    // The rule ID, weekday and milliseconds are not part of the line, so loading returns them as
    // 0.
    loadedA.ruleId = 0;
    loadedA.time.dayOfWeek = 0;
    loadedA.time.milliseconds = 0;
    EXPECT_EQ(history.Snapshot(), (std::vector<AlertRecord>{loadedA, b}));
    EXPECT_TRUE(history.TakeNewestIfChanged(20).has_value());
}

TEST(AlertLogLine, FieldsAsTheTokenizerAndTimePatternFindThem) {
    struct Case {
        std::wstring line;
        std::optional<AlertRecord> want;
    };
    const LocalDateTime when = Date(2026, 1, 5, 14, 3, 9);
    // A line needs three fields to give a record; an unreadable time or PID does not reject it.
    // Values are narrowed to the field's width: year 70000 becomes 70000 - 65536 = 4464, month -1
    // becomes 65535, and PID -5 becomes 4294967296 - 5 = 4294967291. In "14-03:09" the hour is
    // read, then the dash fails to match the colon, so minute and second stay 0. A day run
    // together with the hour, "0514", is read as 514.
    const Case cases[] = {
        {L"2026-01-05 14:03:09\t1234\tchrome.exe\tHandles: 5000 > 4000\r\n",
         Record(when, 1234, L"chrome.exe", L"Handles: 5000 > 4000")},
        {L"2026-01-05 14:03:09\t1234\tchrome.exe\n", Record(when, 1234, L"chrome.exe", L"")},
        {L"2026-01-05 14:03:09\t1234\n", std::nullopt},
        {L"\r\n", std::nullopt},
        {L"\t\t\n", std::nullopt},
        // Runs of tabs are one separator: an empty process name does not make an empty field.
        {L"2026-01-05 14:03:09\t1234\t\tHandles: 5000 > 4000", Record(when, 1234, L"Handles: 5000 > 4000", L"")},
        {L"\t2026-01-05 14:03:09\t\t1234\tp.exe\tv\t", Record(when, 1234, L"p.exe", L"v")},
        {L"2026-01-05 14:03:09\t1\tp.exe\tv\tmore\ttext", Record(when, 1, L"p.exe", L"v")},
        {L"2026-01-05 14:03:09\t1\tp.exe\tv\r\r\n\n", Record(when, 1, L"p.exe", L"v")},
        // The time pattern: fields after the first mismatch stay 0.
        {L"yesterday\t1\tp.exe\tv", Record({}, 1, L"p.exe", L"v")},
        {L"2026-01-05T14:03:09\t1\tp\tv", Record(Date(2026, 1, 5, 0, 0, 0), 1, L"p", L"v")},
        {L"2026 -01-05 14:03:09\t1\tp\tv", Record(Date(2026, 0, 0, 0, 0, 0), 1, L"p", L"v")},
        {L"2026-01-05 14-03:09\t1\tp\tv", Record(Date(2026, 1, 5, 14, 0, 0), 1, L"p", L"v")},
        {L" 2026- 1-+5   14:3:9x\t1\tp\tv", Record(Date(2026, 1, 5, 14, 3, 9), 1, L"p", L"v")},
        {L"2026-01-0514:03:09\t1\tp\tv", Record(Date(2026, 1, 514, 0, 0, 0), 1, L"p", L"v")},
        {L"70000--1-+-1\t1\tp\tv", Record(Date(4464, 65535, 0, 0, 0, 0), 1, L"p", L"v")},
        // The PID as a C integer conversion reads it.
        {L"2026-01-05 14:03:09\t 42abc\tp\tv", Record(when, 42, L"p", L"v")},
        {L"2026-01-05 14:03:09\t-5\tp\tv", Record(when, 4294967291u, L"p", L"v")},
        {L"2026-01-05 14:03:09\tnone\tp\tv", Record(when, 0, L"p", L"v")},
        {L"2026-01-05 14:03:09\t99999999999\tp\tv", Record(when, 2147483647u, L"p", L"v")},
    };
    for (const Case& c : cases) {
        // Names the input line when a comparison fails, since the loop runs the same check for
        // each case.
        SCOPED_TRACE(WideToUtf8(c.line));
        EXPECT_EQ(ParseAlertLogLine(c.line), c.want);
    }
}

TEST_F(AlertLogTest, LoadKeepsTheLastThousandRecordsInFileOrder) {
    std::wstring text;
    for (unsigned i = 1; i <= 1500; ++i) {
        text += Format(L"2026-02-01 10:00:00\t%u\tp%u.exe\tv\n", i, i);
        // Adds an empty and a broken line after every hundredth record, 30 in all. If these took
        // up room, the first record kept would come later than 501.
        if (i % 100 == 0) text += L"\nbroken line\n";  // skipped lines do not count against the thousand
    }
    WriteBytes(WideToUtf8(text));  // no byte-order mark, LF line ends
    LoadAlertLog(path, history);
    const std::vector<AlertRecord> records = history.Snapshot();
    ASSERT_EQ(records.size(), 1000u);
    for (unsigned i = 0; i < records.size(); ++i) ASSERT_EQ(records[i].pid, 501 + i);
    EXPECT_EQ(records.back().processName, L"p1500.exe");
}

TEST_F(AlertLogTest, LongLinesAreReadInPiecesOf2047Characters) {
    const std::wstring head = L"2026-02-01 10:00:00\t9\tlong.exe\t";
    const std::wstring tail = L"\t8\tsecond.exe\tafter the cut";
    // The filler brings the first piece to exactly 2047 characters, so the second piece begins at
    // the March date and parses as a record of its own. A different head length changes the filler
    // but not the cut.
    std::wstring line = head + std::wstring(2047 - head.size(), L'x') + L"2026-03-01 00:00:00" + tail + L"\n";
    WriteBytes(WideToUtf8(line));
    LoadAlertLog(path, history);
    EXPECT_EQ(history.Snapshot(),
              (std::vector<AlertRecord>{Record(Date(2026, 2, 1, 10, 0, 0), 9, L"long.exe", std::wstring(2047 - head.size(), L'x')),
                                        Record(Date(2026, 3, 1, 0, 0, 0), 8, L"second.exe", L"after the cut")}));
}

TEST_F(AlertLogTest, ClearEmptiesTheHistoryAndTheNextAlertStartsANewFile) {
    const AlertRecord alert = Record(Date(2026, 1, 5, 14, 3, 9), 1, L"a.exe", L"b");
    ASSERT_TRUE(AppendAlertLogLine(path, alert));
    history.Append(alert);
    // Uses up the change raised by Append, so the later check can succeed only if clearing the log
    // raises the flag itself.
    history.TakeNewestIfChanged(20);

    ClearAlertLog(path, history);
    EXPECT_EQ(history.Size(), 0u);
    EXPECT_TRUE(history.TakeNewestIfChanged(20).has_value());
    EXPECT_FALSE(fs::exists(test::FsPath(path)));
    ClearAlertLog(path, history);  // no file: nothing to complain about

    ASSERT_TRUE(AppendAlertLogLine(path, alert));
    EXPECT_EQ(Bytes(), "\xEF\xBB\xBF" "2026-01-05 14:03:09\t1\ta.exe\tb\r\n");

    // An existing but empty file also gets the mark.
    WriteBytes("");
    ASSERT_TRUE(AppendAlertLogLine(path, alert));
    // The fourth byte is the first digit of the year, so the text follows the three-byte mark
    // directly.
    EXPECT_EQ(Bytes().substr(0, 4), "\xEF\xBB\xBF" "2");
}

TEST_F(AlertLogTest, NoPathOrNoFileLeavesEverythingAlone) {
    const AlertRecord alert = Record(Date(2026, 1, 5, 14, 3, 9), 1, L"a.exe", L"b");
    history.Append(alert);
    // A missing file is not treated as an empty log: the record already in the history stays, as
    // the size check below shows.
    LoadAlertLog(path, history);  // missing file
    LoadAlertLog(L"", history);
    EXPECT_EQ(history.Size(), 1u);
    EXPECT_FALSE(AppendAlertLogLine(L"", alert));
    // Appending does not create missing folders; it reports failure.
    EXPECT_FALSE(AppendAlertLogLine(PathText(dir / "missing-folder" / "alerts.log"), alert));
    // Without a path there is no file to delete, yet the history is still emptied.
    ClearAlertLog(L"", history);
    EXPECT_EQ(history.Size(), 0u);
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(AlertLogTest, ProgramFormsUseTheLogPathSetting) {
    AlertHistory& global = GlobalAlertHistory();
    // The settings object is shared by the whole process, so the old path is kept and restored at
    // the end for the tests that run later.
    const std::wstring saved = GlobalSettings().LogFilePath();
    GlobalSettings().SetLogFilePath(path);
    const AlertRecord alert = Record(Date(2026, 1, 5, 14, 3, 9), 3, L"c.exe", L"d");
    EXPECT_TRUE(AppendAlertLogLine(alert));
    LoadAlertLog();
    // The loaded record must be the only one in the shared history, so a test that leaves records
    // there could disturb this check unless loading replaces them.
    EXPECT_EQ(global.Snapshot(), std::vector<AlertRecord>{alert});
    ClearAlertLog();
    EXPECT_EQ(global.Size(), 0u);
    EXPECT_FALSE(fs::exists(test::FsPath(path)));
    GlobalSettings().SetLogFilePath(saved);
}

}  // namespace
}  // namespace quenmarl
