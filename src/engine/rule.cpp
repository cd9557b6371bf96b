/*
 * Decides which rules cover a process name and reduces their settings to limits that can be
 * compared directly. ForEachTerm cuts a pattern list into terms for both the one-off
 * MatchesPatternList and PatternList, which classifies the terms once so that many names can be
 * tested cheaply. EnabledRules keeps one entry per enabled rule and folds all their limits into
 * lowest_, along with flags that let its queries answer early. A setting of 0 means no limit and
 * becomes the largest value, so comparisons need no special case. The entries point at the rules,
 * so the rule list must outlive EnabledRules and stay in place.
 */
#include "engine/rule.h"

#include <algorithm>
#include <limits>

namespace quenmarl {
namespace {

constexpr wchar_t Fold(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + (L'a' - L'A')) : c; }

// The white space trimmed from pattern terms. Above U+00FF one fixed table, so that the Windows
// and the native build (whose C libraries classify differently) trim the same characters.
constexpr bool IsTrimSpace(wchar_t c) {
    if (c <= 0x00FF) return (c >= 0x0009 && c <= 0x000D) || c == 0x0020 || c == 0x0085 || c == 0x00A0;
    return c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::wstring_view Trim(std::wstring_view s) {
    while (!s.empty() && IsTrimSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsTrimSpace(s.back())) s.remove_suffix(1);
    return s;
}

// One run of literal characters and '?' against the name at a position, folding ASCII letters.
bool SegmentAt(std::wstring_view name, std::size_t at, std::wstring_view segment) {
    // Nothing here checks the bounds: the caller must make sure that the name has segment.size()
    // characters from this position on.
    for (std::size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] != L'?' && Fold(segment[i]) != Fold(name[at + i])) return false;
    }
    return true;
}

template <typename T>
T OrLargest(T limit) {
    // No value of the type exceeds its largest one, so a limit of 0 can never be broken, and
    // std::min passes over it in favour of a real limit.
    return limit == 0 ? std::numeric_limits<T>::max() : limit;
}

// Calls visit(text, exclusion) for every term of a pattern list that takes part in matching:
// trimmed, empty terms and bare "~" left out, the text of an exclusion term without its "~".
template <typename Visit>
void ForEachTerm(std::wstring_view list, Visit&& visit) {
    // "a, ~ b,,~" gives two visits: "a" as an inclusion and "b" as an exclusion. An empty list
    // gives none.
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(L',', start);
        const std::size_t end = comma == std::wstring_view::npos ? list.size() : comma;
        std::wstring_view term = Trim(list.substr(start, end - start));
        if (!term.empty()) {
            if (term.front() == L'~') {
                // Trimmed a second time so that blanks between "~" and the text do not become part
                // of the pattern.
                term = Trim(term.substr(1));
                if (!term.empty()) visit(term, true);
            } else {
                visit(term, false);
            }
        }
        // The end must be tested before moving on: npos + 1 wraps to 0 and would start the list
        // over.
        if (comma == std::wstring_view::npos) break;
        start = comma + 1;
    }
}

}  // namespace

