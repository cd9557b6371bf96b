// The notification-area icon against the shell Wine provides: add, change, balloon and delete.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "alerts/alert_notify_win.h"
#include "app/messages.h"
#include "resource.h"

namespace quenmarl {
namespace {

TEST(ShellNotifier, AddsChangesAndDeletesTheIcon) {
    const HWND window = CreateWindowExW(0, L"STATIC", L"notifier test", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    ShellNotifier notifier(
        ShellIconSetup{window, UWM_TRAY_CALLBACK, GetModuleHandleW(nullptr), IDI_QUENMARL, IDI_QUENMARL_ALERT,
                       IDI_QUENMARL_PAUSED});

    EXPECT_FALSE(notifier.SetTipAndIcon(L"no icon yet", TrayIcon::Normal));
    ASSERT_TRUE(notifier.AddIcon(L"Quenmarl 0.0.5.0 BETA", TrayIcon::Normal));
    EXPECT_TRUE(notifier.AddIcon(L"Quenmarl 0.0.5.0 BETA", TrayIcon::Normal));  // refreshes the existing one
    EXPECT_TRUE(notifier.SetTipAndIcon(L"Quenmarl - 2 active alert(s)", TrayIcon::Alert));
    EXPECT_TRUE(notifier.SetTipAndIcon(std::wstring(300, L't'), TrayIcon::Alert));  // cut to the field
    EXPECT_TRUE(notifier.SetTipAndIcon(L"Quenmarl - monitoring paused", TrayIcon::Paused));
    EXPECT_TRUE(notifier.ShowBalloon(std::wstring(100, L'T'), std::wstring(400, L'x')));
    notifier.DeleteIcon();
    EXPECT_FALSE(notifier.SetTipAndIcon(L"gone", TrayIcon::Normal));
    notifier.PlaySoundFile(L"C:\\no such folder\\missing.wav");  // returns at once whatever the file

    DestroyWindow(window);
}

}  // namespace
}  // namespace quenmarl
