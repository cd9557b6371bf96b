// The program's own file, the elevation of this process, and starting the program elevated.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/startup_target.h"

namespace quenmarl {

// The full path of this process's executable, or nothing when it cannot be read whole.
std::optional<std::wstring> OwnProgramPath();

// The target's program path, or this process's own when the target names none.
std::optional<std::wstring> ProgramPathOf(const StartupTarget& target);

// True when the process token can be read and reports elevation; false on any failure.
bool IsElevated();

// Starts programPath (empty: this program) through the shell's "runas" verb with the parameters,
// shown normally and without owner window. True when the shell started it (a declined prompt is
// false). With wait, waits without limit for it to end and stores its exit code in exitCode, when
// given and when the shell handed back a process to wait for.
bool RunElevated(std::wstring_view parameters, bool wait, std::uint32_t* exitCode = nullptr,
                 std::wstring_view programPath = {});

}  // namespace quenmarl
