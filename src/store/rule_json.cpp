/*
 * Writes a rule list as JSON text and reads it back without building a tree. FormatRulesJson fills
 * one template per rule; ScanJsonRules cuts the text into objects and hands each to
 * ReadJsonRuleObject, which searches for each known key on its own, so key order does not matter
 * and unknown keys are ignored. Counts and byte limits then go through the conversions of
 * rule_convert.h. The writer and the reader each spell out the key names and escapes, so a new
 * field needs a line on both sides. No state is kept between calls.
 */
#include "store/rule_json.h"

#include <cmath>

#include "common/c_chars.h"
#include "common/format.h"
#include "store/number_scan.h"
#include "store/rule_convert.h"

namespace quenmarl {
namespace {

// Scaling by 2^-20 changes only the exponent, so nothing is lost beyond the cast to double:
// 1572864 bytes give exactly 1.5.
double BytesToMegabytes(std::uint64_t bytes) { return std::ldexp(static_cast<double>(bytes), -20); }

// Only `text` is folded, and only its ASCII letters, so `word` must be given in lower case. This
// is a prefix test: "Trueish" matches "true".
bool StartsWithNoCase(std::wstring_view text, std::wstring_view word) {
    if (text.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        wchar_t c = text[i];
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
        if (c != word[i]) return false;
    }
    return true;
}

std::wstring UnescapeJsonString(std::wstring_view raw) {
    std::wstring out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == L'\\' && i + 1 < raw.size()) {
            wchar_t decoded = 0;
            switch (raw[i + 1]) {
                case L'\\': decoded = L'\\'; break;
                case L'"': decoded = L'"'; break;
                case L'n': decoded = L'\n'; break;
                case L'r': decoded = L'\r'; break;
                case L't': decoded = L'\t'; break;
                default: break;  // any other sequence stays as written, backslash included
            }
            if (decoded != 0) {
                out.push_back(decoded);
                // Skips the escape's second character; the loop's own step passes the backslash.
                // So an escaped backslash followed by n gives a backslash and an n, not a line
                // feed.
                ++i;
                continue;
            }
        }
        out.push_back(raw[i]);
    }
    return out;
}

// The string after `key`: one character after the key is skipped (normally the colon), the value
// starts after the next double quote and ends at the first double quote no backslash takes.
std::optional<std::wstring> ReadStringField(std::wstring_view object, std::wstring_view key) {
    const std::size_t at = object.find(key);
    if (at == std::wstring_view::npos) return std::nullopt;
    const std::size_t open = object.find(L'"', at + key.size() + 1);
    if (open == std::wstring_view::npos) return std::nullopt;
    std::size_t p = open + 1;
    while (p < object.size() && object[p] != L'"') p += object[p] == L'\\' ? 2 : 1;
    // A backslash moves `p` two characters on, which can land past the end, hence >= and not ==. A
    // string that is never closed gives nothing.
    if (p >= object.size()) return std::nullopt;
    return UnescapeJsonString(object.substr(open + 1, p - open - 1));
}

// The text after the first colon that follows `key`, or nothing when either is missing.
std::optional<std::wstring_view> ValueAfterKey(std::wstring_view object, std::wstring_view key) {
    const std::size_t at = object.find(key);
    if (at == std::wstring_view::npos) return std::nullopt;
    const std::size_t colon = object.find(L':', at + key.size());
    if (colon == std::wstring_view::npos) return std::nullopt;
    // The view runs to the end of the object, not of the value, so callers must read only its
    // start.
    return object.substr(colon + 1);
}

// true/false in any letter case, or 1/0, after blanks, tabs and quotes; anything else: `fallback`.
bool ReadBoolField(std::wstring_view object, std::wstring_view key, bool fallback) {
    std::optional<std::wstring_view> value = ValueAfterKey(object, key);
    if (!value) return fallback;
    std::wstring_view v = *value;
    while (!v.empty() && (v.front() == L' ' || v.front() == L'\t' || v.front() == L'"')) v.remove_prefix(1);
    // Only the start is compared, so 10 counts as true and 0.5 as false. Line breaks are not
    // skipped above: a value on the next line gives the fallback.
    if (StartsWithNoCase(v, L"true") || v.starts_with(L'1')) return true;
    if (StartsWithNoCase(v, L"false") || v.starts_with(L'0')) return false;
    return fallback;
}

