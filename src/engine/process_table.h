// The process table of one poll, as the engine publishes it for the main window's Processes tab,
// and what the tab makes of it without any window: its rows with the rules that cover each process,
// the order of a sorted column, the cell texts, and a new rule prefilled from a process.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/growth.h"
#include "engine/rule.h"
#include "engine/sampling.h"

namespace quenmarl {

// One poll's samples, immutable once published. The vectors run in parallel with `samples`.
struct ProcessTable {
    std::vector<ProcessSample> samples;  // in the platform's order
    std::vector<std::uint8_t> given;     // CounterBits per sample; empty: nothing was measured
    // The growth rates per hour of the processes with a growth history, fitted over the window of
    // the first rule that covers each with a growth limit; empty, or nothing per sample without one.
    std::vector<std::optional<GrowthRates>> rates;
    bool everyProcess = false;  // every process that is not excluded was measured
    std::uint64_t poll = 0;     // counts the published tables of the engine, from 1
};

// A process tells itself apart from a later one with the same id by its creation time.
struct ProcessKey {
    std::uint32_t pid = 0;
    std::uint64_t creationTime = 0;
    friend bool operator==(const ProcessKey&, const ProcessKey&) = default;
    friend auto operator<=>(const ProcessKey&, const ProcessKey&) = default;
};

// One row of the tab: a process of the table and what the current rules and exclusions say of it.
struct ProcessRow {
    std::uint32_t index = 0;  // into the table's vectors
    std::uint32_t ruleSet = 0;  // into ProcessRows::ruleSets
    std::uint8_t given = 0;   // CounterBits
    bool excluded = false;
};

// The rows of the tab. Processes of one name share their list of covering rules, worked out once.
struct ProcessRows {
    std::vector<ProcessRow> rows;
    // Ids of the enabled rules whose patterns cover a name, in list order; the first list is empty.
    std::vector<std::vector<std::uint32_t>> ruleSets;
    const std::vector<std::uint32_t>& RuleIds(const ProcessRow& row) const { return ruleSets[row.ruleSet]; }
};

enum ProcessColumn : int {
    kProcessName,
    kProcessPid,
    kProcessHandles,
    kProcessWorkingSet,
    kProcessPrivateBytes,
    kProcessCpu,
    kProcessThreads,
    kProcessGdi,
    kProcessUser,
    kProcessHandlesRate,
    kProcessPrivateBytesRate,
    kProcessRules,
    kProcessColumnCount,
};

// The rows of every process of the table, in its order.
ProcessRows BuildProcessRows(const ProcessTable& table, const RuleList& rules, const ExclusionList& exclusions);

// Sorts the rows by a column: numbers as numbers (a value the platform did not give, and a blank
// rate, below every number), names without regard to ASCII case; equal rows by name, then pid.
// `descending` reverses the whole order.
void SortProcessRows(ProcessRows& rows, const ProcessTable& table, int column, bool descending);

// The text of one cell. MB with one decimal; "-" for a counter the platform did not give; a rate is
// blank without a growth history; an excluded process shows its name, pid and thread count only,
// and `excludedText` in the Rules column.
std::wstring ProcessCellText(const ProcessRows& rows, const ProcessRow& row, const ProcessTable& table, int column,
                             std::wstring_view excludedText);

// Whether the name starts with the typed text, ignoring ASCII case (the list's type-ahead).
bool NameStartsWith(std::wstring_view name, std::wstring_view typed);

// 1.5 x value, rounded up to two significant digits (a whole number; 0 stays 0). 7 -> 11, 1234 ->
// 1900; at most the largest 32-bit count.
std::uint32_t PrefillCount(std::uint64_t value);
// The same for a byte count taken in whole MB (at least 1 MB when the value is not 0), as bytes.
std::uint64_t PrefillBytes(std::uint64_t bytes);

// A new rule made from a process: its name as the pattern, and the handle, working set, private
// bytes, thread, GDI and USER limits prefilled from the counters the platform gave. Every other
// field stays as `newRule` has it.
ThresholdRule PrefillRuleFromProcess(ThresholdRule newRule, const ProcessSample& sample, std::uint8_t given);

}  // namespace quenmarl
