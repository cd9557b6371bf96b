// The GDI and USER quotas read from the machine's Windows key, with the values set, of the wrong
// type, out of range and absent. Writes HKLM, which the test's own Wine prefix allows; the values
// found there before are put back.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/gui_quotas.h"

namespace quenmarl {
namespace {

constexpr wchar_t kKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Windows";
constexpr const wchar_t* kNames[] = {L"GDIProcessHandleQuota", L"USERProcessHandleQuota"};

std::optional<DWORD> Current(const wchar_t* name) {
    DWORD value = 0, size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kKey, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

bool Put(const wchar_t* name, std::optional<DWORD> value) {
    if (!value) {
        const LSTATUS status = RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kKey, name);
        return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
    }
    return RegSetKeyValueW(HKEY_LOCAL_MACHINE, kKey, name, REG_DWORD, &*value, sizeof(DWORD)) == ERROR_SUCCESS;
}

TEST(ReadGuiQuotas, FromTheWindowsKeyWithTheDefaultForAbsentOrUnusableValues) {
    const std::optional<DWORD> before[] = {Current(kNames[0]), Current(kNames[1])};
    if (!Put(kNames[0], before[0].value_or(10000))) GTEST_SKIP() << "HKLM is not writable here";

    struct Case {
        std::optional<DWORD> gdi, user;
        std::uint32_t wantGdi, wantUser;
    };
    const Case cases[] = {
        {5000, 300, 5000, 300},
        {65536, 18000, 65536, 18000},
        {100, 50000, 10000, 10000},
        {std::nullopt, std::nullopt, 10000, 10000},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Put(kNames[0], c.gdi));
        ASSERT_TRUE(Put(kNames[1], c.user));
        const GuiQuotas q = ReadGuiQuotas();
        EXPECT_EQ(q.gdi, c.wantGdi);
        EXPECT_EQ(q.user, c.wantUser);
    }
    // A number written as text is not a DWORD: absent.
    const std::wstring text = L"5000";
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kKey, kNames[0], REG_SZ, text.c_str(),
                              static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    EXPECT_EQ(ReadGuiQuotas().gdi, 10000u);

    EXPECT_TRUE(Put(kNames[0], before[0]));
    EXPECT_TRUE(Put(kNames[1], before[1]));
}

}  // namespace
}  // namespace quenmarl
