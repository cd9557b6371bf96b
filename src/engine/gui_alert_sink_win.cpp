#include "engine/gui_alert_sink_win.h"

#include <mutex>
#include <unordered_map>

namespace quenmarl {
namespace {

// The payloads posted and not yet taken, by address, with the message that carries each. A pointer
// is entered before its message is posted and leaves when the receiver takes it, so only objects of
// this process, of the type the message names, are ever used and freed.
class PostedPayloads {
public:
    void Enter(const void* payload, UINT message) {
        std::lock_guard lock(mutex_);
        posted_[payload] = message;
    }
    // True when the payload was posted with this message and is now the caller's.
    bool Claim(const void* payload, UINT message) {
        std::lock_guard lock(mutex_);
        const auto it = posted_.find(payload);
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

// Posts the payload to the tray window; it belongs to the window once the post succeeds and is
// freed here when there is no window or the post fails.
template <typename T>
void PostToTrayWindow(UINT message, std::unique_ptr<T> payload) {
    const HWND window = TrayWindowHandle().load();
    if (!window) return;
    Posted().Enter(payload.get(), message);
    if (PostMessageW(window, message, 0, reinterpret_cast<LPARAM>(payload.get()))) {
        payload.release();
    } else {
        Posted().Claim(payload.get(), message);
    }
}

template <typename T>
std::unique_ptr<T> Take(UINT message, LPARAM lParam) {
    auto* payload = reinterpret_cast<T*>(lParam);
    if (!payload || !Posted().Claim(payload, message)) return nullptr;
    return std::unique_ptr<T>(payload);
}

}  // namespace

std::unique_ptr<AlertRecord> TakeAlertRecord(LPARAM lParam) { return Take<AlertRecord>(UWM_ALERT, lParam); }

std::unique_ptr<ActiveAlertList> TakeActiveAlerts(LPARAM lParam) {
    return Take<ActiveAlertList>(UWM_ACTIVE_ALERTS, lParam);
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
    if (const HWND window = TrayWindowHandle().load()) PostMessageW(window, UWM_PAUSED_CHANGED, paused ? 1 : 0, 0);
}

}  // namespace quenmarl
