// The formatter, UTF conversions and text files shared by the whole program.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "floating_format_cases.h"
#include "test_paths.h"
#include "common/format.h"
#include "common/text_file.h"
#include "common/trace.h"
#include "common/utf.h"

namespace quenmarl {
namespace {

// Checks the helpers for formatting, tracing, UTF conversion and text files. Formatting and
// conversion are compared as plain values, while the file tests write to a folder made for each
// test and look at the raw bytes as well as at the helpers' results. The simulated write failure
// is a setting outside the fixture, so it has to be switched off again before another test writes.
TEST(Format, ConversionsAsTheProgramUsesThem) {
    struct Case {
        std::wstring got;
        std::wstring want;
    };
    const std::wstring name = L"chrome.exe";
    // The conversion in the format decides how an argument is read, whatever its own type: -1
    // under %u gives 4294967296 - 1 = 4294967295, and 7.9 and -2.5 lose their fractions to give 7
    // and -2. NaN gives 0, and 1e300 stops at the largest 64-bit value.
    const Case cases[] = {
        {Format(L"%u", 4000u), L"4000"},
        {Format(L"%d", -12), L"-12"},
        {Format(L"%u", -1), L"4294967295"},
        {Format(L"%llu", 18446744073709551615ull), L"18446744073709551615"},
        {Format(L"%zu", std::size_t{42}), L"42"},
        {Format(L"%s", name), L"chrome.exe"},
        {Format(L"%s", L"w"), L"w"},
        {Format(L"CPU: %.1f%% > %.1f%%", 97.26, 95.0), L"CPU: 97.3% > 95.0%"},
        {Format(L"%04d-%02d-%02d %02d:%02d:%02d", 2026, 3, 7, 9, 5, 0), L"2026-03-07 09:05:00"},
        {Format(L"%04d", -7), L"-007"},
        {Format(L"%5s|%-5s|", L"ab", L"cd"), L"   ab|cd   |"},
        {Format(L"%.2s", L"abcdef"), L"ab"},
        {Format(L"%x %X %#x", 255u, 255u, 255u), L"ff FF 0xff"},
        {Format(L"%+d % d", 5, 5), L"+5  5"},
        {Format(L"%lu %I64u %hu", 1ul, 2ull, static_cast<unsigned short>(3)), L"1 2 3"},
        {Format(L"%c", L'Q'), L"Q"},
        {Format(L"%*d", 4, 7), L"   7"},
        {Format(L"100%%"), L"100%"},
        {Format(L"%s and %s", L"one"), L"one and "},  // a missing argument prints nothing
        {Format(L"%q", 1), L"%q"},                   // unknown conversions stay as written
        {Format(L"%s", 12u), L"12"},                 // a number where a string was expected
        {Format(L"%u|%d|%u", 7.9, -2.5, std::nan("")), L"7|-2|0"},  // doubles for integer conversions
        {Format(L"%llu", 1e300), L"18446744073709551615"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
    for (const test::FormatCase& c : test::FloatingFormatCases()) EXPECT_EQ(c.got, c.want);
}

TEST(Format, OutsideTextIsNeverAFormat) {
    // A process name full of conversions is printed as it is.
    const std::wstring hostile = L"%s%n%x%99999999d.exe";
    // Only the format is scanned for conversions. The inserted name is not scanned again, so its
    // %s and %n cannot ask for further arguments.
    EXPECT_EQ(Format(L"PID %u (%s)", 7u, hostile), L"PID 7 (%s%n%x%99999999d.exe)");
    // Texts from the string table are trusted formats.
    const std::wstring table = L"%u active alert(s)";
    EXPECT_EQ(Format(FormatString::Trusted(table), 3u), L"3 active alert(s)");
    // Absurd widths are bounded instead of exhausting memory.
    EXPECT_LE(Format(L"%999999999d", 1).size(), 5000u);
}

TEST(Trace, LinesAreCutAt1022Characters) {
    std::vector<std::wstring> lines;
    // The listener receives a view, so each line is copied into a string that can be examined
    // after the trace call has returned.
    TraceListener listen([&](std::wstring_view l) { lines.emplace_back(l); });
    DebugTrace(L"RuleStore::Load - Loaded %u rules from %s", 3u, L"C:\\x\\rules.json");
    DebugTrace(L"%s", std::wstring(5000, L'x'));
    // One trace call gives one line: the part beyond the limit is dropped, not carried on to
    // another line.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], L"RuleStore::Load - Loaded 3 rules from C:\\x\\rules.json");
    EXPECT_EQ(lines[1].size(), 1022u);
}

TEST(Utf, RoundTripsAndRepairsMalformedInput) {
    // The characters take 1, 2, 3, 4 and 1 bytes in UTF-8, which covers each sequence length.
    const std::wstring text = L"a\u00e9\u4e2d\U0001F600z";
    EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
    EXPECT_EQ(WideToUtf8(text), "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z");
    // Invalid UTF-8: a lone continuation byte, a truncated sequence, an overlong form, an encoded surrogate.
    EXPECT_EQ(Utf8ToWide("x\x80y"), L"x\uFFFDy");
    // The unfinished three-byte sequence gives one replacement character for both of its bytes,
    // not one for each.
    EXPECT_EQ(Utf8ToWide("x\xE4\xB8"), L"x\uFFFD");
    EXPECT_EQ(Utf8ToWide("\xC0\xAF"), L"\uFFFD");
    // The three bytes would decode to U+D800, a surrogate, which is not allowed in UTF-8. The
    // whole sequence becomes one replacement character.
    EXPECT_EQ(Utf8ToWide("\xED\xA0\x80"), L"\uFFFD");
    // Paths carry any text, whatever the locale.
    EXPECT_EQ(PathText(WidePath(L"C:\\d\u00e9j\u00e0\\rules.json")), L"C:\\d\u00e9j\u00e0\\rules.json");
    // An unpaired surrogate in a wide string is written as U+FFFD.
    std::wstring lone(1, static_cast<wchar_t>(0xD800));
    EXPECT_EQ(WideToUtf8(lone), "\xEF\xBF\xBD");
    // UTF-16LE with a surrogate pair.
    EXPECT_EQ(Utf16LeToWide(std::string("A\0=\xD8\x00\xDE", 6)), L"A\U0001F600");
}

TEST(Utf, RandomBytesNeverBreakTheDecoder) {
    // A fixed seed gives the same byte strings in each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        // Lengths run from 0 to 39, so empty input is covered too.
        std::string bytes(rng() % 40, '\0');
        for (char& c : bytes) c = static_cast<char>(rng());
        const std::wstring wide = Utf8ToWide(bytes);
        // The random bytes themselves cannot be compared, because the first decoding may have
        // replaced some of them. What it produced must then survive encoding and decoding
        // unchanged.
        EXPECT_EQ(Utf8ToWide(WideToUtf8(wide)), wide);
    }
}

class TextFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("quenmarl-text-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears whatever an interrupted run may have left under the same name. The test that
        // counts the files in the folder depends on starting from an empty one.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        // Done here as well as in the test, because a failed ASSERT leaves the test body early and
        // the failure would then reach later tests.
        SetWriteFailureForTesting(std::nullopt);
        std::filesystem::remove_all(dir_);
    }
    std::string Bytes(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void Put(const std::filesystem::path& p, const std::string& bytes) {
        // The stream is a temporary, so it is closed at the end of this statement and the bytes
        // are in the file before a test reads it.
        std::ofstream(p, std::ios::binary) << bytes;
    }
    std::filesystem::path dir_;
};

// The leading bytes select the encoding: EF BB BF for UTF-8 and FF FE for little-endian UTF-16,
// with plain text needing no mark. The mark is not part of the result. CR LF becomes LF, but a CR
// on its own stays. The UTF-16 case gives its length of 10 because the bytes contain zeros that
// would otherwise end the string.
TEST_F(TextFileTest, ReadsEveryEncodingTheProgramAccepts) {
    struct Case {
        std::string bytes;
        std::wstring text;
    } cases[] = {
        {"a\r\nb\n", L"a\nb\n"},
        {"\xEF\xBB\xBF\xC3\xA9\r\n", L"\u00e9\n"},
        {std::string("\xFF\xFE" "a\0\r\0\n\0\xE9\0", 10), L"a\n\u00e9"},
        {"lone\rcr", L"lone\rcr"},
        {"", L""},
    };
    for (const Case& c : cases) {
        Put(dir_ / "f.txt", c.bytes);
        EXPECT_EQ(ReadTextFile(test::Text(dir_ / "f.txt")), c.text);
    }
    // A missing file gives no value, which differs from the empty text of an empty file.
    EXPECT_FALSE(ReadTextFile(test::Text(dir_ / "missing.txt")).has_value());
}

TEST_F(TextFileTest, LinePiecesAreCutLikeABoundedLineReader) {
    const std::wstring longLine(5000, L'x');
    const std::wstring text = L"one\ntwo\r\n\n" + longLine + L"\nend";
    const auto pieces = SplitLinePieces(text);
    // Three short lines, two full pieces of 2047, the remaining 5000 - 4094 = 906 characters with
    // their line feed, and the last line without one make seven.
    ASSERT_EQ(pieces.size(), 7u);
    EXPECT_EQ(pieces[0], L"one\n");
    EXPECT_EQ(pieces[1], L"two\r\n");
    EXPECT_EQ(pieces[2], L"\n");
    EXPECT_EQ(pieces[3].size(), 2047u);
    EXPECT_EQ(pieces[4].size(), 2047u);
    EXPECT_EQ(pieces[5], std::wstring(5000 - 2 * 2047, L'x') + L"\n");
    EXPECT_EQ(pieces[6], L"end");
    // A line of exactly 2047 characters leaves its line feed as a piece of its own.
    const std::wstring exactText = std::wstring(2047, L'y') + L"\n";
    const auto exact = SplitLinePieces(exactText);
    ASSERT_EQ(exact.size(), 2u);
    EXPECT_EQ(exact[1], L"\n");
}

TEST_F(TextFileTest, WritesUtf8WithBomAndCrLfAndNeverHalfAFile) {
    const auto target = dir_ / test::FsPath(L"r\u00e9gles.json");
    ASSERT_TRUE(WriteTextFileAtomic(test::Text(target), L"{\n  \"x\": \"\u00e9\"\n}\n"));
    // The caller passes bare line feeds, and writing turns each into CR LF and puts the mark in
    // front once.
    EXPECT_EQ(Bytes(target), "\xEF\xBB\xBF{\r\n  \"x\": \"\xC3\xA9\"\r\n}\r\n");

    const std::string before = Bytes(target);
    SetWriteFailureForTesting(10);  // the disk fills up part-way through the next save
    EXPECT_FALSE(WriteTextFileAtomic(test::Text(target), std::wstring(100000, L'z')));
    SetWriteFailureForTesting(std::nullopt);
    // A failed save must leave the earlier content whole, neither cut short nor partly
    // overwritten.
    EXPECT_EQ(Bytes(target), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1) << "no temporary file is left";

    // A target that cannot be written (its folder is missing) reports failure.
    EXPECT_FALSE(WriteTextFileAtomic(test::Text(dir_ / "no-such-folder" / "x.json"), L"x"));
}

TEST_F(TextFileTest, AppendsWithBomOnlyAtTheStartOfAnEmptyFile) {
    const auto log = dir_ / "alerts.log";
    ASSERT_TRUE(AppendTextFile(test::Text(log), L"one\n"));
    ASSERT_TRUE(AppendTextFile(test::Text(log), L"two\n"));
    EXPECT_EQ(Bytes(log), "\xEF\xBB\xBFone\r\ntwo\r\n");
    // The file now exists with no bytes in it, so the mark must depend on the size and not on
    // whether the file is new.
    Put(log, "");
    ASSERT_TRUE(AppendTextFile(test::Text(log), L"three\n"));
    EXPECT_EQ(Bytes(log), "\xEF\xBB\xBFthree\r\n");
    EXPECT_TRUE(DeleteFileAt(test::Text(log)));
    // The second call finds nothing to delete and returns false, so the result tells whether a
    // file was removed.
    EXPECT_FALSE(DeleteFileAt(test::Text(log)));
}

}  // namespace
}  // namespace quenmarl
