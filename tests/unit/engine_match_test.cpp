// Process-name patterns: one wildcard, a rule's pattern list, the exclusion list, MB conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "engine/rule.h"

namespace quenmarl {
namespace {

struct WildcardCase {
    const wchar_t* name;
    const wchar_t* pattern;
    bool matches;
};

TEST(MatchWildcard, TableOfCases) {
    const WildcardCase cases[] = {
        {L"Chrome.EXE", L"chrome.exe", true},  // ASCII letters fold both ways
        {L"chrome.exe", L"CHROME.EXE", true},
        {L"chrome.exe", L"chrome", false},  // the pattern must cover the whole name
        {L"chrome", L"chrome.exe", false},
        {L"ab", L"a*b", true},
        {L"axxxb", L"a*b", true},
        {L"axxxbc", L"a*b", false},
        {L"ac", L"a?c", false},  // ? is exactly one character
        {L"abc", L"a?c", true},
        {L"System", L"*.exe", false},
        {L"aab", L"*ab", true},  // the star gives characters back one at a time
        {L"abcabd", L"*abd", true},
        {L"mississippi", L"*sip*", true},
        {L"mississippi", L"m*iss*ppi", true},
        {L"mississippi", L"m*x*", false},
        {L"", L"", true},
        {L"a", L"", false},  // the empty pattern matches only the empty name
        {L"", L"*", true},
        {L"", L"***", true},
        {L"anything.exe", L"***", true},
        {L"", L"?", false},
        {L"[a].exe", L"[a].exe", true},  // no character classes, no escapes
        {L"a.exe", L"[a].exe", false},
        {L"a\\b", L"a\\b", true},
        {L"\u00C9diteur.exe", L"\u00E9diteur.exe", false},  // accented letters do not fold
        {L"\u00E9diteur.exe", L"\u00E9DITEUR.EXE", true},
        {L"x\u00C9", L"x?", true},
        {L"@[`{", L"@[`{", true},  // the neighbours of A-Z and a-z are not letters
        {L"@", L"`", false},
        {L"[", L"{", false},
    };
    for (const WildcardCase& c : cases) {
        EXPECT_EQ(MatchWildcard(c.name, c.pattern), c.matches) << "name '" << c.name << "' pattern '" << c.pattern << "'";
    }
}

struct ListCase {
    const wchar_t* name;
    const wchar_t* list;
    bool matches;
};

TEST(MatchesPatternList, TableOfCases) {
    const ListCase cases[] = {
        {L"chrome.exe", L"  chrome.exe  ,  firefox.exe  ", true},
        {L"firefox.exe", L"\tchrome.exe,\r\n firefox.exe\v\f", true},
        {L"edge.exe", L"chrome.exe, firefox.exe", false},
        {L"System", L"*, ~System", false},
        {L"explorer.exe", L"*, ~System", true},
        {L"notepad.exe", L"~System", true},  // only exclusions: everything else matches
        {L"System", L"~System", false},
        {L"System", L"~ system", false},  // text after ~ is trimmed, and folds
        {L"anything", L"", true},
        {L"", L"", true},
        {L"anything", L" , ,\t, ", true},
        {L"anything", L"~", true},  // a bare ~ is neither exclusion nor inclusion
        {L"anything", L" ~ , ,", true},
        {L"anything", L"~, chrome.exe", false},
        {L"chrome.exe", L"chrome.exe, ~chrome*", false},  // exclusion wins
        {L"chrome.exe", L"~chrome*, chrome.exe", false},
        {L"chrome.exe", L"chrome.exe,", true},  // trailing comma: a final empty term
        {L"~chrome.exe", L"~~chrome.exe", false},
        {L"a.exe", L"~~chrome.exe", true},
        {L"a b.exe", L"a b.exe", true},  // inner blanks belong to the term
        {L"chrome.exe", L"chr ome.exe", false},
        {L"note.exe", L"*.tmp, note*, ~*pad*", true},
        {L"notepad.exe", L"*.tmp, note*, ~*pad*", false},
    };
    for (const ListCase& c : cases) {
        EXPECT_EQ(MatchesPatternList(c.name, c.list), c.matches) << "name '" << c.name << "' list '" << c.list << "'";
        EXPECT_EQ(PatternList(c.list).Matches(c.name), c.matches) << "compiled list '" << c.list << "'";
    }
}

TEST(MatchesPatternList, TrimsExactlyTheFixedWhiteSpaceSet) {
    const wchar_t trimmed[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005,
                               0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (wchar_t space : trimmed) {
        const std::wstring list = std::wstring(1, space) + L"a.exe" + space + L"," + space + L"~" + space + L"b.exe";
        EXPECT_TRUE(MatchesPatternList(L"a.exe", list)) << std::hex << static_cast<unsigned>(space);
        EXPECT_FALSE(MatchesPatternList(L"b.exe", list)) << std::hex << static_cast<unsigned>(space);
        EXPECT_TRUE(PatternList(list).Matches(L"a.exe"));
    }
    // Look-alikes that are not white space stay part of the term.
    const wchar_t kept[] = {0x00, 0x1F, 0x7F, 0x84, 0x180E, 0x200B, 0x2060, 0xFEFF, 0xFFFF};
    for (wchar_t other : kept) {
        const std::wstring list = std::wstring(1, other) + L"a.exe";
        EXPECT_FALSE(MatchesPatternList(L"a.exe", list)) << std::hex << static_cast<unsigned>(other);
        EXPECT_FALSE(PatternList(list).Matches(L"a.exe"));
    }
}

// The compiled list takes shortcuts for common term shapes; over random names and lists from a
// small alphabet it must agree with the plain algorithm every time.
TEST(PatternList, AgreesWithMatchesPatternListOnRandomInput) {
    std::mt19937 random(20240503);
    const std::wstring nameAlphabet = L"aAbB.?*~";
    const std::wstring listAlphabet = L"aAbB.?*~*?, ";
    auto draw = [&random](const std::wstring& alphabet, int maxLength) {
        std::wstring s(std::uniform_int_distribution<int>(0, maxLength)(random), L' ');
        for (wchar_t& c : s) c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
        return s;
    };
    for (int i = 0; i < 20000; ++i) {
        const std::wstring list = draw(listAlphabet, 14);
        const PatternList compiled(list);
        for (int j = 0; j < 8; ++j) {
            const std::wstring name = draw(nameAlphabet, 8);
            ASSERT_EQ(compiled.Matches(name), MatchesPatternList(name, list)) << "name '" << name << "' list '" << list << "'";
        }
    }
}

TEST(IsExcluded, EntriesAreWholePatternsMatchedAsStored) {
    const ExclusionList exclusions = {L" chrome.exe", L"a,b", L"~x", L"svc*.exe"};
    EXPECT_FALSE(IsExcluded(L"chrome.exe", exclusions));  // no trimming
    EXPECT_TRUE(IsExcluded(L" Chrome.exe", exclusions));
    EXPECT_TRUE(IsExcluded(L"a,b", exclusions));  // a comma is an ordinary character
    EXPECT_FALSE(IsExcluded(L"a", exclusions));
    EXPECT_TRUE(IsExcluded(L"~X", exclusions));  // so is a tilde
    EXPECT_FALSE(IsExcluded(L"y", exclusions));
    EXPECT_TRUE(IsExcluded(L"SvcHost.exe", exclusions));
    EXPECT_FALSE(IsExcluded(L"anything", ExclusionList{}));
}

TEST(PatternMatching, HostileInputIsHandledInLinearMemory) {
    const std::wstring longName(200000, L'a');
    const std::wstring stars(100000, L'*');
    EXPECT_TRUE(MatchWildcard(longName, stars));
    EXPECT_TRUE(MatchWildcard(L"", stars));
    EXPECT_FALSE(MatchWildcard(longName, stars + L"b"));
    EXPECT_FALSE(MatchWildcard(std::wstring(5000, L'a'), L"*a*a*a*a*a*a*a*a*b"));  // backtracking, no recursion
    EXPECT_TRUE(MatchWildcard(longName + L"b", L"*a*a*a*a*a*a*a*a*b"));

    // Unpaired surrogates and other code units are plain characters.
    const std::wstring odd = {static_cast<wchar_t>(0xD800), L'x', static_cast<wchar_t>(0xDFFF), static_cast<wchar_t>(0xFFFF)};
    EXPECT_TRUE(MatchWildcard(odd, odd));
    EXPECT_TRUE(MatchWildcard(odd, L"?x??"));
    EXPECT_TRUE(MatchesPatternList(odd, L"*x*"));

    // A huge pattern list of commas, blanks and tildes.
    std::wstring list;
    for (int i = 0; i < 50000; ++i) list += L" ~ ,";
    list += L"~";
    EXPECT_TRUE(MatchesPatternList(longName, list));
    EXPECT_TRUE(PatternList(list).Matches(longName));
    std::wstring many;
    for (int i = 0; i < 50000; ++i) many += L"x" + std::to_wstring(i) + L",";
    many += L"~" + longName;
    EXPECT_TRUE(MatchesPatternList(L"x49999", many));
    EXPECT_FALSE(PatternList(many).Matches(longName));
}

TEST(MegabytesToBytes, TruncatesAndSaturates) {
    EXPECT_EQ(MegabytesToBytes(0.0), 0u);
    EXPECT_EQ(MegabytesToBytes(1.0), 1048576u);
    EXPECT_EQ(MegabytesToBytes(1024.0), 1073741824u);
    EXPECT_EQ(MegabytesToBytes(0.5), 524288u);
    EXPECT_EQ(MegabytesToBytes(1.0000001), 1048576u);  // 1048576.1048576 truncated
    EXPECT_EQ(MegabytesToBytes(1.9999999), 2097151u);
    EXPECT_EQ(MegabytesToBytes(-1.0), 0u);
    EXPECT_EQ(MegabytesToBytes(-0.0), 0u);
    EXPECT_EQ(MegabytesToBytes(std::nan("")), 0u);
    EXPECT_EQ(MegabytesToBytes(-std::numeric_limits<double>::infinity()), 0u);
    const auto max = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(MegabytesToBytes(17592186044416.0), max);  // 2^44 MB = 2^64 bytes
    EXPECT_EQ(MegabytesToBytes(1e300), max);
    EXPECT_EQ(MegabytesToBytes(std::numeric_limits<double>::infinity()), max);
    EXPECT_EQ(MegabytesToBytes(17592186044415.0), 18446744073708503040u);  // just below: exact
    EXPECT_EQ(BytesToWholeMegabytes(MegabytesToBytes(1536.0)), 1536u);
    EXPECT_EQ(BytesToWholeMegabytes(1073741825u), 1024u);
}

}  // namespace
}  // namespace quenmarl
