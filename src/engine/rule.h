// The monitoring rule and the process-name tests that decide which processes it covers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/snapshot.h"

namespace quenmarl {

// What an alert does, as a bit set.
enum AlertActionBits : std::uint32_t {
    kAlertBalloon = 1,
    kAlertLogLine = 2,
    kAlertSound = 4,
    kAlertDump = 8,       // a minidump of the process
    kAlertEventLog = 16,  // an event in the Windows Application log
};

struct ThresholdRule {
    std::uint32_t id = 0;
    std::wstring processPattern;  // comma-separated wildcard terms, "~" terms exclude; empty = all
    bool enabled = true;
    std::uint32_t maxHandles = 0;  // every limit: 0 = no limit
    std::uint64_t maxWorkingSetBytes = 0;
    std::uint64_t maxPrivateBytes = 0;
    double maxCPUPercent = 0.0;  // 0 or less = no limit
    std::uint32_t maxThreads = 0;
    std::uint32_t maxGDIObjects = 0;
    std::uint32_t maxUSERObjects = 0;
    std::uint32_t alertActions = kAlertBalloon | kAlertLogLine;
    std::uint32_t cooldownSeconds = 60;

    // Leaks and spikes; each 0 = off, which keeps the plain limits above exactly as they are.
    std::uint32_t sustainPolls = 0;  // polls in a row over a limit before the pair is in violation
    std::uint32_t maxHandlesGrowthPerHour = 0;
    double maxPrivateBytesGrowthMBPerHour = 0.0;
    std::uint32_t maxGDIGrowthPerHour = 0;
    std::uint32_t maxUSERGrowthPerHour = 0;
    std::uint32_t growthWindowMinutes = 0;  // span of samples a growth rate is fitted over; 0 = 30
    std::uint32_t maxGDIQuotaPercent = 0;   // share of the per-process GDI handle quota
    std::uint32_t maxUSERQuotaPercent = 0;  // share of the per-process USER handle quota

    friend bool operator==(const ThresholdRule&, const ThresholdRule&) = default;
};

// The per-process handle quotas of the GDI and USER objects, read from the system once at start.
struct GuiQuotas {
    static constexpr std::uint32_t kDefault = 10000;
    std::uint32_t gdi = kDefault;
    std::uint32_t user = kDefault;
};

// The counters a growth limit can be set on, as bits.
enum GrowthSeriesBits : std::uint8_t {
    kGrowthHandles = 1,
    kGrowthPrivateBytes = 2,
    kGrowthGdi = 4,
    kGrowthUser = 8,
    kGrowthAll = 15,
};

// The growth window of a rule in milliseconds (growthWindowMinutes, 30 minutes when 0).
std::uint64_t GrowthWindowMs(const ThresholdRule& rule);

using RuleList = std::vector<ThresholdRule>;
// The rule list as the monitor thread and the tray window read it: one immutable version per read.
using SharedRuleList = SharedSnapshot<RuleList>;
using ExclusionList = std::vector<std::wstring>;

// MB from files and dialogs to bytes (MB x 1048576, truncated), and bytes to whole MB.
std::uint64_t MegabytesToBytes(double megabytes);
inline std::uint64_t BytesToWholeMegabytes(std::uint64_t bytes) { return bytes >> 20; }

// One name against one pattern: '*' any run, '?' one character, ASCII letters fold; no escapes.
bool MatchWildcard(std::wstring_view name, std::wstring_view pattern);
// A name against a rule's pattern list (commas, trimmed terms, "~" exclusion terms win).
bool MatchesPatternList(std::wstring_view name, std::wstring_view patternList);
// A pattern list cut into its terms once, for testing many names against it (a poll tests every
// process against every rule). Matches gives exactly the answer of MatchesPatternList. Holds views
// into the list's text, which must outlive it.
class PatternList {
public:
    explicit PatternList(std::wstring_view patternList);
    bool Matches(std::wstring_view name) const;

private:
    // The common shapes of a term get a direct test; `text` is then the part between the stars.
    enum class Shape : unsigned char {
        Exact,     // "chrome.exe": the whole name
        Prefix,    // "chrome*": the start of the name
        Suffix,    // "*.exe": the end of the name
        Contains,  // "*helper*": anywhere in the name
        Any,       // "*": every name
        General,   // anything else: MatchWildcard on the whole term
    };
    struct Term {
        std::wstring_view text;
        Shape shape;
    };
    static Term Classify(std::wstring_view term);
    static bool Test(const Term& term, std::wstring_view name);

    std::vector<Term> terms_;  // inclusion terms first, then the exclusion terms
    std::size_t inclusionCount_ = 0;
};

// The enabled rules of one rule list, in list order, each with its pattern list cut into terms:
// built once per poll from the poll's rule list, which must outlive it.
class EnabledRules {
public:
    // A rule's limits with "no limit" made a value no sample can exceed (0 becomes the type's
    // largest value, a CPU limit of 0 or less or NaN becomes infinity), so that each limit is one
    // strict comparison with the same outcome. A quota share becomes the highest count still below
    // it: the share is reached when the count is above that.
    struct Limits {
        std::uint64_t workingSetBytes, privateBytes;
        double cpuPercent;
        std::uint32_t handles, threads, gdiObjects, userObjects;
        std::uint32_t gdiQuotaCount, userQuotaCount;
    };
    struct Entry {
        const ThresholdRule* rule;
        PatternList patterns;
        Limits limits;
        std::uint8_t growthSeries;  // GrowthSeriesBits of the limited growth rates; 0: none, no history needed
        bool readsGui;              // some limit on GDI or USER objects (fixed, quota share or growth)
    };
    explicit EnabledRules(const RuleList& rules, GuiQuotas quotas = {});
    static Limits LimitsOf(const ThresholdRule& rule, GuiQuotas quotas = {});
    const std::vector<Entry>& Entries() const { return entries_; }
    const GuiQuotas& Quotas() const { return quotas_; }
    // The lowest value of each limit over all entries: a sample within these breaks no fixed limit
    // and no quota share of any rule (growth limits aside).
    const Limits& Lowest() const { return lowest_; }
    // Whether any enabled rule covers the name.
    bool CoversAny(std::wstring_view name) const;
    // Whether an enabled rule covering the name limits its GDI or USER objects in any way.
    bool LimitsGuiObjects(std::wstring_view name) const;
    // Whether any enabled rule has a growth limit, the largest growth window among them, and
    // whether one of them covers the name.
    bool AnyGrowth() const { return longestGrowthWindowMs_ != 0; }
    std::uint64_t LongestGrowthWindowMs() const { return longestGrowthWindowMs_; }
    bool GrowthCovers(std::wstring_view name) const;

private:
    std::vector<Entry> entries_;
    GuiQuotas quotas_;
    Limits lowest_;
    bool anyReadsGui_ = false;
    std::uint64_t longestGrowthWindowMs_ = 0;
};

// A name against the global exclusion list: entries are whole patterns, matched as stored.
bool IsExcluded(std::wstring_view name, const ExclusionList& exclusions);

}  // namespace quenmarl
