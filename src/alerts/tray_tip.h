// The tray window's list of active alerts, and the tray icon's tip and picture that count them.
//
// ActiveAlerts is shared: the tray window replaces it on the main thread when the engine posts a new
// active set, and the main window copies it on its own thread. One lock guards the list and its
// change mark; every operation holds it for its own duration only.
//
// TrayTip runs on the tray window's thread only. It remembers the count and the paused state the
// icon shows, so a refresh with nothing changed leaves the icon alone, and it keeps the retry count
// of a failed icon add. While monitoring is paused the icon says so, whatever the count: a poll
// that was running when the pause came may still post alerts.
#pragma once

#include <atomic>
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
// or "Quenmarl " and DisplayVersion when none is active, or "Quenmarl - monitoring paused"), cut
// to the tip field.
std::wstring TrayTipText(std::uint32_t activeCount, bool paused);
inline TrayIcon TrayIconFor(std::uint32_t activeCount, bool paused) {
    if (paused) return TrayIcon::Paused;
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

    // `paused` is the engine's paused flag, read at each refresh.
    TrayTip(const ActiveAlerts& alerts, const std::atomic<bool>& paused, INotifier& notifier)
        : alerts_(alerts), paused_(paused), notifier_(notifier) {}

    // After the active-alert list was replaced or monitoring paused or resumed: sets tip and
    // picture for the new state unless the icon shows it already. A failed change is tried again
    // at the next refresh.
    void Update();
    // Adds or refreshes the icon with the tip and picture of the current state.
    IconAddResult AddIcon();

    std::uint32_t ShownCount() const { return shownCount_; }
    bool ShownPaused() const { return shownPaused_; }
    unsigned RetryCount() const { return retries_; }

private:
    const ActiveAlerts& alerts_;
    const std::atomic<bool>& paused_;
    INotifier& notifier_;
    std::uint32_t shownCount_ = kNoCountShown;
    bool shownPaused_ = false;
    unsigned retries_ = 0;
};

}  // namespace quenmarl
