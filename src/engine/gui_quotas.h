// The per-process GDI and USER handle quotas, as the system is configured: the values
// GDIProcessHandleQuota and USERProcessHandleQuota under
// HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Windows.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/rule.h"

namespace quenmarl {

// The values Windows accepts; outside them it uses its default of 10000, and so does the program.
inline constexpr std::uint32_t kGdiQuotaLowest = 256, kGdiQuotaHighest = 65536;
inline constexpr std::uint32_t kUserQuotaLowest = 200, kUserQuotaHighest = 18000;

// The quotas from the values read (nothing = absent or unreadable): 10000 each when absent or out of range.
GuiQuotas GuiQuotasFromValues(std::optional<std::uint32_t> gdi, std::optional<std::uint32_t> user);

#ifdef _WIN32
// Reads both values from the registry (Windows build only); called once at start.
GuiQuotas ReadGuiQuotas();
#endif

}  // namespace quenmarl
