// The legacy comma-separated rules file, read once to migrate it: a header line, then one rule per
// line as "%u,%255[^,],%d,%u,%lf,%lf,%lf,%u,%u,%u,%u,%u" (id, pattern, enabled, handles, working set
// MB, private bytes MB, CPU percent, threads, GDI, USER, actions, cooldown seconds).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/rule.h"

namespace quenmarl {

struct LegacyCsvRow {
    // Fields read, as swscanf counts them: reading stops at the first field that does not fit;
    // -1 when the line ends (or holds only white space) before the first field.
    int fields = -1;
    ThresholdRule rule;  // fields not read keep their defaults; MB already converted to bytes
};

// One line, without its line end, read as swscanf reads it against the row pattern. Numbers follow
// the C library in the C locale: white space before a number is skipped, integers take a sign and
// keep the low 32 bits of their strtoul/strtol value, the pattern takes 1 to 255 characters up to
// the next comma (leading blanks included).
LegacyCsvRow ReadLegacyCsvRow(std::wstring_view line);

struct LegacyCsv {
    RuleList rules;
    std::uint32_t nextRuleId = 1;  // past the largest id read
};

// The whole file's text, cut into lines as a 2047-character line reader delivers them; rows with
// fewer than three fields are skipped with a trace. Nothing when the text has no header line.
std::optional<LegacyCsv> ReadLegacyCsv(std::wstring_view text);

}  // namespace quenmarl