// A present key always gives a number: what wcstod reads after the colon, 0 when nothing.
std::optional<double> ReadNumberField(std::wstring_view object, std::wstring_view key) {
    std::optional<std::wstring_view> value = ValueAfterKey(object, key);
    if (!value) return std::nullopt;
    return ReadCDouble(*value).value;
}

void ReadCount(std::wstring_view object, std::wstring_view key, std::uint32_t& field) {
    // The test is whether the key was found, not whether the number is nonzero, so a written 0 is
    // stored. Without the key the field keeps its value.
    if (std::optional<double> v = ReadNumberField(object, key)) field = NumberToCountField(*v);
}

void ReadMegabytes(std::wstring_view object, std::wstring_view key, std::uint64_t& field) {
    if (std::optional<double> v = ReadNumberField(object, key)) field = MegabytesFieldToBytes(*v);
}

}  // namespace

bool HoldsNothingToLose(std::wstring_view text) {
    std::wstring compact;
    for (wchar_t c : text) {
        if (!IsCSpace(c) && c != L'\xFEFF') compact.push_back(c);
        // The empty-array document is 12 characters long without blanks, so a longer text cannot
        // match and a large file is given up early.
        if (compact.size() > 12) return false;
    }
    return compact.empty() || compact == L"{\"rules\":[]}";
}

std::wstring EscapeJsonString(std::wstring_view text) {
    std::wstring out;
    out.reserve(text.size() + 8);
    for (wchar_t c : text) {
        // Each character is looked at once, so added backslashes are not escaped again. These five
        // cases are the ones UnescapeJsonString undoes; a case added here needs its partner there.
        switch (c) {
            case L'\\': out += L"\\\\"; break;
            case L'"': out += L"\\\""; break;
            case L'\n': out += L"\\n"; break;
            case L'\r': out += L"\\r"; break;
            case L'\t': out += L"\\t"; break;
            default: out.push_back(c); break;
        }
    }
    return out;
}

namespace {

// The members after cooldownSeconds: the leak and spike fields that are not 0, in declaration
// order, each led by the comma that ends the line before it. A rule without any is written exactly
// as before these fields existed.
std::wstring LeakAndSpikeMembers(const ThresholdRule& r) {
    std::wstring out;
    auto count = [&out](const wchar_t* key, std::uint32_t value) {
        if (value != 0) out += Format(L",\n      \"%s\": %u", key, value);
    };
    count(L"sustainPolls", r.sustainPolls);
    count(L"maxHandlesGrowthPerHour", r.maxHandlesGrowthPerHour);
    if (const double growth = r.maxPrivateBytesGrowthMBPerHour; growth != 0.0) {
        // One decimal like the other MB values, unless that would change the limit: the editor takes
        // any fraction, and 0.04 written as 0.0 would read back as no limit at all.
        std::wstring number = Format(L"%.1f", growth);
        // Each format is kept only if it reads back as the same double. 2.5 passes at once; 0.04
        // fails as 0.0 and passes with 15 digits. The double nearest 0.1 + 0.2 reads as 0.3 with
        // 15 digits, so it needs 17, which are enough for any finite double.
        if (ReadCDouble(number).value != growth) number = Format(L"%.15g", growth);
        if (ReadCDouble(number).value != growth) number = Format(L"%.17g", growth);
        out += Format(L",\n      \"maxPrivateBytesGrowthMBPerHour\": %s", number);
    }
    count(L"maxGDIGrowthPerHour", r.maxGDIGrowthPerHour);
    count(L"maxUSERGrowthPerHour", r.maxUSERGrowthPerHour);
    count(L"growthWindowMinutes", r.growthWindowMinutes);
    count(L"maxGDIQuotaPercent", r.maxGDIQuotaPercent);
    count(L"maxUSERQuotaPercent", r.maxUSERQuotaPercent);
    return out;
}

}  // namespace

