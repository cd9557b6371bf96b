// The JSON rules format: the writer's exact layout, round trips, and the forgiving scanner.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "store/rule_json.h"

namespace quenmarl {
namespace {

ThresholdRule Rule(std::wstring pattern) {
    ThresholdRule r;
    r.processPattern = std::move(pattern);
    return r;
}

TEST(JsonWriter, EmptyListIsFourLines) {
    EXPECT_EQ(FormatRulesJson({}), L"{\n  \"rules\": [\n  ]\n}\n");
}

TEST(JsonWriter, EveryFieldInItsPlace) {
    ThresholdRule chrome = Rule(L"chrome.exe");
    chrome.id = 17;  // never written
    chrome.maxHandles = 5000;
    chrome.maxWorkingSetBytes = 2147483648ull;
    ThresholdRule other = Rule(L"a\\b\"c\td\ne\rf");
    other.enabled = false;
    other.maxWorkingSetBytes = 1572864;      // 1.5 MB
    other.maxPrivateBytes = 105119744;       // 100.25 MB prints with one decimal
    other.maxCPUPercent = 87.25;
    other.maxThreads = 4294967295u;
    other.maxGDIObjects = 9000;
    other.maxUSERObjects = 8000;
    other.alertActions = 7;
    other.cooldownSeconds = 0;
    EXPECT_EQ(FormatRulesJson({chrome, other}),
              L"{\n"
              L"  \"rules\": [\n"
              L"    {\n"
              L"      \"processPattern\": \"chrome.exe\",\n"
              L"      \"enabled\": true,\n"
              L"      \"maxHandles\": 5000,\n"
              L"      \"maxWorkingSetMB\": 2048.0,\n"
              L"      \"maxPrivateBytesMB\": 0.0,\n"
              L"      \"maxCPUPercent\": 0.0,\n"
              L"      \"maxThreads\": 0,\n"
              L"      \"maxGDIObjects\": 0,\n"
              L"      \"maxUSERObjects\": 0,\n"
              L"      \"alertActions\": 3,\n"
              L"      \"cooldownSeconds\": 60\n"
              L"    },\n"
              L"    {\n"
              L"      \"processPattern\": \"a\\\\b\\\"c\\td\\ne\\rf\",\n"
              L"      \"enabled\": false,\n"
              L"      \"maxHandles\": 0,\n"
              L"      \"maxWorkingSetMB\": 1.5,\n"
              L"      \"maxPrivateBytesMB\": 100.2,\n"
              L"      \"maxCPUPercent\": 87.2,\n"
              L"      \"maxThreads\": 4294967295,\n"
              L"      \"maxGDIObjects\": 9000,\n"
              L"      \"maxUSERObjects\": 8000,\n"
              L"      \"alertActions\": 7,\n"
              L"      \"cooldownSeconds\": 0\n"
              L"    }\n"
              L"  ]\n"
              L"}\n");
}

TEST(JsonRoundTrip, PatternsAndLimitsComeBackUnchanged) {
    RuleList rules;
    for (const wchar_t* pattern : {L"back\\slash", L"quo\"te", L"tab\there", L"line\nfeed", L"cr\rhere",
                                   L"\\\\server\\\"x\"\\", L"\u00e9t\u00e9.exe, \u4e2d\u6587*.exe", L"\U0001F600.exe",
                                   L"{brace}"}) {
        rules.push_back(Rule(pattern));
    }
    ThresholdRule limits = Rule(L"chrome.exe");
    limits.enabled = false;
    limits.maxHandles = 5000;
    limits.maxWorkingSetBytes = 2147483648ull;
    limits.maxPrivateBytes = 524288;  // 0.5 MB
    limits.maxCPUPercent = 12.5;
    limits.maxThreads = 1;
    limits.maxGDIObjects = 2;
    limits.maxUSERObjects = 3;
    limits.alertActions = 4;
    limits.cooldownSeconds = 5;
    limits.sustainPolls = 6;
    limits.maxHandlesGrowthPerHour = 7;
    limits.maxPrivateBytesGrowthMBPerHour = 8.5;
    limits.maxGDIGrowthPerHour = 9;
    limits.maxUSERGrowthPerHour = 10;
    limits.growthWindowMinutes = 11;
    limits.maxGDIQuotaPercent = 12;
    limits.maxUSERQuotaPercent = 13;
    rules.push_back(limits);

    const JsonRuleScan scan = ScanJsonRules(FormatRulesJson(rules));
    EXPECT_TRUE(scan.rulesKeyFound);
    // The pattern with a closing brace ends its object early and is lost; every other rule returns.
    RuleList expected = rules;
    std::erase_if(expected, [](const ThresholdRule& r) { return r.processPattern == L"{brace}"; });
    EXPECT_EQ(scan.rules, expected);
}

TEST(JsonRoundTrip, OneDecimalChangesFractionalMegabytes) {
    ThresholdRule r = Rule(L"x");
    r.maxWorkingSetBytes = 105119744;  // 100.25 MB, written as 100.2
    const JsonRuleScan scan = ScanJsonRules(FormatRulesJson({r}));
    ASSERT_EQ(scan.rules.size(), 1u);
    EXPECT_EQ(scan.rules[0].maxWorkingSetBytes, 105067315u);  // 100.2 MB, truncated
}

// A growth limit in MB per hour keeps the one decimal of the MB values where that is exact, and
// otherwise every digit it needs: a small limit never reads back as none.
TEST(JsonRoundTrip, PrivateBytesGrowthKeepsItsValue) {
    const struct {
        double limit;
        const wchar_t* written;
    } cases[] = {{50.5, L"50.5"}, {40, L"40.0"}, {0.04, L"0.04"}, {250.75, L"250.75"}, {0.1 + 0.2, L"0.30000000000000004"}};
    for (const auto& c : cases) {
        ThresholdRule r = Rule(L"x");
        r.maxPrivateBytesGrowthMBPerHour = c.limit;
        const std::wstring text = FormatRulesJson({r});
        EXPECT_NE(text.find(std::wstring(L"\"maxPrivateBytesGrowthMBPerHour\": ") + c.written + L"\n"), std::wstring::npos)
            << c.limit;
        const JsonRuleScan scan = ScanJsonRules(text);
        ASSERT_EQ(scan.rules.size(), 1u);
        EXPECT_EQ(scan.rules[0].maxPrivateBytesGrowthMBPerHour, c.limit);
    }
}

// What one object reads as: the scanner's tolerance for text that is not quite the writer's.
TEST(JsonScanner, ForgivingReading) {
    struct Case {
        const wchar_t* object;
        bool enabled;
        std::uint32_t handles;
        std::uint64_t workingSet;
    };
    const Case cases[] = {
        {L"{\"processPattern\":\"a\",\"enabled\":false}", false, 0, 0},
        {L"{\"processPattern\":\"a\",\"enabled\":\"false\"}", false, 0, 0},
        {L"{\"processPattern\":\"a\",\"enabled\": FALSE}", false, 0, 0},
        {L"{\"processPattern\":\"a\",\"enabled\":\t0}", false, 0, 0},
        {L"{\"processPattern\":\"a\",\"enabled\":no}", true, 0, 0},
        {L"{\"processPattern\":\"a\",\"enabled\":\nfalse}", true, 0, 0},  // a line break is not skipped
        {L"{\"processPattern\":\"a\",\"enabled\":True}", true, 0, 0},
        {L"{\"processPattern\":\"a\",\"maxHandles\":12.9}", true, 12, 0},
        {L"{\"processPattern\":\"a\",\"maxHandles\":-1}", true, 4294967295u, 0},
        {L"{\"processPattern\":\"a\",\"maxHandles\":\"500\"}", true, 0, 0},  // quoted: no number, 0
        {L"{\"processPattern\":\"a\",\"maxHandles\":\n\n  7e2x}", true, 700, 0},
        {L"{\"processPattern\":\"a\",\"maxHandles\":1e30}", true, 0, 0},  // beyond 64 bits
        {L"{\"processPattern\":\"a\",\"maxWorkingSetMB\":0.5}", true, 0, 524288},
        {L"{\"processPattern\":\"a\",\"maxWorkingSetMB\":-1}", true, 0, static_cast<std::uint64_t>(-1048576)},
        {L"{\"maxHandles\":1,\"maxHandles\":2,\"processPattern\":\"a\"}", true, 1, 0},  // the first one counts
        {L"{\"processPattern\" \"a\",\"maxHandles\" 5}", true, 0, 0},  // no colon after the key: missing
    };
    for (const Case& c : cases) {
        std::optional<ThresholdRule> rule = ReadJsonRuleObject(c.object);
        SCOPED_TRACE(::testing::Message() << c.object);
        ASSERT_TRUE(rule);
        EXPECT_EQ(rule->enabled, c.enabled);
        EXPECT_EQ(rule->maxHandles, c.handles);
        EXPECT_EQ(rule->maxWorkingSetBytes, c.workingSet);
        EXPECT_EQ(rule->alertActions, 3u);
        EXPECT_EQ(rule->cooldownSeconds, 60u);
    }
}

TEST(JsonScanner, PatternValues) {
    EXPECT_EQ(ReadJsonRuleObject(L"{\"processPattern\": \"a\\u0041\\/b\\q\"}")->processPattern, L"a\\u0041\\/b\\q");
    EXPECT_EQ(ReadJsonRuleObject(L"{\"processPattern\":\"x\\\"y\"}")->processPattern, L"x\"y");
    EXPECT_FALSE(ReadJsonRuleObject(L"{\"processPattern\": \"\"}"));         // empty
    EXPECT_FALSE(ReadJsonRuleObject(L"{\"processPattern\": \"open}"));       // no closing quote
    EXPECT_FALSE(ReadJsonRuleObject(L"{\"processPattern\": 5}"));            // no opening quote
    EXPECT_FALSE(ReadJsonRuleObject(L"{\"processPattern\": \"a\\\"}"));      // the escaped quote does not close
    EXPECT_FALSE(ReadJsonRuleObject(L"{\"pattern\": \"a\"}"));
}

TEST(JsonScanner, Documents) {
    // One line, no blanks.
    JsonRuleScan scan = ScanJsonRules(L"{\"rules\":[{\"processPattern\":\"a\",\"enabled\":false}]}");
    ASSERT_EQ(scan.rules.size(), 1u);
    ThresholdRule a = Rule(L"a");
    a.enabled = false;
    EXPECT_EQ(scan.rules[0], a);

    scan = ScanJsonRules(L"{\"items\": [{\"processPattern\": \"a\"}]}");
    EXPECT_FALSE(scan.rulesKeyFound);
    EXPECT_TRUE(scan.rules.empty());

    scan = ScanJsonRules(L"{\n  \"rules\": [\n  ]\n}\n");
    EXPECT_TRUE(scan.rulesKeyFound);
    EXPECT_TRUE(scan.rules.empty());

    // Text before the key is ignored; an object ends at the first closing brace, so a brace in a
    // pattern loses that object but not the next; objects after the array still count; an object
    // without its closing brace ends the scan.
    scan = ScanJsonRules(
        L"{\"processPattern\":\"before\"} \"rules\": [ {\"processPattern\":\"x}y\"}, {\"processPattern\":\"b\"} ],"
        L" \"other\": {\"processPattern\":\"after\"}, {\"processPattern\":\"unclosed\"");
    ASSERT_EQ(scan.rules.size(), 2u);
    EXPECT_EQ(scan.rules[0].processPattern, L"b");
    EXPECT_EQ(scan.rules[1].processPattern, L"after");
}

}  // namespace
}  // namespace quenmarl
