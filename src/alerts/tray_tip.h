// The tray window's list of active alerts, and the tray icon's tip and picture that count them.
//
// ActiveAlerts is shared: the tray window replaces it on the main thread when the engine posts a new
// active set, and the main window copies it on its own thread. One lock guards the list and its
// change mark; every operation holds it for its own duration only.
//
// TrayTip runs on the tray window's thread only. It remembers the count the icon shows, so a
// refresh with an unchanged count leaves the icon alone, and it keeps the retry count of a failed
// icon add.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "alerts/alert_notifier.h"
#include "engine/alert_sink.h"

namespace quenmarl {

class ActiveAlerts {
public:
    ActiveAlerts() = default;
    ActiveAlerts(const ActiveAlerts&) = delete;
    ActiveAlerts& operator=(const ActiveAlerts&) = delete;

    // Takes over the entries of `next` (which is left empty), drops the old ones, marks the change.
    void Replace(ActiveAlertList& next);
    std::uint32_t Count() const;
    ActiveAlertList Snapshot() const;
    // Whether the list was replaced since the last call; clears the mark.
    bool TakeChanged();

private:
    mutable std::mutex mutex_;
    ActiveAlertList alerts_;
    bool changed_ = false;
};

// The tip for a number of active alerts, from the string table ("Quenmarl - %u active alert(s)",
// or "Quenmarl " and DisplayVersion when none is active), cut to the tip field.
std::wstring TrayTipText(std::uint32_t activeCount);
inline TrayIcon TrayIconFor(std::uint32_t activeCount) {
    return activeCount > 0 ? TrayIcon::Alert : TrayIcon::Normal;
}

// What the tray window does with its retry timer after an icon add.
enum class IconAddResult : std::uint8_t {
    Shown,       // the icon exists: stop the retry timer
    RetryLater,  // failed: start the retry timer
    GaveUp,      // failed for the last time: stop the timer until the next taskbar or add request
};

class TrayTip {
public:
    // No count can equal it, so the first refresh always sets the icon.
    static constexpr std::uint32_t kNoCountShown = 0xFFFFFFFF;
    static constexpr unsigned kMaxAddRetries = 20;

    TrayTip(const ActiveAlerts& alerts, INotifier& notifier) : alerts_(alerts), notifier_(notifier) {}

    // After the active-alert list was replaced: sets tip and picture for the new count unless the
    // icon shows that count already. A failed change is tried again at the next refresh.
    void Update();
    // Adds or refreshes the icon with the tip and picture of the current count.
    IconAddResult AddIcon();

    std::uint32_t ShownCount() const { return shownCount_; }
    unsigned RetryCount() const { return retries_; }

private:
    const ActiveAlerts& alerts_;
    INotifier& notifier_;
    std::uint32_t shownCount_ = kNoCountShown;
    unsigned retries_ = 0;
};

}  // namespace quenmarl
