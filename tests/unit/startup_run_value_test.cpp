/*
 * Checks the two helpers for the Run value text: FormatRunValue quotes the path and appends the
 * tray switch, and HasTraySwitch finds that switch in such text.
 */
#include <gtest/gtest.h>

#include "settings/run_value.h"

namespace quenmarl {
namespace {

TEST(RunValueTextTest, QuotesThePathAndAddsTheTraySwitch) {
    EXPECT_EQ(FormatRunValue(L"C:\\Program Files\\Quenmarl\\quenmarl.exe"),
              L"\"C:\\Program Files\\Quenmarl\\quenmarl.exe\" /tray");
    // A path with a percent sign is text, not a format.
    EXPECT_EQ(FormatRunValue(L"C:\\100%s\\q.exe"), L"\"C:\\100%s\\q.exe\" /tray");
}

// The word needs a leading slash or dash and its full length: "tray" and "/tra" both fail, while
// further switches after it do no harm.
TEST(RunValueTextTest, TraySwitchInAnyCase) {
    const struct {
        const wchar_t* text;
        bool hasSwitch;
    } cases[] = {
        {L"\"C:\\q.exe\" /tray", true},
        {L"\"C:\\q.exe\" /TRAY", true},
        {L"\"C:\\q.exe\" -Tray", true},
        {L"C:\\q.exe /tray /x", true},
        {L"\"C:\\q.exe\"", false},
        {L"\"C:\\q.exe\" /tra", false},
        {L"\"C:\\q.exe\" tray", false},
        {L"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(HasTraySwitch(c.text), c.hasSwitch) << c.text;
}

}  // namespace
}  // namespace quenmarl
