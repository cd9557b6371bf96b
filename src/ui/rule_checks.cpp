/*
 * Judges the text typed for a rule's field and, when it refuses one, builds the title and range
 * sentence to show. CheckFieldText does the work: it trims the text, parses it strictly and holds
 * the number against the limits RangeOf gives for the field's kind. The editor's check and the
 * list's check only translate a field or a column into a kind and pass the text on. No state is
 * kept between calls.
 */
#include "ui/rule_checks.h"

#include <limits>

#include "common/c_chars.h"
#include "common/format.h"
#include "common/string_resources.h"
#include "resource.h"
#include "store/number_scan.h"

namespace quenmarl {
namespace {

// The result is a view into the caller's characters and lives no longer than they do. Text of
// white space alone ends as an empty view.
std::wstring_view Trimmed(std::wstring_view text) {
    while (!text.empty() && IsCSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsCSpace(text.back())) text.remove_suffix(1);
    return text;
}

// A plain decimal number as a person types one: an optional minus, digits with an optional
// fraction ("12", "95.5", ".5", "-3"). No plus, exponent, hexadecimal, "inf" or "nan".
struct TypedNumber {
    bool negative = false;
    bool fraction = false;  // a decimal point was typed
    double value = 0;
};

// The shape is checked before the conversion: the digits on both sides of the point are counted
// together and must come to at least one. So "5." passes with `fraction` set, while "." and "-"
// fail; "12a" fails because the scan stops at 2 of 3 characters.
std::optional<TypedNumber> ReadTypedNumber(std::wstring_view text) {
    TypedNumber number;
    std::size_t i = 0;
    if (i < text.size() && text[i] == L'-') {
        number.negative = true;
        ++i;
    }
    std::size_t digits = 0;
    for (; i < text.size() && IsCDigit(text[i]); ++i) ++digits;
    if (i < text.size() && text[i] == L'.') {
        number.fraction = true;
        for (++i; i < text.size() && IsCDigit(text[i]); ++i) ++digits;
    }
    if (digits == 0 || i != text.size()) return std::nullopt;
    number.value = ReadCDouble(text).value;  // C locale, whatever the process locale is
    return number;
}

struct Range {
    bool whole;
    std::uint32_t max;  // for a number field without an upper bound: 0
    unsigned blankMeaning;  // the sentence that says what a blank field means
};

Range RangeOf(FieldKind kind) {
    constexpr std::uint32_t kMaxCount = std::numeric_limits<std::uint32_t>::max();
    switch (kind) {
    case FieldKind::Count: return {true, kMaxCount, IDS_CHECK_BLANK_NO_LIMIT};
    case FieldKind::Percent: return {false, 100, IDS_CHECK_BLANK_NO_LIMIT};
    case FieldKind::QuotaPercent: return {true, 100, IDS_CHECK_BLANK_NO_LIMIT};
    case FieldKind::Polls: return {true, kMaxSustainPolls, IDS_CHECK_BLANK_FIRST_POLL};
    case FieldKind::Minutes: return {true, kMaxGrowthWindowMinutes, IDS_CHECK_BLANK_DEFAULT_WINDOW};
    case FieldKind::Seconds: return {true, kMaxCooldownSeconds, IDS_CHECK_BLANK_NO_COOLDOWN};
    // The rate has no upper bound and takes the 0 below; CheckFieldText returns for a pattern
    // before it asks for a range.
    case FieldKind::MegabytesRate:
    case FieldKind::Pattern: break;
    }
    return {false, 0, IDS_CHECK_BLANK_NO_LIMIT};
}

// "Enter a whole number from 0 to 100. Leave the field blank for no limit."
std::wstring RangeText(const Range& range) {
    // 0 means no upper bound here as in CheckFieldText, so it cannot serve as a real limit.
    std::wstring text = range.max == 0 ? LoadStringResource(IDS_CHECK_NUMBER_MIN)
                                       : Format(FormatString::Trusted(LoadStringResource(
                                                    range.whole ? IDS_CHECK_WHOLE_RANGE : IDS_CHECK_NUMBER_RANGE)),
                                                range.max);
    // Joined without a separator, so any space between the two sentences has to come from the
    // string resources.
    return text + LoadStringResource(range.blankMeaning);
}

FieldProblem Problem(unsigned title, const Range& range) { return {LoadStringResource(title), RangeText(range)}; }

}  // namespace

std::optional<FieldProblem> CheckFieldText(FieldKind kind, std::wstring_view text) {
    const std::wstring_view typed = Trimmed(text);
    if (kind == FieldKind::Pattern) {
        if (!typed.empty()) return std::nullopt;
        return FieldProblem{LoadStringResource(IDS_CHECK_NO_PATTERN_TITLE), LoadStringResource(IDS_CHECK_NO_PATTERN)};
    }
    if (typed.empty()) return std::nullopt;  // blank: no limit, or the field's default
    const Range range = RangeOf(kind);
    const std::optional<TypedNumber> number = ReadTypedNumber(typed);
    if (!number) return Problem(IDS_CHECK_NOT_A_NUMBER, range);
    // The sign alone decides, so "-0" is refused too.
    if (number->negative) return Problem(IDS_CHECK_OUT_OF_RANGE, range);
    // The typed point counts, not the value: "5.0" is refused although it equals 5.
    if (range.whole && number->fraction) return Problem(IDS_CHECK_NOT_WHOLE, range);
    // The limit converts to double exactly, so 4294967295 passes for a count and 4294967296 does
    // not.
    if (range.max != 0 && number->value > range.max) return Problem(IDS_CHECK_OUT_OF_RANGE, range);
    return std::nullopt;
}

// Fields without a case count as whole numbers up to 4294967295; one that takes fractions or has a
// lower limit needs its own case.
FieldKind EditorFieldKind(EditorField field) {
    switch (field) {
    case kFieldCpu: return FieldKind::Percent;
    case kFieldCooldown: return FieldKind::Seconds;
    case kFieldSustainPolls: return FieldKind::Polls;
    case kFieldPrivateBytesGrowth: return FieldKind::MegabytesRate;
    case kFieldGrowthWindow: return FieldKind::Minutes;
    case kFieldGdiQuota:
    case kFieldUserQuota: return FieldKind::QuotaPercent;
    default: return FieldKind::Count;
    }
}

std::optional<EditorFieldProblem> CheckRuleEditorFields(const RuleEditorFields& shown, const RuleEditorFields& edited) {
    if (std::optional<FieldProblem> problem = CheckFieldText(FieldKind::Pattern, edited.pattern)) {
        return EditorFieldProblem{std::nullopt, std::move(*problem)};
    }
    for (std::size_t i = 0; i < kEditorNumberFields; ++i) {
        // Compared as text: a cooldown of 100000 that the rule already had passes untouched, but
        // changing it to 100001 gets it refused.
        if (edited.numbers[i] == shown.numbers[i]) continue;
        const auto field = static_cast<EditorField>(i);
        if (std::optional<FieldProblem> problem = CheckFieldText(EditorFieldKind(field), edited.numbers[i])) {
            return EditorFieldProblem{field, std::move(*problem)};
        }
    }
    return std::nullopt;
}

// There is no earlier text to compare with, so an unchanged value is checked as well. Only column
// 5 takes a fraction, such as "12.5".
std::optional<FieldProblem> CheckCellText(int column, std::wstring_view text) {
    switch (column) {
    case 1: return CheckFieldText(FieldKind::Pattern, text);
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
    case 8: return CheckFieldText(FieldKind::Count, text);
    case 5: return CheckFieldText(FieldKind::Percent, text);
    default: return std::nullopt;
    }
}

}  // namespace quenmarl
