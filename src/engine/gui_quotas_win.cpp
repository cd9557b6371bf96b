#include <windows.h>

#include "common/trace.h"
#include "engine/gui_quotas.h"

namespace quenmarl {
namespace {

constexpr wchar_t kWindowsKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Windows";

// A DWORD value of the key; nothing when the value is absent, of another type or unreadable.
// RegGetValueW opens and closes the key itself.
std::optional<std::uint32_t> ReadDword(const wchar_t* name) {
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kWindowsKey, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

GuiQuotas ReadGuiQuotas() {
    const GuiQuotas quotas =
        GuiQuotasFromValues(ReadDword(L"GDIProcessHandleQuota"), ReadDword(L"USERProcessHandleQuota"));
    DebugTrace(L"ReadGuiQuotas - GDI quota %u, USER quota %u", quotas.gdi, quotas.user);
    return quotas;
}

}  // namespace quenmarl
