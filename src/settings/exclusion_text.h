// The exclusion list as the exclusions dialog edits it: one pattern a line.
#pragma once

#include <string>
#include <string_view>

#include "engine/rule.h"

namespace quenmarl {

// The entries in order, CR LF between two of them (none after the last).
std::wstring JoinExclusionLines(const ExclusionList& exclusions);

// The entries of an edited text: lines end at CR, LF or CR LF; each line is trimmed of the C
// library's white space and dropped when nothing is left. Order and duplicates are kept; the
// patterns get no syntax test.
ExclusionList SplitExclusionLines(std::wstring_view text);

}  // namespace quenmarl
