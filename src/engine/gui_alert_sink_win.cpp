/*
 * Hands engine events to the tray window as posted messages, two of which carry the address of a
 * heap copy in lParam. One process-wide table, guarded by a mutex, pairs each such address with
 * its message number. The sink's posts fill it, and the Take functions claim from it before they
 * use lParam as an object. A claim works once, so a repeated lParam yields null.
 */
#include "engine/gui_alert_sink_win.h"

#include <mutex>
#include <unordered_map>

namespace quenmarl {
namespace {

// The payloads posted and not yet taken (see EnterPostedPayload).
class PostedPayloads {
public:
    void Enter(const void* payload, UINT message) {
        std::lock_guard lock(mutex_);
        posted_[payload] = message;
    }
    bool Claim(const void* payload, UINT message) {
        std::lock_guard lock(mutex_);
        const auto it = posted_.find(payload);
        // On a message mismatch the entry stays, so the message it was posted with can still claim
        // it.
        if (it == posted_.end() || it->second != message) return false;
        posted_.erase(it);
        return true;
    }

private:
    std::mutex mutex_;
    std::unordered_map<const void*, UINT> posted_;
};

PostedPayloads& Posted() {
    static PostedPayloads* posted = new PostedPayloads;  // never destroyed: posts may race the exit
    return *posted;
}

}  // namespace

void EnterPostedPayload(const void* payload, UINT message) { Posted().Enter(payload, message); }

bool ClaimPostedPayload(const void* payload, UINT message) { return Posted().Claim(payload, message); }

std::unique_ptr<AlertRecord> TakeAlertRecord(LPARAM lParam) { return TakePostedPayload<AlertRecord>(UWM_ALERT, lParam); }

std::unique_ptr<ActiveAlertList> TakeActiveAlerts(LPARAM lParam) {
    return TakePostedPayload<ActiveAlertList>(UWM_ACTIVE_ALERTS, lParam);
}

std::atomic<HWND>& TrayWindowHandle() {
    static std::atomic<HWND> handle{nullptr};
    return handle;
}

void GUIAlertSink::OnAlert(const AlertRecord& alert) {
    PostToTrayWindow(UWM_ALERT, std::make_unique<AlertRecord>(alert));
}

void GUIAlertSink::OnActiveAlertsChanged(const ActiveAlertList& alerts) {
    PostToTrayWindow(UWM_ACTIVE_ALERTS, std::make_unique<ActiveAlertList>(alerts));
}

void GUIAlertSink::OnPausedChanged(bool paused) {
    // The flag travels in wParam, so a failed post leaves nothing to free.
    if (const HWND window = TrayWindowHandle().load()) PostMessageW(window, UWM_PAUSED_CHANGED, paused ? 1 : 0, 0);
}

}  // namespace quenmarl
