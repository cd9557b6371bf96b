// The JSON rules format of the rules file, exports, imports and the clipboard. The writer prints a
// fixed layout; the reader is a forgiving scanner that looks for known keys by plain text search
// inside each brace-delimited object after the first "rules" key. It is not a general JSON parser.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/rule.h"

namespace quenmarl {

// Backslash, double quote, LF, CR and tab become two-character escapes; everything else stays.
std::wstring EscapeJsonString(std::wstring_view text);

// The whole document for the list in the writer's layout, lines ended by LF (the file writer turns
// them into CR LF and puts the byte-order mark in front).
std::wstring FormatRulesJson(const RuleList& rules);

struct JsonRuleScan {
    bool rulesKeyFound = false;
    RuleList rules;  // every object that yields a rule, in document order; ids are 0
};

// Every object from a "{" to the first "}" after it, from the first "rules" key on.
JsonRuleScan ScanJsonRules(std::wstring_view text);

// A text that yields no rules but holds nothing a user could miss: empty, blank, or an empty array.
bool HoldsNothingToLose(std::wstring_view text);

// One object's text, braces included; nothing when it has no non-empty processPattern.
std::optional<ThresholdRule> ReadJsonRuleObject(std::wstring_view object);

}  // namespace quenmarl
