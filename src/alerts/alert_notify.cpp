#include "alerts/alert_notify.h"

#include <utility>

#include "alerts/alert_log.h"
#include "common/format.h"

namespace quenmarl {
std::wstring BalloonLine(const AlertRecord& alert) {
    return Format(L"%s (PID %u): %s", alert.processName, alert.pid, alert.violation);
}

BalloonTexts MakeBalloonTexts(const AlertRecord& latest, std::span<const std::wstring> pendingLines) {
    BalloonTexts balloon;
    if (pendingLines.size() <= 1) {
        balloon.title = Format(L"Quenmarl Alert: %s (PID %u)", latest.processName, latest.pid);
        balloon.text = latest.violation;
    } else {
        balloon.title = Format(L"Quenmarl: %zu Alerts", pendingLines.size());
        for (const std::wstring& line : pendingLines) {
            if (!balloon.text.empty()) balloon.text += L'\n';
            balloon.text += line;
            if (balloon.text.size() >= kBalloonTextFieldChars - 1) break;  // the rest would be cut anyway
        }
    }
    balloon.title = CutText(std::move(balloon.title), kBalloonTitleFieldChars - 1);  // room for the NUL
    balloon.text = CutText(std::move(balloon.text), kBalloonTextFieldChars - 1);
    return balloon;
}

std::uint32_t EffectiveAlertActions(const RuleList& rules, std::uint32_t ruleId, std::uint32_t globalActions) {
    for (const ThresholdRule& rule : rules) {
        if (rule.id == ruleId) return rule.alertActions;
    }
    return globalActions;
}

void AlertNotifier::HandleAlert(const AlertRecord& alert) {
    history_.Append(alert);

    const std::uint32_t actions = EffectiveAlertActions(*rules_.Get(), alert.ruleId, settings_.alertActions.load());
    if (actions & kAlertBalloon) Balloon(alert);
    if (actions & kAlertLogLine) AppendAlertLogLine(settings_.LogFilePath(), alert);
    if (actions & kAlertSound) {
        const std::wstring sound = settings_.SoundFilePath();
        if (!sound.empty()) notifier_.PlaySoundFile(sound);
    }
}

void AlertNotifier::Balloon(const AlertRecord& alert) {
    pendingBalloonLines_.push_back(BalloonLine(alert));
    const std::uint64_t throttleMs = std::uint64_t{settings_.notificationThrottleSec.load()} * 1000u;
    const std::uint32_t now = clock_.TickCount32();
    const std::uint32_t sinceLast = now - lastBalloonTick_;  // modulo 2^32: true across a wrap
    if (sinceLast < throttleMs) return;                       // the line waits for a later alert

    lastBalloonTick_ = now;
    const BalloonTexts balloon = MakeBalloonTexts(alert, pendingBalloonLines_);
    notifier_.ShowBalloon(balloon.title, balloon.text);  // a failure drops the lines all the same
    pendingBalloonLines_.clear();
}

}  // namespace quenmarl
