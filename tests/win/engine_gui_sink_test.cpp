// GUIAlertSink posting to a real hidden window, from another thread as the monitor thread does.
#include <gtest/gtest.h>

#include <thread>

#include "engine/gui_alert_sink_win.h"
#include "message_window_win.h"

namespace quenmarl {
namespace {

using test::MessageWindow;

// Gives every record the same time, process name and rule, so two records differ just in the pid
// and violation passed in. The delivery test needs that difference to tell which of its two alerts
// came first.
AlertRecord Alert(std::uint32_t pid, std::wstring violation) {
    AlertRecord a;
    a.time = {2024, 5, 5, 12, 13, 14, 15, 16};
    a.pid = pid;
    a.processName = L"chrome.exe";
    a.ruleId = 7;
    a.violation = std::move(violation);
    return a;
}

class GUIAlertSinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so no test runs against a null
        // window.
        ASSERT_NE(window.hwnd(), nullptr);
        TrayWindowHandle() = window.hwnd();
    }
    // Runs before the fixture's members are destroyed, so the shared handle is cleared while the
    // window it names still exists.
    void TearDown() override { TrayWindowHandle() = nullptr; }

    MessageWindow window;
    GUIAlertSink sink;
};

TEST_F(GUIAlertSinkTest, DeliversBothMessagesWithTheirPayloadsInOrder) {
    ActiveAlert active;
    active.pid = 42;
    active.ruleId = 7;
    active.processName = L"chrome.exe";
    active.violation = L"Handles: 5200 > 5000";
    active.firstSeen = {2024, 5, 5, 12, 13, 0, 0, 0};
    active.lastSeen = {2024, 5, 5, 12, 14, 0, 0, 0};
    const AlertRecord first = Alert(42, L"Handles: 5200 > 5000");
    const AlertRecord second = Alert(43, L"Threads: 300 > 200");

    std::thread monitor([&] {
        sink.OnAlert(first);
        sink.OnAlert(second);
        sink.OnActiveAlertsChanged({active});
        sink.OnActiveAlertsChanged({});
    });
    // Joining before any pumping shows that the sink posts and does not wait: this thread handles
    // no messages during the join, so a call that waited for the window would hang here.
    monitor.join();
    // The pump stops at four messages or more, and the exact count is asserted below before the
    // entries are indexed.
    ASSERT_TRUE(window.PumpUntil([&] { return window.received().size() >= 4; }));

    auto& got = window.received();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].message, 1028u);
    EXPECT_EQ(*std::get<std::unique_ptr<AlertRecord>>(got[0].payload), first);
    EXPECT_EQ(*std::get<std::unique_ptr<AlertRecord>>(got[1].payload), second);
    EXPECT_EQ(got[2].message, 1033u);
    // std::get throws if the payload holds the other type, so each line checks the kind of payload
    // as well as its value.
    EXPECT_EQ(*std::get<std::unique_ptr<ActiveAlertList>>(got[2].payload), ActiveAlertList{active});
    EXPECT_TRUE(std::get<std::unique_ptr<ActiveAlertList>>(got[3].payload)->empty());  // still posted
}

TEST_F(GUIAlertSinkTest, WithoutATrayWindowNothingIsPostedAnywhere) {
    TrayWindowHandle() = nullptr;
    sink.OnAlert(Alert(1, L"x"));
    sink.OnActiveAlertsChanged({});
    // A null window would have put the messages on this thread's own queue.
    MSG msg;
    // The handle -1 selects only messages posted to the thread itself, with no window. The null
    // filter on the next line also takes messages for this thread's windows.
    EXPECT_FALSE(PeekMessageW(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));

    // A window that no longer exists: the post fails and the copy is freed (nothing arrives).
    HWND gone = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(gone, nullptr);
    // The handle value is kept after the window is destroyed, which gives the sink a handle that
    // is not null yet names no window.
    DestroyWindow(gone);
    TrayWindowHandle() = gone;
    sink.OnAlert(Alert(1, L"x"));
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

}  // namespace
}  // namespace quenmarl
