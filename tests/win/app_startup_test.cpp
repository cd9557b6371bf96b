// Start-up decisions: the command-line switches, the one-time rules notice, version numbers, and the
// wait for a running instance to end.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "app/command_line.h"
#include "app/messages.h"
#include "app/program.h"
#include "app/rules_notice.h"
#include "memory_settings_store.h"
#include "update/version_number.h"

namespace quenmarl {
namespace {

// The action and the two flags are looked for separately, so a terminating line still reports its
// tray flag. Among several action switches a fixed rank decides, not their order: install wins
// although remove stands before it, and --after-update outranks even a -terminate inside the
// quoted path.
TEST(CommandLine, SwitchesAreSubstringsOfTheWholeLineWithTerminateFirst) {
    using Action = CommandLineSwitches::Action;
    struct Case {
        const wchar_t* line;
        CommandLineSwitches expected;
    };
    const Case cases[] = {
        {L"\"C:\\Quenmarl\\quenmarl.exe\"", {Action::Start, false, false}},
        {L"quenmarl.exe /tray", {Action::Start, true, false}},
        {L"quenmarl.exe -tray -restart", {Action::Start, true, true}},
        {L"quenmarl.exe -terminate /tray", {Action::Terminate, true, false}},
        {L"quenmarl.exe --remove-admin-task --install-admin-task", {Action::InstallAdminTask, false, false}},
        {L"quenmarl.exe --remove-admin-task", {Action::RemoveAdminTask, false, false}},
        {L"quenmarl.exe -TERMINATE /TRAY", {Action::Start, false, false}},           // case-sensitive
        {L"\"C:\\x-restart\\quenmarl.exe\"", {Action::Start, false, true}},          // found inside the path
        {L"\"C:\\apps-tray\\quenmarl.exe\" --install-admin-task", {Action::InstallAdminTask, true, false}},
        // The update watcher's line, whose program path may hold any other switch.
        {L"\"T:\\quenmarl-update.exe\" --after-update 4 8 \"C:\\x-terminate\\quenmarl.exe\"", {Action::AfterUpdate, false, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseCommandLine(c.line), c.expected) << c.line;
}

TEST(VersionNumber, PacksFourComponentsAsScanfReadsThem) {
    EXPECT_EQ(VersionToNumber(L"0.0.5.0"), 0x500u);
    EXPECT_EQ(VersionToNumber(L"0.0.5.0 BETA"), 0x500u);
    EXPECT_EQ(VersionToNumber(L"1.2.3.4"), 0x01020304u);
    // Eight characters pass the length minimum; the fourth number cannot be read and counts as 0.
    EXPECT_EQ(VersionToNumber(L"1.2.3xyz"), 0x01020300u);
    EXPECT_EQ(VersionToNumber(L" 1. 2.3.4"), 0x01020304u);  // blanks before a number are skipped
    EXPECT_EQ(VersionToNumber(L"0.0.256.0"), 0x10000u);   // spills into its neighbour
    EXPECT_EQ(VersionToNumber(L"1.2.3"), 0u);             // fewer than 7 characters
    // Exactly 7 characters, so this 0 comes from the missing number and not from the length.
    EXPECT_EQ(VersionToNumber(L"version"), 0u);
    EXPECT_EQ(VersionToNumber(L""), 0u);
}

TEST(RulesDisabledNotice, IsForDisabledRulesFromDiskLastRunByADefectiveVersion) {
    ThresholdRule off;
    off.enabled = false;
    ThresholdRule on;
    const RuleList allOff{off, off};
    struct Case {
        const char* name;
        bool shownBefore;
        const wchar_t* lastRun;  // null: absent
        bool fromDisk;
        RuleList rules;
        RulesNotice expected;
    };
    const Case cases[] = {
        {"upgrade from 0.0.3.7", false, L"0.0.3.7", true, allOff, RulesNotice::Show},
        {"no version recorded", false, nullptr, true, allOff, RulesNotice::Show},
        {"unreadable version", false, L"0.3", true, allOff, RulesNotice::Show},
        {"disabled under 0.0.4.0", false, L"0.0.4.0", true, allOff, RulesNotice::Skip},
        {"one rule enabled", false, L"0.0.3.0", true, RuleList{off, on}, RulesNotice::Skip},
        {"no rules", false, L"0.0.3.0", true, RuleList{}, RulesNotice::Skip},
        {"fresh installation", false, nullptr, false, RuleList{}, RulesNotice::Skip},
        {"decided before", true, L"0.0.3.0", true, allOff, RulesNotice::AlreadyDecided},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each row: an absent value is itself a case, and one left by the row
        // before would hide it.
        MemorySettingsStore store;
        if (c.shownBefore) store.PutNumber(L"RulesDisabledNoticeShown", 1);
        if (c.lastRun) store.PutString(L"LastRunVersion", c.lastRun);
        EXPECT_EQ(DecideRulesDisabledNotice(store, c.fromDisk, c.rules), c.expected);
    }
}

TEST(EndRunningInstance, PostsTerminateAndWaitsForTheWindowToGo) {
    constexpr wchar_t kClass[] = L"QuenmarlEndInstanceTest";
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == UWM_TERMINATE) {
            // The delay keeps the window alive after its message is taken, so a return without
            // waiting would still find it below.
            Sleep(200);  // a slow exit sequence
            DestroyWindow(window);
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    };
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClass;
    ASSERT_NE(RegisterClassExW(&windowClass), 0);

    EXPECT_TRUE(EndRunningInstance(kClass, L"running"));  // none: nothing to wait for

    std::thread running([&] {
        // Top-level, because FindWindowW does not find message-only windows. It needs a thread of
        // its own: the test's thread is busy in EndRunningInstance and could not dispatch the
        // posted message.
        const HWND window = CreateWindowExW(0, kClass, L"running", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr,
                                            GetModuleHandleW(nullptr), nullptr);
        // No WM_QUIT is posted here; the loop ends because IsWindow turns false once the handler
        // has destroyed the window.
        MSG message;
        while (IsWindow(window) && GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    });
    while (!FindWindowW(kClass, L"running")) Sleep(10);
    EXPECT_TRUE(EndRunningInstance(kClass, L"running"));
    EXPECT_EQ(FindWindowW(kClass, L"running"), nullptr);
    // The checks before this are EXPECT, not ASSERT: returning early would destroy a joinable
    // std::thread, which ends the process.
    running.join();
}

}  // namespace
}  // namespace quenmarl
