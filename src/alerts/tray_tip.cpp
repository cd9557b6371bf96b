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

}  // namespace

std::wstring TrayTipText(std::uint32_t activeCount) {
    std::wstring tip = activeCount > 0
                           ? Format(FormatString::Trusted(LoadStringResource(kTipActiveAlertsStringId)), activeCount)
                           : LoadStringResource(kTipVersionStringId) + DisplayVersion;
    return CutText(std::move(tip), kTipFieldChars - 1);  // room for the NUL
}

void TrayTip::Update() {
    const std::uint32_t count = alerts_.Count();
    if (count == shownCount_) return;
    if (notifier_.SetTipAndIcon(TrayTipText(count), TrayIconFor(count))) shownCount_ = count;
}

IconAddResult TrayTip::AddIcon() {
    const std::uint32_t count = alerts_.Count();
    if (notifier_.AddIcon(TrayTipText(count), TrayIconFor(count))) {
        retries_ = 0;
        shownCount_ = count;
        return IconAddResult::Shown;
    }
    if (retries_ < kMaxAddRetries) {
        ++retries_;
        return IconAddResult::RetryLater;
    }
    retries_ = 0;
    return IconAddResult::GaveUp;
}

}  // namespace quenmarl
