// The checks of what the rule editor and the rules list's cell editor save: a pattern that names
// something, and limits that are numbers within what their field can mean. A refused value names
// the accepted range, shown as a balloon tip on the field; nothing is saved until it is mended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/main_window_text.h"

namespace quenmarl {

// What a field holds, and so what it accepts. Every number field may be blank: no limit (or the
// field's default, which its tip names).
enum class FieldKind {
    Pattern,       // a process pattern: not empty, not only blanks
    Count,         // a whole number of 0 to 4294967295 (handles, MB, threads, objects, per hour)
    Percent,       // a number of 0 to 100, fractions allowed (CPU %)
    QuotaPercent,  // a whole number of 0 to 100 (share of a quota)
    Polls,         // a whole number of 0 to 1000 ("alert after")
    Minutes,       // a whole number of 0 to 1440 (the growth window)
    Seconds,       // a whole number of 0 to 86400 (the cooldown)
    MegabytesRate, // a number of 0 or more, fractions allowed (private bytes growth per hour)
};

inline constexpr std::uint32_t kMaxSustainPolls = 1000;
inline constexpr std::uint32_t kMaxGrowthWindowMinutes = 1440;
inline constexpr std::uint32_t kMaxCooldownSeconds = 86400;

// Why a value was refused: the balloon's title and its text, which names the accepted range.
struct FieldProblem {
    std::wstring title;
    std::wstring text;
    bool operator==(const FieldProblem&) const = default;
};

// Nothing when `text` is acceptable for a field of that kind. Blank text (white space only) is
// acceptable for every number field, and refused for a pattern.
std::optional<FieldProblem> CheckFieldText(FieldKind kind, std::wstring_view text);

// The kind of each of the rule editor's number fields, in EditorField order.
FieldKind EditorFieldKind(EditorField field);

// The first field the rule editor must refuse on OK: the pattern (always checked, so that a new
// rule cannot be added without one) or a number field the user changed from what `shown` had (an
// untouched field keeps the rule's value as it is, whatever a file put there).
struct EditorFieldProblem {
    std::optional<EditorField> field;  // nothing: the pattern
    FieldProblem problem;
};
std::optional<EditorFieldProblem> CheckRuleEditorFields(const RuleEditorFields& shown, const RuleEditorFields& edited);

// The check of a cell of the rules list typed into (columns 1 to 8); nothing for the Enabled column
// and any other.
std::optional<FieldProblem> CheckCellText(int column, std::wstring_view text);

}  // namespace quenmarl
