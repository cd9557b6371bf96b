/*
 * Keeps the list of active alerts that two threads share, and turns its size and the engine's
 * paused flag into the text and picture of the tray icon. Update and AddIcon each read count and
 * flag once and derive both tip and picture from that one pair, so the two agree. What the icon
 * shows is recorded only after the notifier reports success; that is what makes a failed change
 * come round again.
 */
#include "alerts/tray_tip.h"

#include <utility>

#include "common/format.h"
#include "common/string_resources.h"
#include "common/version.h"

namespace quenmarl {

void ActiveAlerts::Replace(ActiveAlertList& next) {
    ActiveAlertList old;
    {
        std::lock_guard lock(mutex_);
        // The first swap empties alerts_ into old, the second moves the new entries in and leaves
        // next with the empty list.
        old.swap(alerts_);
        alerts_.swap(next);
        changed_ = true;
    }
    // The old entries are freed outside the lock.
}

std::uint32_t ActiveAlerts::Count() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::uint32_t>(alerts_.size());
}

ActiveAlertList ActiveAlerts::Snapshot() const {
    std::lock_guard lock(mutex_);
    return alerts_;
}

bool ActiveAlerts::TakeChanged() {
    std::lock_guard lock(mutex_);
    return std::exchange(changed_, false);
}

namespace {

constexpr unsigned kTipVersionStringId = 229;       // "Quenmarl "
constexpr unsigned kTipActiveAlertsStringId = 258;  // "Quenmarl - %u active alert(s)"
constexpr unsigned kTipPausedStringId = 298;        // "Quenmarl - monitoring paused"

}  // namespace

std::wstring TrayTipText(std::uint32_t activeCount, bool paused) {
    std::wstring tip = paused            ? LoadStringResource(kTipPausedStringId)
                       : activeCount > 0 ? Format(FormatString::Trusted(LoadStringResource(kTipActiveAlertsStringId)),
                                                  activeCount)
                                         : LoadStringResource(kTipVersionStringId) + DisplayVersion;
    return CutText(std::move(tip), kTipFieldChars - 1);  // room for the NUL
}

void TrayTip::Update() {
    const std::uint32_t count = alerts_.Count();
    const bool paused = paused_.load();
    // While paused the count does not show, so its changes leave the icon alone.
    if (paused == shownPaused_ && (paused || count == shownCount_)) return;
    if (notifier_.SetTipAndIcon(TrayTipText(count, paused), TrayIconFor(count, paused))) {
        shownCount_ = count;
        shownPaused_ = paused;
    }
}

IconAddResult TrayTip::AddIcon() {
    const std::uint32_t count = alerts_.Count();
    const bool paused = paused_.load();
    if (notifier_.AddIcon(TrayTipText(count, paused), TrayIconFor(count, paused))) {
        retries_ = 0;
        shownCount_ = count;
        shownPaused_ = paused;
        return IconAddResult::Shown;
    }
    // With kMaxAddRetries at 20, the first 20 failures in a row answer RetryLater and the 21st
    // GaveUp, which also clears the count for the next request.
    if (retries_ < kMaxAddRetries) {
        ++retries_;
        return IconAddResult::RetryLater;
    }
    retries_ = 0;
    return IconAddResult::GaveUp;
}

}  // namespace quenmarl
