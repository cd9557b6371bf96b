// What happens when an alert reaches the tray window: it enters the alert history, and then the
// alert's actions run: a throttled balloon, a line in the alert log file, a sound, a dump, an event
// in the Windows event log.
//
// The actions are those of the alert's rule, found by id in the current rule list; an alert whose
// rule has left the list since it was raised follows the global AlertActions setting.
//
// Balloons: an alert with a balloon action adds its line to the pending balloon. The balloon is
// shown, with every pending line, once it is due: NotificationThrottleSec has passed since the last
// one, and the poll that raised the lines has ended, so that the alerts of one poll share one
// balloon. A poll has ended when the active-alert message that follows its alerts came, or, for a
// poll that posts none, when kPollSettleMs passed without a further alert. ShowDueBalloon tells the
// tray window when to look again, so lines that wait for the throttle are shown when it ends,
// without waiting for another alert. The throttle uses the 32-bit millisecond tick, so a wrap is
// harmless.
//
// Runs on the tray window's thread only, one message at a time; the pending balloon needs no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "alerts/alert_history.h"
#include "alerts/alert_notifier.h"
#include "alerts/event_log.h"
#include "common/clock.h"
#include "engine/alert_sink.h"
#include "engine/dump_requests.h"
#include "engine/rule.h"
#include "settings/app_settings.h"

namespace quenmarl {

// "%s (PID %u): %s": one alert in a balloon that shows several.
std::wstring BalloonLine(const AlertRecord& alert);

struct BalloonTexts {
    std::wstring title;  // at most 63 characters
    std::wstring text;   // at most 255 characters
};

// The alerts waiting for the next balloon. It keeps as many lines as one balloon can show, oldest
// first, and only counts the ones after them, so an alert storm under a long throttle costs no
// more memory than one balloon.
class PendingBalloon {
public:
    void Add(const AlertRecord& alert);
    void Clear();

    bool Empty() const { return count_ == 0; }
    // Every alert added since the last Clear, kept or only counted.
    std::size_t Count() const { return count_; }
    // The kept lines, oldest first.
    std::span<const std::wstring> Lines() const { return lines_; }

    // One alert: its process and PID as title and its bare violation as text. Several: their
    // number as title, and as text the kept lines joined by line feeds, whole lines only, ending
    // with a line "+N more" when N of them do not fit.
    BalloonTexts Texts() const;

private:
    BalloonTexts single_;  // the texts of the first alert, for a balloon of one
    std::vector<std::wstring> lines_;
    std::size_t joinedChars_ = 0;  // length of lines_ joined by line feeds
    std::size_t count_ = 0;
};

// The rule's alertActions when a rule with that id is in the list (the first one), else the global bits.
std::uint32_t EffectiveAlertActions(const RuleList& rules, std::uint32_t ruleId, std::uint32_t globalActions);

class AlertNotifier {
public:
    // How long a due balloon waits after the last alert for more of the same poll, when no
    // active-alert message ends the poll first.
    static constexpr std::uint32_t kPollSettleMs = 500;

    // `dumps` writes the dumps that alerts ask for; without it they are skipped. `eventLog` receives
    // the alerts with the event log action; without one they write no event.
    AlertNotifier(AlertHistory& history, const SharedRuleList& rules, const AppSettings& settings, IClock& clock,
                  INotifier& notifier, IDumpRequests* dumps = nullptr, IAlertEventLog* eventLog = nullptr)
        : history_(history), rules_(rules), settings_(settings), clock_(clock), notifier_(notifier), dumps_(dumps),
          eventLog_(eventLog) {}
    AlertNotifier(const AlertNotifier&) = delete;
    AlertNotifier& operator=(const AlertNotifier&) = delete;

    // History, log line, sound and event at once; a balloon line joins the pending balloon. An alert
    // with the dump action enters the history with its dump asked for (or skipped, saying why).
    void HandleAlert(const AlertRecord& alert);
    // A dump ended: the alert it was asked for shows the outcome.
    void DumpFinished(const DumpOutcome& outcome);
    // The active-alert message came: the alerts before it are all of their poll.
    void PollEnded();
    // Shows the pending balloon if it is due. Returns after how many milliseconds to call again,
    // or nothing when no line is pending.
    std::optional<std::uint32_t> ShowDueBalloon();

    const PendingBalloon& Pending() const { return pending_; }
    std::uint32_t LastBalloonTick() const { return lastBalloonTick_; }

private:
    // A copy of the alert with evidence of its own, its dump asked for.
    AlertRecord WithDumpRequested(const AlertRecord& alert);

    AlertHistory& history_;
    const SharedRuleList& rules_;
    const AppSettings& settings_;
    IClock& clock_;
    INotifier& notifier_;
    IDumpRequests* const dumps_;
    IAlertEventLog* const eventLog_;
    PendingBalloon pending_;
    std::uint32_t lastBalloonTick_ = 0;
    std::uint32_t lastAlertTick_ = 0;
    bool pollEnded_ = true;
};

}  // namespace quenmarl