std::wstring FormatRulesJson(const RuleList& rules) {
    std::wstring out = L"{\n  \"rules\": [\n";
    out.reserve(64 + rules.size() * 360);
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const ThresholdRule& r = rules[i];
        // The leak and spike text follows the cooldown number directly because it brings its own
        // commas. The comma after the closing brace stands between rules only, so the last rule
        // has none.
        out += Format(
            L"    {\n"
            L"      \"processPattern\": \"%s\",\n"
            L"      \"enabled\": %s,\n"
            L"      \"maxHandles\": %u,\n"
            L"      \"maxWorkingSetMB\": %.1f,\n"
            L"      \"maxPrivateBytesMB\": %.1f,\n"
            L"      \"maxCPUPercent\": %.1f,\n"
            L"      \"maxThreads\": %u,\n"
            L"      \"maxGDIObjects\": %u,\n"
            L"      \"maxUSERObjects\": %u,\n"
            L"      \"alertActions\": %u,\n"
            L"      \"cooldownSeconds\": %u%s\n"
            L"    }%s\n",
            EscapeJsonString(r.processPattern), r.enabled ? L"true" : L"false", r.maxHandles,
            BytesToMegabytes(r.maxWorkingSetBytes), BytesToMegabytes(r.maxPrivateBytes), r.maxCPUPercent,
            r.maxThreads, r.maxGDIObjects, r.maxUSERObjects, r.alertActions, r.cooldownSeconds,
            LeakAndSpikeMembers(r), i + 1 < rules.size() ? L"," : L"");
    }
    out += L"  ]\n}\n";
    return out;
}

std::optional<ThresholdRule> ReadJsonRuleObject(std::wstring_view object) {
    ThresholdRule rule;
    // Keys are passed with their quotes, so the search for "maxHandles" does not stop at
    // "maxHandlesGrowthPerHour". Fields whose key is absent keep the defaults of a new
    // ThresholdRule.
    std::optional<std::wstring> pattern = ReadStringField(object, L"\"processPattern\"");
    if (!pattern || pattern->empty()) return std::nullopt;
    rule.processPattern = std::move(*pattern);
    rule.enabled = ReadBoolField(object, L"\"enabled\"", rule.enabled);
    ReadCount(object, L"\"maxHandles\"", rule.maxHandles);
    ReadMegabytes(object, L"\"maxWorkingSetMB\"", rule.maxWorkingSetBytes);
    ReadMegabytes(object, L"\"maxPrivateBytesMB\"", rule.maxPrivateBytes);
    if (std::optional<double> cpu = ReadNumberField(object, L"\"maxCPUPercent\"")) rule.maxCPUPercent = *cpu;
    ReadCount(object, L"\"maxThreads\"", rule.maxThreads);
    ReadCount(object, L"\"maxGDIObjects\"", rule.maxGDIObjects);
    ReadCount(object, L"\"maxUSERObjects\"", rule.maxUSERObjects);
    ReadCount(object, L"\"alertActions\"", rule.alertActions);
    ReadCount(object, L"\"cooldownSeconds\"", rule.cooldownSeconds);
    ReadCount(object, L"\"sustainPolls\"", rule.sustainPolls);
    ReadCount(object, L"\"maxHandlesGrowthPerHour\"", rule.maxHandlesGrowthPerHour);
    if (std::optional<double> growth = ReadNumberField(object, L"\"maxPrivateBytesGrowthMBPerHour\"")) {
        rule.maxPrivateBytesGrowthMBPerHour = *growth;
    }
    ReadCount(object, L"\"maxGDIGrowthPerHour\"", rule.maxGDIGrowthPerHour);
    ReadCount(object, L"\"maxUSERGrowthPerHour\"", rule.maxUSERGrowthPerHour);
    ReadCount(object, L"\"growthWindowMinutes\"", rule.growthWindowMinutes);
    ReadCount(object, L"\"maxGDIQuotaPercent\"", rule.maxGDIQuotaPercent);
    ReadCount(object, L"\"maxUSERQuotaPercent\"", rule.maxUSERQuotaPercent);
    return rule;
}

JsonRuleScan ScanJsonRules(std::wstring_view text) {
    JsonRuleScan scan;
    const std::size_t key = text.find(L"\"rules\"");
    // Leaving `rulesKeyFound` false lets the caller tell a text without the key from one whose
    // objects yield no rule.
    if (key == std::wstring_view::npos) return scan;
    scan.rulesKeyFound = true;
    // Where the array ends is not checked: every object after the key counts.
    for (std::size_t open = text.find(L'{', key); open != std::wstring_view::npos;) {
        const std::size_t close = text.find(L'}', open + 1);
        // An object that is never closed ends the scan; the rules read before it are kept.
        if (close == std::wstring_view::npos) break;
        if (std::optional<ThresholdRule> rule = ReadJsonRuleObject(text.substr(open, close - open + 1))) {
            scan.rules.push_back(std::move(*rule));
        }
        // The search goes on after the closing brace even when the object gave no rule, so one
        // unusable object does not stop the rest. A brace that ends the text makes find return
        // npos, which ends the loop.
        open = text.find(L'{', close + 1);
    }
    return scan;
}

}  // namespace quenmarl
