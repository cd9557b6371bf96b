// The native build's string table is generated from the resource script: the same texts, with
// the script's quoting and escapes turned into the characters the program shows.
#include <gtest/gtest.h>

#include "common/format.h"
#include "common/string_resources.h"

namespace quenmarl {
namespace {

TEST(NativeStringTable, CarriesTheResourceScriptsTexts) {
    EXPECT_EQ(LoadStringResource(103), L"Quenmarl");
    EXPECT_EQ(LoadStringResource(229), L"Quenmarl ");
    EXPECT_EQ(LoadStringResource(259), L" +%u more");
    EXPECT_EQ(Format(FormatString::Trusted(LoadStringResource(258)), 2u), L"Quenmarl - 2 active alert(s)");
    const std::wstring notice = LoadStringResource(255);
    EXPECT_EQ(notice.substr(0, 54), L"All of your monitoring rules are currently disabled.\n\n");
    EXPECT_NE(notice.find(L"to check \"Enabled\". This notice is shown only once."), std::wstring::npos);
    EXPECT_EQ(LoadStringResource(104), L"");
    EXPECT_EQ(LoadStringResource(0), L"");
}

}  // namespace
}  // namespace quenmarl
