#include "engine/gui_alert_sink_win.h"

namespace quenmarl {
namespace {

// Posts the payload to the tray window; it belongs to the window once the post succeeds and is
// freed here when there is no window or the post fails.
template <typename T>
void PostToTrayWindow(UINT message, std::unique_ptr<T> payload) {
    const HWND window = TrayWindowHandle().load();
    if (!window) return;
    if (PostMessageW(window, message, 0, reinterpret_cast<LPARAM>(payload.get()))) payload.release();
}

}  // namespace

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

}  // namespace quenmarl
