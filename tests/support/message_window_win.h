// A hidden message-only window for tests that collects what is posted to it, taking ownership of
// the engine's alert payloads as the tray window does.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "engine/gui_alert_sink_win.h"

namespace quenmarl::test {

// Turns alert messages posted to a window into a list a test can inspect. The constructor passes
// the object's address to CreateWindowExW, and Procedure stores it with the window at WM_NCCREATE,
// which is how later messages find their way to received_. Nothing posted arrives until PumpUntil
// runs on the thread that created the window, and DestroyWindow requires that same thread. The
// window keeps a raw pointer to the object, so the object can be neither copied nor moved.
class MessageWindow {
public:
    using Payload = std::variant<std::unique_ptr<AlertRecord>, std::unique_ptr<ActiveAlertList>>;
    struct Received {
        UINT message;
        Payload payload;
    };

    MessageWindow() {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &MessageWindow::Procedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QuenmarlTestSinkWindow";
        RegisterClassExW(&wc);  // fails harmlessly when a previous test registered it
        hwnd_ = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, this);
    }
    ~MessageWindow() {
        if (hwnd_) DestroyWindow(hwnd_);
    }
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    HWND hwnd() const { return hwnd_; }
    std::vector<Received>& received() { return received_; }

    // Dispatches this thread's messages until done() holds or the time-out passes.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            // Tested after the queue is drained, so done() runs at least once even with a zero
            // time-out.
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            // Sleeps until a message arrives or 20 ms pass; the short limit lets done() notice a
            // condition that another thread changes without posting here.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
    }

private:
    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        // Null for messages that come before WM_NCCREATE has stored the pointer; those go to
        // DefWindowProcW.
        auto* self = reinterpret_cast<MessageWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self && message == UWM_ALERT) {
            self->received_.push_back({message, TakeAlertRecord(lParam)});
            return 0;
        }
        if (self && message == UWM_ACTIVE_ALERTS) {
            self->received_.push_back({message, TakeActiveAlerts(lParam)});
            return 0;
        }
        // WM_NCCREATE has to end here as well: a result of 0 would make CreateWindowExW fail.
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    HWND hwnd_ = nullptr;
    std::vector<Received> received_;
};

}  // namespace quenmarl::test
