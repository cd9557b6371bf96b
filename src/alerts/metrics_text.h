// The metrics file's text: the program's state in the Prometheus text exposition format (version
// 0.0.4), as the textfile collectors of windows_exporter and node_exporter read it. UTF-8 without a
// byte-order mark, LF line ends, "# HELP" and "# TYPE" before each family's samples, label values
// escaped. Families without a sample are left out.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/alert_sink.h"
#include "engine/rule.h"

namespace quenmarl {

// The name of the metrics file in its folder.
inline constexpr wchar_t kMetricsFileName[] = L"quenmarl.prom";

// The alerts one rule raised since the program started, with the rule's pattern when it was last seen.
struct RuleAlertCount {
    std::uint64_t alerts = 0;
    std::wstring pattern;
};

// Everything the file shows.
struct MetricsState {
    std::wstring version;
    bool paused = false;
    std::uint64_t polls = 0;
    double lastPollSeconds = 0.0;
    std::uint32_t lastPollProcesses = 0;
    std::shared_ptr<const RuleList> rules;                 // of the latest poll; null: none
    std::map<std::uint32_t, RuleAlertCount> alertsByRule;  // by rule id; rules since removed stay
    std::vector<Violation> violations;                     // of the latest poll
};

// The text of the file, as UTF-8 bytes.
std::string MetricsText(const MetricsState& state);

// A sample value as Prometheus reads it back exactly: whole numbers as integers, other numbers in
// the shortest of %.15g and %.17g that gives the same double, "NaN", "+Inf" and "-Inf".
std::wstring FormatMetricValue(double value);

// A label value with backslash, double quote and line feed escaped, for inside the double quotes.
std::wstring EscapeLabelValue(std::wstring_view value);

// The `counter` label of a ViolationValue's counter ("handles", "working_set_bytes"...); empty for
// a bit that is no counter of its own.
std::wstring_view CounterLabel(std::uint32_t counter);

}  // namespace quenmarl
