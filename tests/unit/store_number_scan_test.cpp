// The number readers against the C library itself (this build runs in the C locale), on a table of
// awkward inputs and on random strings built from the characters numbers are made of.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cwchar>
#include <random>
#include <string>

#include "store/number_scan.h"

namespace quenmarl {
namespace {

// Stricter than ==, because the bytes of 0.0 and -0.0 differ. Two NaNs match when their signs do,
// whatever their other bits.
bool SameDouble(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The last entry is split into two literals because a hex escape takes in all the hex digits that
// follow: \x30001 would be read as one character.
const wchar_t* const kAwkward[] = {
    L"", L" ", L"\t\n 12", L"0", L"-0", L"+.5", L".", L"-", L"+", L"1.", L"1..2", L"1e", L"1e+", L"1e-7x", L"1E5",
    L"e5", L"0x", L"0x.", L"0x.8", L"0x1p", L"0X1P-3", L"0x1.8p3z", L"+0x", L"-0x1", L"0xg", L"00x1", L"inf",
    L"-INFINITY", L"infin", L"infinityx", L"in", L"nan", L"NaN(abc_1)", L"nan(", L"nan(a b)", L"-nan", L"na",
    L"1e400", L"-1e400", L"1e-400", L"4e-320", L"2.2250738585072011e-308", L"123456789012345678901234567890",
    L"0.000000000000000000000000000001e-290", L"1e99999999999999999999", L"1e-99999999999999999999",
    L"0e99999999999999999999", L"17976931348623157e292", L"12.9", L"-1", L"100.25", L"2048.0,", L"\x3000" L"1",
};

void ExpectLikeWcstod(const std::wstring& s) {
    wchar_t* end = nullptr;
    const double expected = std::wcstod(s.c_str(), &end);
    const ScannedDouble got = ReadCDouble(s);
    // wcstod leaves end at the start of the text when it finds no number, so length 0 stands for
    // failure. Otherwise the length includes any leading white space.
    const std::size_t expectedLength = static_cast<std::size_t>(end - s.c_str());
    EXPECT_EQ(got.length, expectedLength) << "wcstod length of [" << std::string(s.begin(), s.end()) << "]";
    EXPECT_EQ(got.ok, expectedLength > 0);
    EXPECT_TRUE(SameDouble(got.value, expected))
        << "[" << std::string(s.begin(), s.end()) << "] " << got.value << " vs " << expected;
}

// %lf followed by a marker shows both the value and how much %lf took.
void ExpectLikeScanf(const std::wstring& s) {
    double expected = -12345.0;
    int consumed = -1;
    // %n is not counted in the result of swscanf, so 1 means that the number was read. On failure
    // consumed may still hold its starting value, which is why it is used in the success branch
    // only.
    const int n = std::swscanf(s.c_str(), L"%lf%n", &expected, &consumed);
    const ScannedDouble got = ScanCDouble(s);
    const std::string narrow(s.begin(), s.end());
    if (n == 1) {
        ASSERT_TRUE(got.ok) << "[" << narrow << "]";
        EXPECT_EQ(got.length, static_cast<std::size_t>(consumed)) << "[" << narrow << "]";
        EXPECT_TRUE(SameDouble(got.value, expected)) << "[" << narrow << "] " << got.value << " vs " << expected;
    } else {
        EXPECT_FALSE(got.ok) << "[" << narrow << "] swscanf returned " << n;
    }
}

TEST(NumberScan, ReadsLikeWcstod) {
    for (const wchar_t* s : kAwkward) ExpectLikeWcstod(s);
}

TEST(NumberScan, ScansLikeSwscanfLf) {
    for (const wchar_t* s : kAwkward) ExpectLikeScanf(s);
}

TEST(NumberScan, RandomTextAgreesWithTheCLibrary) {
    // Characters given more than once, such as the point and the signs, are drawn more often. The
    // letters allow inf, nan, hex digits and exponents to form.
    const std::wstring alphabet = L"0123456789..eEpPxX+-+-infatyINFATY()_ \t,";
    std::mt19937 random(20240611);
    for (int round = 0; round < 200000; ++round) {
        std::wstring s;
        // Lengths run from 0 to 8, so the empty text is drawn too.
        const int length = static_cast<int>(random() % 9);
        for (int i = 0; i < length; ++i) s.push_back(alphabet[random() % alphabet.size()]);
        ExpectLikeWcstod(s);
        ExpectLikeScanf(s);
        // An ASSERT in a helper leaves only that helper, so the loop needs its own stop. Without
        // it one wrong rule could report failures for thousands of rounds.
        if (HasFailure()) break;
    }
}

}  // namespace
}  // namespace quenmarl
