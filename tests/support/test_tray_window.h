// A tray window for in-process tests: its notification area records what it is asked to show,
// and its update feature uses the services the test gives.
#pragma once

#include <memory>

#include "app/tray_window.h"
#include "fake_notifier.h"

namespace quenmarl::test {

// `notifier` points at the window's notification area once the window is created.
inline std::unique_ptr<TrayWindow> MakeTestTray(Application& app, FakeNotifier*& notifier, UpdateServices updates) {
    return std::make_unique<TrayWindow>(
        app,
        [&notifier](HWND, HINSTANCE) {
            auto made = std::make_unique<FakeNotifier>();
            notifier = made.get();
            return made;
        },
        std::move(updates));
}

}  // namespace quenmarl::test
