// The string table as the executable carries it: every text the program shows, under its id.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "common/format.h"
#include "common/string_resources.h"
#include "resource.h"

namespace quenmarl {
namespace {

// One expected entry. The text is compared as a wide C string, so it counts up to its first NUL.
// That is enough here, because no expected text holds an embedded NUL.
struct Entry {
    unsigned id;
    const wchar_t* text;
};

// Every entry, spelled as the program must show it (trailing and leading blanks, quotes and
// line breaks included).
constexpr Entry kStrings[] = {
    {103, L"Quenmarl"},
    {109, L"QUENMARLW"},
    {200, L"Enabled"},
    {201, L"Process Pattern"},
    {202, L"Handles"},
    {203, L"WS (MB)"},
    {204, L"PB (MB)"},
    {205, L"CPU %"},
    {206, L"Threads"},
    {207, L"GDI"},
    {208, L"USER"},
    {209, L"Time"},
    {210, L"PID"},
    {211, L"Process"},
    {212, L"Violation"},
    {213, L"Recent Alerts"},
    {214, L"Settings"},
    {215, L"Clear Log"},
    {216, L"Browser resource limits (Chrome, Firefox, Edge)"},
    {217, L"Runaway CPU detection (any process > 95%)"},
    {218, L"Handle leak detection (any process > 20,000)"},
    {219, L"Memory hog detection (any process > 4 GB)"},
    {220, L"GDI object leak detection (any process > 8,000)"},
    {221, L"Thread bomb detection (any process > 500)"},
    {222, L"No updates available. You are running the latest version."},
    {223,
     L"The update download failed. Please try again later or visit https://quenmarl.example to download "
     L"manually."},
    {224, L"Quenmarl Update Error"},
    {225, L"Quenmarl Updated"},
    {226, L"Newly installed version is %s."},
    {227, L"Quenmarl Update Available"},
    {228, L"Click here to update to version %s."},
    {229, L"Quenmarl "},
    {230, L"Rules exported successfully."},
    {231, L"Failed to export rules."},
    {232, L"Failed to import rules. Check the file format."},
    {233, L"JSON Files (*.json)|*.json|All Files (*.*)|*.*||"},
    {234, L"CSV Files (*.csv)|*.csv|All Files (*.*)|*.*||"},
    {235, L"Time,PID,Process,Violation"},
    {236, L"Version %s"},
    {244, L"Version %s is available. Update now?"},
    {245, L"Version %s available. <a>Update now</a>"},
    {246, L"Reset all settings to defaults? This cannot be undone."},
    {247, L"Remove all monitoring rules? This cannot be undone."},
    {248, L"Confirm Reset"},
    {249, L"Version %s. <a>Check for updates</a>"},
    {250, L"Rules were found on the clipboard. Import them?"},
    {251, L"Import Rules"},
    {252, L"Remove the selected rule?"},
    {253, L"Remove %d selected rules?"},
    {254, L"Confirm Remove"},
    {255,
     L"All of your monitoring rules are currently disabled.\n\nA defect in an earlier version of Quenmarl "
     L"could disable rules unintentionally when they were reloaded at startup, so this may have happened by "
     L"accident rather than by your choice.\n\nTo turn a rule back on, open the main window, select the "
     L"rule under Monitoring Rules, and click Edit Rule (or double-click it) to check \"Enabled\". This "
     L"notice is shown only once."},
    {256, L"No active alerts"},
    {257, L"%u active alert(s): %s"},
    {258, L"Quenmarl - %u active alert(s)"},
    {259, L" +%u more"},
    {260, L"Failed to export alerts."},
    {280, L"Log Files (*.log)|*.log|All Files (*.*)|*.*||"},
    {281, L"Sound Files (*.wav)|*.wav|All Files (*.*)|*.*||"},
    {290, L"Clear all %u alerts? This also empties the alert log file."},
    {291, L"Confirm Clear"},
    {292, L"Export Rules"},
    {293, L"Export Alert Log"},
    {294, L"Choose Alert Log File"},
    {295, L"Choose Alert Sound"},
    {296, L"Quenmarl rules.json"},
    {297, L"Quenmarl alerts.csv"},
    {298, L"Quenmarl - monitoring paused"},
    {299, L"Monitoring is paused"},
    {320, L"Could not check for updates."},
    {321, L"The update server could not be reached."},
    {322, L"The update server did not answer within %u seconds."},
    {323, L"The update server answered with HTTP status %u."},
    {324, L"The update server's certificate is not trusted."},
    {325, L"The update server address is not an https address."},
    {326, L"The update server's answer held no version."},
    {327, L"Update checks are turned off by the setting UpdateChecksDisabled."},
};

// The comparison is on the whole text, so a lost trailing blank in 229 or a lost leading blank in
// 259 fails just as a wrong word would.
TEST(StringTable, EveryEntryLoadsWithItsExactText) {
    for (const Entry& e : kStrings) {
        // An expectation and not an assertion: the loop goes on after a mismatch, so one run lists
        // every wrong id.
        EXPECT_EQ(LoadStringResource(e.id), e.text) << "string " << e.id;
    }
}

// A new string with an id from 100 to 299 needs its line in kStrings too, or this test fails. The
// entries 320 to 327 lie above the sweep, so only their texts are checked, by the test before.
TEST(StringTable, HoldsNoEntryBeyondTheKnownOnes) {
    // Nothing else in 100..299, so a text cannot hide under a mistyped id.
    for (unsigned id = 100; id < 300; ++id) {
        // A plain search through the list: 236 is found and skipped here, while 237 matches no
        // entry and therefore has to load as empty text.
        bool known = false;
        for (const Entry& e : kStrings) known = known || e.id == id;
        if (!known) {
            // This rests on a missing entry loading as empty text, which
            // MissingEntryGivesEmptyText checks on its own. An entry whose text was really empty
            // would look the same as none.
            EXPECT_EQ(LoadStringResource(id), L"") << "string " << id;
        }
    }
}

// The tests above use bare numbers. This one ties the header's names to the texts, so renumbering
// a name without moving its string shows up here.
TEST(StringTable, HeaderNamesMatchTheTable) {
    EXPECT_EQ(LoadStringResource(IDS_APP_TITLE), L"Quenmarl");
    EXPECT_EQ(LoadStringResource(IDS_TRAY_WINDOW_CLASS), L"QUENMARLW");
    EXPECT_EQ(LoadStringResource(IDS_TRAY_TIP_VERSION) + L"0.0.5.0 BETA", L"Quenmarl 0.0.5.0 BETA");
    EXPECT_EQ(LoadStringResource(IDS_STATUS_MORE), L" +%u more");
}

// Each placeholder in an entry has to match the argument the caller passes: %u an unsigned number,
// %d a signed one and %s wide text. Changing a placeholder in the table means changing the calls
// that fill it.
TEST(StringTable, FormatsFillThroughTrustedFormat) {
    EXPECT_EQ(Format(FormatString::Trusted(LoadStringResource(IDS_TRAY_TIP_ACTIVE_ALERTS)), 3u),
              L"Quenmarl - 3 active alert(s)");
    // The status text is two entries joined end to end, which is why the second begins with a
    // blank. The 5 and the 1 are separate arguments; neither is worked out from the three names in
    // the list.
    EXPECT_EQ(Format(FormatString::Trusted(LoadStringResource(IDS_STATUS_ACTIVE_ALERTS)), 5u,
                     L"chrome.exe, firefox.exe, msedge.exe") +
                  Format(FormatString::Trusted(LoadStringResource(IDS_STATUS_MORE)), 1u),
              L"5 active alert(s): chrome.exe, firefox.exe, msedge.exe +1 more");
    // This entry uses %d, so the count is a signed 3 here and not the 3u of the calls above.
    EXPECT_EQ(Format(FormatString::Trusted(LoadStringResource(IDS_CONFIRM_REMOVE_MANY)), 3),
              L"Remove 3 selected rules?");
    // Only %s is replaced. The link tags have to come through formatting unchanged.
    EXPECT_EQ(Format(FormatString::Trusted(LoadStringResource(IDS_LINK_CHECK_FOR_UPDATES)), L"0.0.5.0 BETA"),
              L"Version 0.0.5.0 BETA. <a>Check for updates</a>");
}

// The id 65000 still fits the 16 bits of a string id, so this is a lookup that finds nothing and
// not one for a shortened number.
TEST(StringTable, MissingEntryGivesEmptyText) {
    EXPECT_EQ(LoadStringResource(0), L"");
    EXPECT_EQ(LoadStringResource(65000), L"");
}

}  // namespace
}  // namespace quenmarl
