// A tray window for in-process tests: its notification area records what it is asked to show, its
// update feature uses the services the test gives, and its dumps go to an in-memory folder.
#pragma once

#include <memory>

#include "app/tray_window.h"
#include "fake_dump_platform.h"
#include "fake_notifier.h"

namespace quenmarl::test {

// `notifier` points at the window's notification area once the window is created. `dumps` is the
// folder an alert's dump goes to (one of its own when none is given).
inline std::unique_ptr<TrayWindow> MakeTestTray(Application& app, FakeNotifier*& notifier, UpdateServices updates,
                                                std::shared_ptr<FakeDumpFolderState> dumps = nullptr) {
    return std::make_unique<TrayWindow>(
        app,
        [&notifier](HWND, HINSTANCE) {
            auto made = std::make_unique<FakeNotifier>();
            notifier = made.get();
            return made;
        },
        std::move(updates),
        FakeDumpPlatform::Factory(dumps ? std::move(dumps) : std::make_shared<FakeDumpFolderState>()));
}

}  // namespace quenmarl::test
