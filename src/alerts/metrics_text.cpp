/*
 * Builds the whole metrics text in memory from one MetricsState and returns it as UTF-8.
 * Program-wide samples come first, then the active and total alerts of each rule, then the value
 * and limit of each violated counter. The rule list is first reduced to one entry per id, and the
 * later parts take their patterns from that. The format wants a family's samples together under
 * one header, so the violations are walked once per family, with labels prepared beforehand.
 */
#include "alerts/metrics_text.h"

#include <cmath>

#include "common/format.h"
#include "common/utf.h"
#include "store/number_scan.h"

namespace quenmarl {
namespace {

// The help text goes out unescaped, so it must hold no backslash or line feed.
void Header(std::wstring& out, std::wstring_view name, std::wstring_view type, std::wstring_view help) {
    out.append(L"# HELP ").append(name).append(L" ").append(help).append(L"\n");
    out.append(L"# TYPE ").append(name).append(L" ").append(type).append(L"\n");
}

// The labels must come already joined and escaped, as AppendLabel leaves them; empty labels leave
// out the braces.
void Sample(std::wstring& out, std::wstring_view name, std::wstring_view labels, std::wstring_view value) {
    out.append(name);
    if (!labels.empty()) out.append(L"{").append(labels).append(L"}");
    out.append(L" ").append(value).append(L"\n");
}

// Escapes the value itself, so callers pass it raw; escaping it earlier would double the
// backslashes. Two calls give, for example, rule_id="7",pattern="a.exe".
void AppendLabel(std::wstring& labels, std::wstring_view name, std::wstring_view value) {
    if (!labels.empty()) labels += L',';
    labels.append(name).append(L"=\"").append(EscapeLabelValue(value)).append(L"\"");
}

std::wstring RuleLabels(std::uint32_t ruleId, std::wstring_view pattern) {
    std::wstring labels;
    AppendLabel(labels, L"rule_id", Format(L"%u", ruleId));
    AppendLabel(labels, L"pattern", pattern);
    return labels;
}

}  // namespace

// Matches exactly one bit; a combination of bits falls to the default, and MetricsText then writes
// no sample for it.
std::wstring_view CounterLabel(std::uint32_t counter) {
    switch (counter) {
    case kViolationHandles: return L"handles";
    case kViolationWorkingSet: return L"working_set_bytes";
    case kViolationPrivateBytes: return L"private_bytes";
    case kViolationCpu: return L"cpu_percent";
    case kViolationThreads: return L"threads";
    case kViolationGdiObjects: return L"gdi_objects";
    case kViolationUserObjects: return L"user_objects";
    case kViolationHandlesGrowth: return L"handles_growth_per_hour";
    case kViolationPrivateBytesGrowth: return L"private_bytes_growth_mb_per_hour";
    case kViolationGdiGrowth: return L"gdi_objects_growth_per_hour";
    case kViolationUserGrowth: return L"user_objects_growth_per_hour";
    default: return {};
    }
}

std::wstring FormatMetricValue(double value) {
    if (std::isnan(value)) return L"NaN";
    if (std::isinf(value)) return value > 0 ? L"+Inf" : L"-Inf";
    // Below 1e15 every whole double prints exactly in plain digits.
    if (value == std::trunc(value) && std::fabs(value) < 1e15) return Format(L"%.0f", value);
    // 0.1 prints as "0.1" and reads back the same. The sum 0.1 + 0.2 also prints as "0.3" with 15
    // digits, which is a different double, so it falls through to 17 digits and
    // 0.30000000000000004.
    std::wstring text = Format(L"%.15g", value);
    const ScannedDouble back = ReadCDouble(text);
    if (back.ok && back.value == value) return text;
    return Format(L"%.17g", value);  // always enough digits for the same double
}

// One pass over the input, so the backslashes it adds are not escaped again: C:\a becomes C:\\a.
std::wstring EscapeLabelValue(std::wstring_view value) {
    std::wstring out;
    out.reserve(value.size());
    for (const wchar_t c : value) {
        if (c == L'\\') out += L"\\\\";
        else if (c == L'"') out += L"\\\"";
        else if (c == L'\n') out += L"\\n";
        else out += c;
    }
    return out;
}

std::string MetricsText(const MetricsState& state) {
    std::wstring out;
    Header(out, L"quenmarl_info", L"gauge", L"The version of the program writing this file, as a label.");
    std::wstring version;
    AppendLabel(version, L"version", state.version);
    Sample(out, L"quenmarl_info", version, L"1");
    Header(out, L"quenmarl_monitoring_paused", L"gauge", L"1 while monitoring is paused, 0 while it runs.");
    Sample(out, L"quenmarl_monitoring_paused", {}, state.paused ? L"1" : L"0");
    Header(out, L"quenmarl_polls_total", L"counter", L"Polls of the process table since the program started.");
    Sample(out, L"quenmarl_polls_total", {}, Format(L"%llu", state.polls));
    Header(out, L"quenmarl_poll_duration_seconds", L"gauge", L"How long the latest poll took.");
    Sample(out, L"quenmarl_poll_duration_seconds", {}, FormatMetricValue(state.lastPollSeconds));
    Header(out, L"quenmarl_processes", L"gauge", L"Processes sampled in the latest poll.");
    Sample(out, L"quenmarl_processes", {}, Format(L"%u", state.lastPollProcesses));

    // Each rule once, by id (the first of a repeated id), in list order; its pattern names it.
    std::vector<const ThresholdRule*> rules;
    // Points into the rules held by the state, without copies. Besides giving the pattern, it
    // answers whether an id is still in the list.
    std::map<std::uint32_t, const std::wstring*> patterns;
    if (state.rules) {
        for (const ThresholdRule& rule : *state.rules) {
            if (patterns.emplace(rule.id, &rule.processPattern).second) rules.push_back(&rule);
        }
    }
    // Counts violation entries, not counters: an entry with both handles and threads over the
    // limit adds 1 here but gives two samples in each violation family below.
    std::map<std::uint32_t, std::uint32_t> activeByRule;
    for (const Violation& v : state.violations) ++activeByRule[v.ruleId];

    if (!rules.empty()) {
        Header(out, L"quenmarl_active_alerts", L"gauge", L"Processes in violation of the rule at the latest poll.");
        for (const ThresholdRule* rule : rules) {
            // A rule without violations still gets a sample of 0, so its series drops to zero
            // instead of disappearing.
            const auto active = activeByRule.find(rule->id);
            Sample(out, L"quenmarl_active_alerts", RuleLabels(rule->id, rule->processPattern),
                   Format(L"%u", active == activeByRule.end() ? 0u : active->second));
        }
    }
    // Either source is enough for a sample: a listed rule is written even with no alerts, and a
    // counted id outside the list is written by the second loop. The header therefore never stands
    // alone.
    if (!rules.empty() || !state.alertsByRule.empty()) {
        Header(out, L"quenmarl_alerts_total", L"counter", L"Alerts the rule raised since the program started.");
        for (const ThresholdRule* rule : rules) {
            const auto count = state.alertsByRule.find(rule->id);
            Sample(out, L"quenmarl_alerts_total", RuleLabels(rule->id, rule->processPattern),
                   Format(L"%llu", count == state.alertsByRule.end() ? 0ull : count->second.alerts));
        }
        // Rules no longer in the list keep their count, under the pattern they last had.
        for (const auto& [id, count] : state.alertsByRule) {
            // Already written above under its current pattern; a second sample could repeat the
            // same series.
            if (patterns.count(id) != 0) continue;
            Sample(out, L"quenmarl_alerts_total", RuleLabels(id, count.pattern), Format(L"%llu", count.alerts));
        }
    }

    // The labels of each violating (process, rule, counter), shared by its value and its limit.
    std::vector<std::wstring> labels;
    // Collected before any output, because the headers may be written only if at least one counter
    // has a label.
    for (const Violation& v : state.violations) {
        const auto pattern = patterns.find(v.ruleId);
        // A violation whose rule is not in the list keeps its samples, with an empty pattern.
        std::wstring prefix = RuleLabels(v.ruleId, pattern == patterns.end() ? std::wstring_view{} : *pattern->second);
        AppendLabel(prefix, L"process", v.processName);
        AppendLabel(prefix, L"pid", Format(L"%u", v.pid));
        for (const ViolationValue& value : v.values) {
            const std::wstring_view counter = CounterLabel(value.counter);
            if (counter.empty()) continue;
            std::wstring full = prefix;
            AppendLabel(full, L"counter", counter);
            labels.push_back(std::move(full));
        }
    }
    if (!labels.empty()) {
        // Takes labels by position, so this walk must visit the same values in the same order,
        // with the same skip, as the loop that filled them. A difference would put a number under
        // another process's or counter's labels, or run past the end. The member pointer picks the
        // value or the limit, and next starts again at 0 for each family.
        auto family = [&](std::wstring_view name, std::wstring_view help, double ViolationValue::*field) {
            Header(out, name, L"gauge", help);
            std::size_t next = 0;
            for (const Violation& v : state.violations) {
                for (const ViolationValue& value : v.values) {
                    if (CounterLabel(value.counter).empty()) continue;
                    Sample(out, name, labels[next++], FormatMetricValue(value.*field));
                }
            }
        };
        family(L"quenmarl_violation_value", L"The process's value of a counter that is over the rule's limit.",
               &ViolationValue::value);
        family(L"quenmarl_violation_limit", L"The rule's limit that the process's counter is over.",
               &ViolationValue::limit);
    }
    return WideToUtf8(out);
}

}  // namespace quenmarl