std::uint64_t MegabytesToBytes(double megabytes) {
    // Written as a negation because any comparison with NaN is false.
    if (!(megabytes > 0.0)) return 0;  // negative, zero and NaN
    const double bytes = megabytes * 1048576.0;
    // 2^64 is exactly representable; anything at or above it (infinity included) saturates.
    if (bytes >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    // The fraction of a byte is cut off. Converting a double that does not fit is undefined, hence
    // the saturation before it.
    return static_cast<std::uint64_t>(bytes);
}

// Matches the whole name, with '*' for any run, '?' for one character and ASCII case ignored. On a
// mismatch it goes back to the last star only, which is enough because an earlier star taking more
// could not help. For "a*bc" and "abxbc", the star first takes nothing and "b" matches, then "x"
// fails; the star grows to "b" and then "bx", after which "bc" fits.
bool MatchWildcard(std::wstring_view name, std::wstring_view pattern) {
    std::size_t n = 0, p = 0;
    std::size_t starP = std::wstring_view::npos, starN = 0;
    while (n < name.size()) {
        // Tested before the literal comparison, so that a '*' in the pattern acts as a wildcard
        // even where the name itself holds that character.
        if (p < pattern.size() && pattern[p] == L'*') {
            starP = ++p;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == L'?' || Fold(pattern[p]) == Fold(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::wstring_view::npos) {
            // Let the last star swallow one more character and retry from just after it.
            n = ++starN;
            p = starP;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*') ++p;
    // Once the name is used up, only stars may remain, since they can stand for nothing. An empty
    // name thus matches an empty pattern or one of stars alone.
    return p == pattern.size();
}

bool MatchesPatternList(std::wstring_view name, std::wstring_view patternList) {
    bool hasInclusion = false, included = false, excluded = false;
    ForEachTerm(patternList, [&](std::wstring_view term, bool exclusion) {
        if (exclusion) {
            excluded = excluded || MatchWildcard(name, term);
        } else {
            hasInclusion = true;
            included = included || MatchWildcard(name, term);
        }
    });
    // A list without inclusion terms takes every name that it does not exclude, so "~svc*" covers
    // all names but those starting with "svc", and an empty list covers all. An exclusion wins
    // wherever it stands in the list.
    return (!hasInclusion || included) && !excluded;
}

// Each entry is one whole pattern: commas, blanks and "~" have no special meaning here, unlike in
// a rule's pattern list.
bool IsExcluded(std::wstring_view name, const ExclusionList& exclusions) {
    for (const std::wstring& entry : exclusions) {
        if (MatchWildcard(name, entry)) return true;
    }
    return false;
}

// Sorts a term by where its stars are, so that Test can avoid the general matcher. "**foo*"
// becomes Contains with "foo", "foo*" becomes Prefix, and "a*b" stays General with its full text
// because a star lies inside it. '?' counts as ordinary text, as SegmentAt handles it.
PatternList::Term PatternList::Classify(std::wstring_view term) {
    std::size_t first = term.find_first_not_of(L'*');
    if (first == std::wstring_view::npos) return {term, Shape::Any};
    std::size_t last = term.find_last_not_of(L'*');
    const std::wstring_view middle = term.substr(first, last - first + 1);
    if (middle.find(L'*') != std::wstring_view::npos) return {term, Shape::General};
    const bool leadingStar = first != 0, trailingStar = last + 1 != term.size();
    if (leadingStar && trailingStar) return {middle, Shape::Contains};
    if (leadingStar) return {middle, Shape::Suffix};
    if (trailingStar) return {middle, Shape::Prefix};
    return {middle, Shape::Exact};
}

bool PatternList::Test(const Term& term, std::wstring_view name) {
    const std::wstring_view t = term.text;
    switch (term.shape) {
    case Shape::Exact:
        return name.size() == t.size() && SegmentAt(name, 0, t);
    case Shape::Prefix:
        return name.size() >= t.size() && SegmentAt(name, 0, t);
    case Shape::Suffix:
        // The size test must come before the subtraction, which would wrap for a name shorter than
        // the text.
        return name.size() >= t.size() && SegmentAt(name, name.size() - t.size(), t);
    case Shape::Contains:
        if (name.size() < t.size()) return false;
        // Each start position is tried in turn, as a plain search would neither fold case nor
        // honour '?'.
        for (std::size_t at = 0; at + t.size() <= name.size(); ++at) {
            if (SegmentAt(name, at, t)) return true;
        }
        return false;
    case Shape::Any:
        return true;
    case Shape::General:
        break;
    }
    return MatchWildcard(name, t);
}

PatternList::PatternList(std::wstring_view patternList) {
    // Inclusion terms first, then exclusion terms: every test is pure, so the order of the terms
    // cannot change the result, and a name that no inclusion term takes needs no exclusion test.
    std::size_t count = 0;
    ForEachTerm(patternList, [&](std::wstring_view term, bool exclusion) {
        ++count;
        if (!exclusion) terms_.push_back(Classify(term));
    });
    // Marks the border between the two groups; Matches relies on everything before it being an
    // inclusion term.
    inclusionCount_ = terms_.size();
    terms_.reserve(count);
    ForEachTerm(patternList, [&](std::wstring_view term, bool exclusion) {
        if (exclusion) terms_.push_back(Classify(term));
    });
}

bool PatternList::Matches(std::wstring_view name) const {
    auto test = [name](const Term& term) { return Test(term, name); };
    const auto exclusionsBegin = terms_.begin() + static_cast<std::ptrdiff_t>(inclusionCount_);
    // With no inclusion terms this test is left out, since none_of over an empty range is true and
    // would reject every name.
    if (inclusionCount_ != 0 && std::none_of(terms_.begin(), exclusionsBegin, test)) return false;
    return std::none_of(exclusionsBegin, terms_.end(), test);
}
std::uint64_t GrowthWindowMs(const ThresholdRule& rule) {
    constexpr std::uint64_t kDefaultMinutes = 30;
    // 0 stands for the default, giving 1800000 ms. The minutes are 64 bits wide before the
    // multiplication, so a long window does not overflow.
    return (rule.growthWindowMinutes == 0 ? kDefaultMinutes : std::uint64_t{rule.growthWindowMinutes}) * 60000;
}

namespace {

// The highest count that stays below `percent` of `quota`: count x 100 >= percent x quota reaches it.
std::uint32_t BelowQuotaShare(std::uint32_t percent, std::uint32_t quota) {
    constexpr std::uint32_t kNoLimit = std::numeric_limits<std::uint32_t>::max();
    if (percent == 0) return kNoLimit;
    // The share is rounded up to the first count that reaches it: 80 percent of 10000 gives 8000,
    // so the limit is 7999. For 3 percent of 50, 1.5 becomes 2 and the limit 1. The minimum of 1
    // keeps the subtraction below from wrapping when the quota is 0.
    const std::uint64_t reach = std::max<std::uint64_t>((std::uint64_t{percent} * quota + 99) / 100, 1);
    return reach > kNoLimit ? kNoLimit : static_cast<std::uint32_t>(reach - 1);
}

// One bit per series with a growth limit. The result 0 means the rule limits no growth, which the
// constructor and GrowthCovers test for.
std::uint8_t GrowthSeriesOf(const ThresholdRule& r) {
    return static_cast<std::uint8_t>((r.maxHandlesGrowthPerHour != 0 ? kGrowthHandles : 0) |
                                     (r.maxPrivateBytesGrowthMBPerHour > 0.0 ? kGrowthPrivateBytes : 0) |
                                     (r.maxGDIGrowthPerHour != 0 ? kGrowthGdi : 0) |
                                     (r.maxUSERGrowthPerHour != 0 ? kGrowthUser : 0));
}

}  // namespace

EnabledRules::Limits EnabledRules::LimitsOf(const ThresholdRule& r, GuiQuotas quotas) {
    // The values are given by position, so their order must follow the members of Limits. A CPU
    // limit that is not above 0 becomes infinity, which no percentage exceeds.
    return {OrLargest(r.maxWorkingSetBytes), OrLargest(r.maxPrivateBytes),
            r.maxCPUPercent > 0.0 ? r.maxCPUPercent : std::numeric_limits<double>::infinity(),
            OrLargest(r.maxHandles),         OrLargest(r.maxThreads),
            OrLargest(r.maxGDIObjects),      OrLargest(r.maxUSERObjects),
            BelowQuotaShare(r.maxGDIQuotaPercent, quotas.gdi), BelowQuotaShare(r.maxUSERQuotaPercent, quotas.user)};
}

// lowest_ starts from the limits of a default rule, so it is filled even when no rule is enabled.
EnabledRules::EnabledRules(const RuleList& rules, GuiQuotas quotas)
    : quotas_(quotas), lowest_(LimitsOf(ThresholdRule{}, quotas)) {
    constexpr std::uint32_t kNoLimit = std::numeric_limits<std::uint32_t>::max();
    for (const ThresholdRule& rule : rules) {
        if (!rule.enabled) continue;
        const Limits limits = LimitsOf(rule, quotas);
        const std::uint8_t growth = GrowthSeriesOf(rule);
        // GUI counts matter to a rule through a fixed limit, a share of the quota or a growth
        // limit; any one of them is enough.
        const bool readsGui = limits.gdiObjects != kNoLimit || limits.userObjects != kNoLimit ||
                              limits.gdiQuotaCount != kNoLimit || limits.userQuotaCount != kNoLimit ||
                              rule.maxGDIGrowthPerHour != 0 || rule.maxUSERGrowthPerHour != 0;
        // The reference is used only within this pass, because the next emplace_back may move the
        // entries.
        const Entry& e =
            entries_.emplace_back(Entry{&rule, PatternList(rule.processPattern), limits, growth, readsGui});
        // Each field takes its minimum over all enabled rules, whatever names they cover: handle
        // limits of 500 and 200 give 200. A process that stays within all of these values exceeds
        // none of the rules' own limits.
        lowest_.workingSetBytes = std::min(lowest_.workingSetBytes, e.limits.workingSetBytes);
        lowest_.privateBytes = std::min(lowest_.privateBytes, e.limits.privateBytes);
        lowest_.cpuPercent = std::min(lowest_.cpuPercent, e.limits.cpuPercent);
        lowest_.handles = std::min(lowest_.handles, e.limits.handles);
        lowest_.threads = std::min(lowest_.threads, e.limits.threads);
        lowest_.gdiObjects = std::min(lowest_.gdiObjects, e.limits.gdiObjects);
        lowest_.userObjects = std::min(lowest_.userObjects, e.limits.userObjects);
        lowest_.gdiQuotaCount = std::min(lowest_.gdiQuotaCount, e.limits.gdiQuotaCount);
        lowest_.userQuotaCount = std::min(lowest_.userQuotaCount, e.limits.userQuotaCount);
        anyReadsGui_ = anyReadsGui_ || readsGui;
        // A rule without a growth limit does not lengthen the window, even if it names one.
        if (growth) longestGrowthWindowMs_ = std::max(longestGrowthWindowMs_, GrowthWindowMs(rule));
    }
}

bool EnabledRules::CoversAny(std::wstring_view name) const {
    return std::any_of(entries_.begin(), entries_.end(), [name](const Entry& e) { return e.patterns.Matches(name); });
}

bool EnabledRules::LimitsGuiObjects(std::wstring_view name) const {
    // Saves matching the name against any pattern when no enabled rule needs GUI counts.
    if (!anyReadsGui_) return false;
    return std::any_of(entries_.begin(), entries_.end(),
                       [name](const Entry& e) { return e.readsGui && e.patterns.Matches(name); });
}

bool EnabledRules::GrowthCovers(std::wstring_view name) const {
    if (!AnyGrowth()) return false;
    // The cheap mask test stands first, so patterns are matched only for rules that limit growth.
    return std::any_of(entries_.begin(), entries_.end(),
                       [name](const Entry& e) { return e.growthSeries != 0 && e.patterns.Matches(name); });
}

}  // namespace quenmarl
