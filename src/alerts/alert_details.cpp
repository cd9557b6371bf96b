#include "alerts/alert_details.h"

#include <algorithm>

#include "common/format.h"
#include "common/string_resources.h"
#include "engine/handle_types.h"
#include "store/policy_ids.h"

namespace quenmarl {
namespace {

// The texts in the string table.
constexpr unsigned IDS_DETAILS_VIOLATION = 380;            // "Violation: %s"
constexpr unsigned IDS_POLICY_MARK = 370;                  // " (policy)"
constexpr unsigned IDS_DETAILS_RULE = 381;                 // "Rule %u: %s"
constexpr unsigned IDS_DETAILS_RULE_GONE = 382;            // "Rule %u: no longer in the rule list"
constexpr unsigned IDS_DETAILS_RULE_UNKNOWN = 383;         // "Rule: not known (read back from the alert log file)"
constexpr unsigned IDS_DETAILS_HANDLE_TYPES = 384;         // "Handle types: %s"
constexpr unsigned IDS_DETAILS_HANDLE_TYPES_MORE = 385;    // "Handle types: %s (%u handles)"
constexpr unsigned IDS_DETAILS_HANDLE_TYPES_UNREAD = 386;  // "Handle types: could not be read"
constexpr unsigned IDS_DETAILS_DUMP = 387;                 // "Dump: %s": the path, or the outcome's text
constexpr unsigned IDS_DETAILS_DUMP_GONE = 388;            // "Dump: %s (no longer on disk)"
constexpr unsigned IDS_DETAILS_DUMP_PENDING = 389;         // "Dump: being written"

std::wstring Text(unsigned id) { return LoadStringResource(id); }

template <typename... Args>
std::wstring TextOf(unsigned id, const Args&... args) {
    return Format(FormatString::Trusted(LoadStringResource(id)), args...);
}

std::wstring RuleLine(const AlertRecord& record, const RuleList* rules) {
    // Records read back from the log file do not know their rule.
    if (record.ruleId == 0) return Text(IDS_DETAILS_RULE_UNKNOWN);
    if (rules) {
        const auto rule = std::find_if(rules->begin(), rules->end(), [&](const ThresholdRule& r) { return r.id == record.ruleId; });
        if (rule != rules->end()) {
            // A rule of the machine's policy is marked as the rules list marks it.
            const std::wstring pattern = IsPolicyRuleId(rule->id) ? rule->processPattern + Text(IDS_POLICY_MARK)
                                                                  : rule->processPattern;
            return TextOf(IDS_DETAILS_RULE, record.ruleId, pattern);
        }
    }
    return TextOf(IDS_DETAILS_RULE_GONE, record.ruleId);
}

std::wstring HandleTypesLine(const AlertEvidence& evidence) {
    // Every kept type by name; the types beyond them counted, with their handles.
    const std::wstring types = HandleTypesText(evidence, AlertEvidence::kKeptHandleTypes);
    if (evidence.otherHandles != 0) return TextOf(IDS_DETAILS_HANDLE_TYPES_MORE, types, evidence.otherHandles);
    return TextOf(IDS_DETAILS_HANDLE_TYPES, types);
}

std::wstring DumpLine(const AlertEvidence& evidence, bool dumpOnDisk) {
    switch (evidence.dump) {
    case AlertEvidence::Dump::Pending: return Text(IDS_DETAILS_DUMP_PENDING);
    case AlertEvidence::Dump::Written:
        return TextOf(dumpOnDisk ? IDS_DETAILS_DUMP : IDS_DETAILS_DUMP_GONE, evidence.dumpPath);
    case AlertEvidence::Dump::Failed:  // the text says which: "dump failed: <reason>", "dump skipped: <why>"
    case AlertEvidence::Dump::Skipped: return TextOf(IDS_DETAILS_DUMP, evidence.dumpText);
    case AlertEvidence::Dump::None: break;
    }
    return {};
}

}  // namespace

std::wstring AlertDetailsText(const AlertRecord& record, const RuleList* rules, bool dumpOnDisk) {
    std::wstring text;
    const auto line = [&text](const std::wstring& part) {
        if (part.empty()) return;
        text += part;
        text += L"\r\n";
    };
    line(TextOf(IDS_DETAILS_VIOLATION, record.violation));
    line(RuleLine(record, rules));
    const AlertEvidence* evidence = record.evidence.get();
    if (evidence && !evidence->handleTypes.empty()) {
        line(HandleTypesLine(*evidence));
    } else if (record.violationBits & kViolationHandleLimits) {
        line(Text(IDS_DETAILS_HANDLE_TYPES_UNREAD));
    }
    if (evidence) line(DumpLine(*evidence, dumpOnDisk));
    return text;
}

bool HasWrittenDump(const AlertRecord& record) {
    return record.evidence && record.evidence->dump == AlertEvidence::Dump::Written && !record.evidence->dumpPath.empty();
}

}  // namespace quenmarl
