// GUIAlertSink: the engine's alerts as private messages to the tray window, each carrying a heap
// copy that the receiving window procedure takes over and frees.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "engine/alert_sink.h"

namespace quenmarl {

// lParam: an AlertRecord* (take it with TakeAlertRecord).
inline constexpr UINT UWM_ALERT = WM_USER + 4;
// lParam: an ActiveAlertList* (take it with TakeActiveAlerts); the whole active set in key order.
inline constexpr UINT UWM_ACTIVE_ALERTS = WM_USER + 9;
static_assert(UWM_ALERT == 1028 && UWM_ACTIVE_ALERTS == 1033);

// The tray window the sink posts to; set by the tray window when it exists, null otherwise.
// Read afresh at every post.
std::atomic<HWND>& TrayWindowHandle();

class GUIAlertSink final : public IAlertSink {
public:
    void OnAlert(const AlertRecord& alert) override;
    void OnActiveAlertsChanged(const ActiveAlertList& alerts) override;
};

// For the receiver: ownership of a message's payload (null when lParam is 0).
inline std::unique_ptr<AlertRecord> TakeAlertRecord(LPARAM lParam) {
    return std::unique_ptr<AlertRecord>(reinterpret_cast<AlertRecord*>(lParam));
}
inline std::unique_ptr<ActiveAlertList> TakeActiveAlerts(LPARAM lParam) {
    return std::unique_ptr<ActiveAlertList>(reinterpret_cast<ActiveAlertList*>(lParam));
}

}  // namespace quenmarl
