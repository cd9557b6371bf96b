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
// wParam: 1 when monitoring was paused, 0 when it was resumed; no payload. The receiver reads the
// engine's flag itself, so a stray post of this number changes nothing.
inline constexpr UINT UWM_PAUSED_CHANGED = WM_USER + 11;
static_assert(UWM_ALERT == 1028 && UWM_ACTIVE_ALERTS == 1033);

// The tray window the sink posts to; set by the tray window when it exists, null otherwise.
// Read afresh at every post.
std::atomic<HWND>& TrayWindowHandle();

// The payloads posted and not yet taken, by address, with the message that carries each. A pointer
// is entered before its message is posted and leaves when the receiver claims it, so only objects of
// this process, of the type the message names, are ever used and freed.
void EnterPostedPayload(const void* payload, UINT message);
// True when the payload was posted with this message and is now the caller's.
bool ClaimPostedPayload(const void* payload, UINT message);

// Posts the payload to the tray window; it belongs to the window once the post succeeds and is
// freed here when there is no window or the post fails.
template <typename T>
void PostToTrayWindow(UINT message, std::unique_ptr<T> payload) {
    const HWND window = TrayWindowHandle().load();
    if (!window) return;
    EnterPostedPayload(payload.get(), message);
    if (PostMessageW(window, message, 0, reinterpret_cast<LPARAM>(payload.get()))) {
        payload.release();
    } else {
        ClaimPostedPayload(payload.get(), message);
    }
}

// For the receiver: ownership of a payload that PostToTrayWindow posted with this message; null for
// a zero lParam or any other number (see TakeAlertRecord).
template <typename T>
std::unique_ptr<T> TakePostedPayload(UINT message, LPARAM lParam) {
    auto* payload = reinterpret_cast<T*>(lParam);
    if (!payload || !ClaimPostedPayload(payload, message)) return nullptr;
    return std::unique_ptr<T>(payload);
}

class GUIAlertSink final : public IAlertSink {
public:
    void OnAlert(const AlertRecord& alert) override;
    void OnActiveAlertsChanged(const ActiveAlertList& alerts) override;
    void OnPausedChanged(bool paused) override;
};

// For the receiver: ownership of a message's payload. Null when lParam is 0 or is not a payload
// this process's sink posted and nobody has taken yet: any other program on the desktop can post
// these message numbers to the tray window, and its lParam is no object of ours to use or free.
std::unique_ptr<AlertRecord> TakeAlertRecord(LPARAM lParam);
std::unique_ptr<ActiveAlertList> TakeActiveAlerts(LPARAM lParam);

}  // namespace quenmarl
