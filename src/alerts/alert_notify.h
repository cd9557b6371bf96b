// What happens when an alert reaches the tray window: it enters the alert history, and then the
// alert's actions run: a throttled balloon, a line in the alert log file, a sound.
//
// The actions are those of the alert's rule, found by id in the current rule list; an alert whose
// rule has left the list since it was raised follows the global AlertActions setting.
//
// Balloons are throttled by alerts, not by time: an alert with a balloon action adds its line to the
// pending lines, and a balloon (with every pending line) is shown only when NotificationThrottleSec
// has passed since the last one. Lines of alerts that are throttled wait for the next alert that is
// not. The throttle uses the 32-bit millisecond tick, so a wrap between two alerts is harmless.
//
// Runs on the tray window's thread only, one alert at a time; the pending lines need no lock.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "alerts/alert_history.h"
#include "alerts/alert_notifier.h"
#include "common/clock.h"
#include "engine/alert_sink.h"
#include "engine/rule.h"
#include "settings/app_settings.h"

namespace quenmarl {

// "%s (PID %u): %s": one alert in a balloon that shows several.
std::wstring BalloonLine(const AlertRecord& alert);

struct BalloonTexts {
    std::wstring title;  // at most 63 characters
    std::wstring text;   // at most 255 characters
};

// One pending line: the alert's process and PID as title, its bare violation as text. Several: their
// number as title and the lines joined by line feeds, oldest first, as text. Both cut to their fields.
BalloonTexts MakeBalloonTexts(const AlertRecord& latest, std::span<const std::wstring> pendingLines);

// The rule's alertActions when a rule with that id is in the list (the first one), else the global bits.
std::uint32_t EffectiveAlertActions(const RuleList& rules, std::uint32_t ruleId, std::uint32_t globalActions);

class AlertNotifier {
public:
    AlertNotifier(AlertHistory& history, const SharedRuleList& rules, const AppSettings& settings, IClock& clock,
                  INotifier& notifier)
        : history_(history), rules_(rules), settings_(settings), clock_(clock), notifier_(notifier) {}
    AlertNotifier(const AlertNotifier&) = delete;
    AlertNotifier& operator=(const AlertNotifier&) = delete;

    void HandleAlert(const AlertRecord& alert);

    const std::vector<std::wstring>& PendingBalloonLines() const { return pendingBalloonLines_; }
    std::uint32_t LastBalloonTick() const { return lastBalloonTick_; }

private:
    void Balloon(const AlertRecord& alert);

    AlertHistory& history_;
    const SharedRuleList& rules_;
    const AppSettings& settings_;
    IClock& clock_;
    INotifier& notifier_;
    std::vector<std::wstring> pendingBalloonLines_;
    std::uint32_t lastBalloonTick_ = 0;
};

}  // namespace quenmarl
