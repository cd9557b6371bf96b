// The program's own version: ProgramVersion is the number written to the registry and compared with
// offered versions; DisplayVersion is what users see (tray tip, about box, links, balloons).
#pragma once

namespace quenmarl {

inline constexpr wchar_t ProgramVersion[] = L"0.0.5.0";
inline constexpr wchar_t DisplayVersion[] = L"0.0.5.0 BETA";

}  // namespace quenmarl
