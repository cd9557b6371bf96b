#include "alerts/alert_notify.h"

#include <algorithm>
#include <utility>

#include "alerts/alert_log.h"
#include "common/format.h"

namespace quenmarl {
namespace {

constexpr std::size_t kTitleChars = kBalloonTitleFieldChars - 1;  // room for the NUL
constexpr std::size_t kTextChars = kBalloonTextFieldChars - 1;

std::wstring MoreLine(std::size_t leftOut) { return Format(L"+%zu more", leftOut); }

}  // namespace

std::wstring BalloonLine(const AlertRecord& alert) {
    return Format(L"%s (PID %u): %s", alert.processName, alert.pid, alert.violation);
}

void PendingBalloon::Add(const AlertRecord& alert) {
    if (count_ == 0) {
        single_.title = CutText(Format(L"Quenmarl Alert: %s (PID %u)", alert.processName, alert.pid), kTitleChars);
        single_.text = CutText(alert.violation, kTextChars);
    }
    ++count_;
    if (lines_.size() + 1 != count_) return;  // lines were left out before: so is every later one

    std::wstring line = BalloonLine(alert);
    if (lines_.empty()) {
        // The first line is always kept; one longer than the field is kept as far as it can show.
        line = CutText(std::move(line), kTextChars);
        joinedChars_ = line.size();
        lines_.push_back(std::move(line));
        return;
    }
    const std::size_t joined = joinedChars_ + 1 + line.size();
    if (joined > kTextChars) return;  // counted only
    joinedChars_ = joined;
    lines_.push_back(std::move(line));
}

void PendingBalloon::Clear() {
    lines_.clear();
    lines_.shrink_to_fit();  // a storm's lines leave no grown buffer behind
    joinedChars_ = 0;
    count_ = 0;
    single_ = {};
}

BalloonTexts PendingBalloon::Texts() const {
    if (count_ <= 1) return single_;
    BalloonTexts balloon;
    balloon.title = CutText(Format(L"Quenmarl: %zu Alerts", count_), kTitleChars);

    // As many whole lines as fit together with the "+N more" line of the ones left out.
    std::size_t shown = lines_.size();
    std::size_t chars = joinedChars_;
    while (shown > 0) {
        const std::size_t leftOut = count_ - shown;
        if (chars + (leftOut > 0 ? 1 + MoreLine(leftOut).size() : 0) <= kTextChars) break;
        chars -= lines_[shown - 1].size() + (shown > 1 ? 1 : 0);
        --shown;
    }
    if (shown == 0) {
        // Not even the first line fits beside "+N more": it shows cut, marked by an ellipsis.
        const std::wstring more = MoreLine(count_ - 1);
        balloon.text = CutText(lines_.front(), kTextChars - 2 - more.size()) + L"\u2026\n" + more;
        return balloon;
    }
    balloon.text.reserve(chars);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) balloon.text += L'\n';
        balloon.text += lines_[i];
    }
    if (shown < count_) balloon.text += L'\n' + MoreLine(count_ - shown);
    return balloon;
}

std::uint32_t EffectiveAlertActions(const RuleList& rules, std::uint32_t ruleId, std::uint32_t globalActions) {
    for (const ThresholdRule& rule : rules) {
        if (rule.id == ruleId) return rule.alertActions;
    }
    return globalActions;
}

void AlertNotifier::HandleAlert(const AlertRecord& alert) {
    const std::uint32_t actions = EffectiveAlertActions(*rules_.Get(), alert.ruleId, settings_.alertActions.load());
    history_.Append((actions & kAlertDump) ? WithDumpRequested(alert) : alert);
    lastAlertTick_ = clock_.TickCount32();
    pollEnded_ = false;

    if (actions & kAlertBalloon) pending_.Add(alert);
    if (actions & kAlertLogLine) AppendAlertLogLine(settings_.LogFilePath(), alert);
    if (actions & kAlertSound) {
        const std::wstring sound = settings_.SoundFilePath();
        if (!sound.empty()) notifier_.PlaySoundFile(sound);
    }
    if ((actions & kAlertEventLog) && eventLog_) eventLog_->Report(AlertEventFor(alert));  // a failure is traced there
}

AlertRecord AlertNotifier::WithDumpRequested(const AlertRecord& alert) {
    auto evidence = alert.evidence ? std::make_shared<AlertEvidence>(*alert.evidence) : std::make_shared<AlertEvidence>();
    evidence->dump = AlertEvidence::Dump::Pending;
    const std::optional<std::wstring> skipped =
        dumps_ ? dumps_->Request({alert.pid, alert.processName, alert.time, evidence})
               : DumpSkippedText(L"dumps are not available");
    if (skipped) {
        // A skipped request is not kept, so the evidence is still this function's alone.
        evidence->dump = AlertEvidence::Dump::Skipped;
        evidence->dumpText = *skipped;
    }
    AlertRecord record = alert;
    record.evidence = std::move(evidence);
    return record;
}

void AlertNotifier::DumpFinished(const DumpOutcome& outcome) {
    history_.ReplaceEvidence(outcome.evidence.get(), std::make_shared<const AlertEvidence>(EvidenceWithOutcome(outcome)));
}

void AlertNotifier::PollEnded() { pollEnded_ = true; }

std::optional<std::uint32_t> AlertNotifier::ShowDueBalloon() {
    if (pending_.Empty()) return std::nullopt;
    const std::uint32_t now = clock_.TickCount32();
    // Differences modulo 2^32: true across a wrap of the tick.
    std::uint64_t waitMs = 0;
    const std::uint64_t throttleMs = std::uint64_t{settings_.notificationThrottleSec.load()} * 1000u;
    const std::uint32_t sinceBalloon = now - lastBalloonTick_;
    if (sinceBalloon < throttleMs) waitMs = throttleMs - sinceBalloon;
    const std::uint32_t sinceAlert = now - lastAlertTick_;
    if (!pollEnded_ && sinceAlert < kPollSettleMs) waitMs = std::max<std::uint64_t>(waitMs, kPollSettleMs - sinceAlert);
    if (waitMs > 0) return static_cast<std::uint32_t>(std::min<std::uint64_t>(waitMs, UINT32_MAX));

    lastBalloonTick_ = now;
    const BalloonTexts balloon = pending_.Texts();
    notifier_.ShowBalloon(balloon.title, balloon.text);  // a failure drops the lines all the same
    pending_.Clear();
    return std::nullopt;
}

}  // namespace quenmarl
