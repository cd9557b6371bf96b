/*
 * Turns one poll's process table into the rows, order and texts of a list. BuildProcessRows tests
 * each distinct name against the exclusions and the enabled rules and makes small rows that refer
 * to the samples by index; SortProcessRows reorders those rows, and ProcessCellText renders one
 * cell. All three must therefore be given the same table. Sorting and rendering apply the same
 * conditions for a missing value, so the order agrees with what the cells show. The prefill
 * functions stand apart and derive a new rule's limits from one measured sample.
 */
#include "engine/process_table.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "common/format.h"

namespace quenmarl {
namespace {

constexpr std::uint64_t kBytesPerMB = 1048576;

// Letters outside A to Z are left as they are, so the result does not depend on the locale.
wchar_t FoldAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// <0, 0 or >0 as a is before, with or after b, ignoring ASCII case.
int CompareNames(std::wstring_view a, std::wstring_view b) {
    // The common length is compared first; if it is equal, the shorter name comes first. "App"
    // equals "app" and precedes "app2".
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const wchar_t x = FoldAscii(a[i]), y = FoldAscii(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Null covers an excluded row, a rates vector that is empty or too short, and a sample without a
// fit. A non-null result always holds a value, so callers dereference it twice without another
// test.
const std::optional<GrowthRates>* RatesOf(const ProcessRow& row, const ProcessTable& table) {
    if (row.excluded || row.index >= table.rates.size() || !table.rates[row.index]) return nullptr;
    return &table.rates[row.index];
}

// The number a numeric cell shows, or nothing where it shows "-" or is blank.
std::optional<double> NumberOf(const ProcessRow& row, const ProcessTable& table, int column) {
    const ProcessSample& s = table.samples[row.index];
    // A counter that was not given becomes nothing rather than 0, so it sorts below a process that
    // really has 0.
    const auto counter = [&row](std::uint8_t bit, double value) -> std::optional<double> {
        if (row.excluded || !(row.given & bit)) return std::nullopt;
        return value;
    };
    switch (column) {
    // The pid and the thread count skip the exclusion test because excluded rows show them too.
    case kProcessPid: return s.pid;
    case kProcessThreads: return s.threadCount;
    case kProcessHandles: return counter(kGivenHandles, s.handleCount);
    case kProcessWorkingSet: return counter(kGivenMemory, static_cast<double>(s.workingSetBytes));
    case kProcessPrivateBytes: return counter(kGivenMemory, static_cast<double>(s.privateBytes));
    case kProcessCpu: return counter(kGivenTimes, s.cpuPercent);
    case kProcessGdi: return counter(kGivenGui, s.gdiObjects);
    case kProcessUser: return counter(kGivenGui, s.userObjects);
    case kProcessHandlesRate:
        if (const auto* rates = RatesOf(row, table)) return (*rates)->handlesPerHour;
        return std::nullopt;
    case kProcessPrivateBytesRate:
        if (const auto* rates = RatesOf(row, table)) return (*rates)->privateMBPerHour;
        return std::nullopt;
    default: return std::nullopt;
    }
}

// <0, 0 or >0 as x is below, equal to or above y; no value is below every value.
int CompareNumbers(const std::optional<double>& x, const std::optional<double>& y) {
    // Nothing against 0.0 gives -1, and two missing values are equal, which leaves the order to
    // the tie-breakers.
    if (x.has_value() != y.has_value()) return x ? 1 : -1;
    if (!x || *x == *y) return 0;
    return *x < *y ? -1 : 1;
}

std::wstring Megabytes(std::uint64_t bytes) {
    return Format(L"%.1f", static_cast<double>(bytes) / static_cast<double>(kBytesPerMB));
}

// A rate with its sign; a rate that rounds to nothing shows as 0, never as -0.
std::wstring Rate(double perHour, int decimals) {
    // The scale moves the last shown decimal to the units place, so the test rounds as the text
    // will. With one decimal, -0.04 becomes -0.4 and shows "0.0", while -0.06 becomes -0.6 and
    // shows "-0.1". Only 0 and 1 decimals are provided for.
    const double scale = decimals == 0 ? 1.0 : 10.0;
    if (std::round(perHour * scale) == 0.0) return decimals == 0 ? L"0" : L"0.0";
    return decimals == 0 ? Format(L"%+.0f", perHour) : Format(L"%+.1f", perHour);
}

// The smallest multiple of the power of ten that keeps two significant digits, at or above value.
std::uint64_t RoundUpTwoDigits(std::uint64_t value) {
    // For 1851 the step grows to 100, as 1851 / 100 is 18, and the result is 1900. Values below
    // 100 keep step 1 and stay unchanged; 995 goes up to 1000. Both callers pass values far enough
    // below 2^64 that adding the step cannot overflow.
    std::uint64_t step = 1;
    while (value / step >= 100) step *= 10;
    return (value + step - 1) / step * step;
}

}  // namespace

ProcessRows BuildProcessRows(const ProcessTable& table, const RuleList& rules, const ExclusionList& exclusions) {
    // The pattern lists are cut once; each name is tested once, however many processes carry it.
    std::vector<std::pair<std::uint32_t, PatternList>> enabled;
    for (const ThresholdRule& rule : rules) {
        if (rule.enabled) enabled.emplace_back(rule.id, PatternList(rule.processPattern));
    }
    struct NameFacts {
        std::uint32_t ruleSet;
        bool excluded;
    };
    // The keys are views of the sample names, which stay valid because the table does not change
    // here. They are case-sensitive, so "A.exe" and "a.exe" are worked out separately, with the
    // same outcome since matching folds case.
    std::unordered_map<std::wstring_view, NameFacts> names;
    ProcessRows out;
    out.ruleSets.emplace_back();  // shared by every name that no rule covers
    out.rows.resize(table.samples.size());
    for (std::size_t i = 0; i < table.samples.size(); ++i) {
        const ProcessSample& sample = table.samples[i];
        // For a name seen before, this finds the earlier entry and the tests below are skipped.
        // The initial ruleSet 0 stays for excluded and uncovered names.
        auto [found, fresh] = names.try_emplace(sample.name, NameFacts{0, false});
        if (fresh) {
            found->second.excluded = IsExcluded(sample.name, exclusions);
            std::vector<std::uint32_t> ids;
            if (!found->second.excluded) {
                for (const auto& [id, patterns] : enabled) {
                    if (patterns.Matches(sample.name)) ids.push_back(id);
                }
            }
            if (!ids.empty()) {
                // The index is taken before the list is appended, so it is the new list's
                // position; the first covered name gets 1.
                found->second.ruleSet = static_cast<std::uint32_t>(out.ruleSets.size());
                out.ruleSets.push_back(std::move(ids));
            }
        }
        ProcessRow& row = out.rows[i];
        row.index = static_cast<std::uint32_t>(i);
        // With no measurements the vector is empty and the bits are 0, which makes the counters
        // count as not given.
        row.given = i < table.given.size() ? table.given[i] : 0;
        row.excluded = found->second.excluded;
        row.ruleSet = found->second.ruleSet;
    }
    return out;
}

void SortProcessRows(ProcessRows& rows, const ProcessTable& table, int column, bool descending) {
    // Each row's number once, by table index, rather than at every comparison.
    std::vector<std::optional<double>> numbers;
    if (column != kProcessName && column != kProcessRules) {
        // Sized by the samples, not by the rows, because it is addressed by table index and so
        // does not depend on the rows' current order.
        numbers.resize(table.samples.size());
        for (const ProcessRow& row : rows.rows) numbers[row.index] = NumberOf(row, table, column);
    }
    const auto byColumn = [&](const ProcessRow& a, const ProcessRow& b) {
        if (column == kProcessName) return CompareNames(table.samples[a.index].name, table.samples[b.index].name);
        if (column == kProcessRules) {
            // Excluded processes after all others; the others by their rule ids, as numbers.
            if (a.excluded != b.excluded) return a.excluded ? 1 : -1;
            const auto& x = rows.RuleIds(a);
            const auto& y = rows.RuleIds(b);
            // Vectors compare element by element, so rules 2, 10 come before rule 10, where their
            // texts would sort the other way. An uncovered process has an empty list and comes
            // first.
            return x == y ? 0 : (x < y ? -1 : 1);
        }
        return CompareNumbers(numbers[a.index], numbers[b.index]);
    };
    std::sort(rows.rows.begin(), rows.rows.end(), [&](const ProcessRow& a, const ProcessRow& b) {
        int order = byColumn(a, b);
        if (order == 0 && column != kProcessName) order = CompareNames(table.samples[a.index].name, table.samples[b.index].name);
        if (order == 0) {
            const std::uint32_t x = table.samples[a.index].pid, y = table.samples[b.index].pid;
            // The table index settles what name and pid leave equal, so no two rows tie and
            // std::sort, which is not stable, still gives one definite order.
            order = x != y ? (x < y ? -1 : 1) : (a.index < b.index ? -1 : (a.index > b.index ? 1 : 0));
        }
        // Both directions use a strict comparison, as std::sort requires; negating the ascending
        // result instead would make a row come before itself.
        return descending ? order > 0 : order < 0;
    });
}

// The first switch serves the columns that excluded rows fill as well; the second is reached only
// by rows that are not excluded.
std::wstring ProcessCellText(const ProcessRows& rows, const ProcessRow& row, const ProcessTable& table, int column,
                             std::wstring_view excludedText) {
    // A row left over from a longer table gives an empty cell instead of a read past the samples.
    if (row.index >= table.samples.size()) return {};
    const ProcessSample& s = table.samples[row.index];
    switch (column) {
    case kProcessName: return s.name;
    case kProcessPid: return Format(L"%u", s.pid);
    case kProcessThreads: return Format(L"%u", s.threadCount);
    case kProcessRules: {
        if (row.excluded) return std::wstring(excludedText);
        std::wstring ids;
        for (const std::uint32_t id : rows.RuleIds(row)) {
            if (!ids.empty()) ids += L", ";
            ids += Format(L"%u", id);
        }
        return ids;
    }
    default: break;
    }
    if (row.excluded) return {};  // its thread count only
    // The text comes as a callable, so nothing is formatted for a counter that was not given.
    const auto counter = [&row](std::uint8_t bit, auto text) -> std::wstring { return (row.given & bit) ? text() : L"-"; };
    switch (column) {
    case kProcessHandles: return counter(kGivenHandles, [&] { return Format(L"%u", s.handleCount); });
    case kProcessWorkingSet: return counter(kGivenMemory, [&] { return Megabytes(s.workingSetBytes); });
    case kProcessPrivateBytes: return counter(kGivenMemory, [&] { return Megabytes(s.privateBytes); });
    case kProcessCpu: return counter(kGivenTimes, [&] { return Format(L"%.1f", s.cpuPercent); });
    case kProcessGdi: return counter(kGivenGui, [&] { return Format(L"%u", s.gdiObjects); });
    case kProcessUser: return counter(kGivenGui, [&] { return Format(L"%u", s.userObjects); });
    case kProcessHandlesRate:
        if (const auto* rates = RatesOf(row, table)) return Rate((*rates)->handlesPerHour, 0);
        return {};
    case kProcessPrivateBytesRate:
        if (const auto* rates = RatesOf(row, table)) return Rate((*rates)->privateMBPerHour, 1);
        return {};
    default: return {};
    }
}

bool NameStartsWith(std::wstring_view name, std::wstring_view typed) {
    // The length test comes first, as a shorter name cannot match. Empty typed text matches every
    // name.
    return typed.size() <= name.size() && CompareNames(name.substr(0, typed.size()), typed) == 0;
}

std::uint32_t PrefillCount(std::uint64_t value) {
    if (value == 0) return 0;
    constexpr std::uint64_t kLargest = std::numeric_limits<std::uint32_t>::max();
    // Limited before the multiplication so that 3 x value fits in 64 bits. The result is limited
    // again below, because 1.5 times a large count can pass 32 bits.
    value = std::min(value, kLargest);
    // 1234 gives 3703 / 2 = 1851, which is then rounded up to 1900.
    const std::uint64_t half = (3 * value + 1) / 2;  // 1.5 x, rounded up: whole counts only
    return static_cast<std::uint32_t>(std::min(RoundUpTwoDigits(half), kLargest));
}

std::uint64_t PrefillBytes(std::uint64_t bytes) {
    if (bytes == 0) return 0;
    // ceil(1.5 x bytes / 1 MB) = 3q + ceil(3r / 2 MB) with bytes = q x 2 MB + r: no overflow.
    const std::uint64_t q = bytes / (2 * kBytesPerMB), r = bytes % (2 * kBytesPerMB);
    // 3 MB gives q = 1 and r = 1 MB, so 3 + 2 = 5 MB, which is 4.5 rounded up. A single byte gives
    // 0 + 1 = 1 MB.
    const std::uint64_t limitMB = RoundUpTwoDigits(3 * q + (3 * r + 2 * kBytesPerMB - 1) / (2 * kBytesPerMB));
    constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
    // Comparing with the quotient detects an overflow without performing it; such a limit becomes
    // the largest value.
    return limitMB > kLargest / kBytesPerMB ? kLargest : limitMB * kBytesPerMB;
}

// The thread limit is set without a bit test, as a thread count has no bit here. Limits whose
// counter was not given keep the value newRule came with. A measured 0 writes 0, which the rule
// code reads as no limit.
ThresholdRule PrefillRuleFromProcess(ThresholdRule newRule, const ProcessSample& sample, std::uint8_t given) {
    newRule.processPattern = sample.name;
    newRule.maxThreads = PrefillCount(sample.threadCount);
    if (given & kGivenHandles) newRule.maxHandles = PrefillCount(sample.handleCount);
    if (given & kGivenMemory) {
        newRule.maxWorkingSetBytes = PrefillBytes(sample.workingSetBytes);
        newRule.maxPrivateBytes = PrefillBytes(sample.privateBytes);
    }
    if (given & kGivenGui) {
        newRule.maxGDIObjects = PrefillCount(sample.gdiObjects);
        newRule.maxUSERObjects = PrefillCount(sample.userObjects);
    }
    return newRule;
}

}  // namespace quenmarl
