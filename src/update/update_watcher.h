// The watcher that brings the program back after a self-update. The program starts the installer
// (elevated) and, with its own unelevated token, a copy of itself with "--after-update": the copy
// waits for the installer and the old program to end, then starts the installed program in the
// tray. Starting it from the user's side, never from the installer's, keeps the program running as
// the user who asked for the update, not as the installer's (elevated, perhaps other) account.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenmarl {

inline constexpr wchar_t kAfterUpdateSwitch[] = L"--after-update";
// The watcher runs from the installer's own folder in the temporary folder, so that it holds no
// file of the install folder open while the installer replaces it.
inline constexpr wchar_t kUpdateWatcherFileName[] = L"quenmarl-update.exe";

// What the watcher is told: the handles it inherits (the installer's process and the old
// program's) and the old program's full path.
struct UpdateWatcherArguments {
    std::uintptr_t installer = 0;
    std::uintptr_t program = 0;
    std::wstring programPath;

    friend bool operator==(const UpdateWatcherArguments&, const UpdateWatcherArguments&) = default;
};

// "<watcher>" --after-update <installer> <program> "<program path>"
std::wstring UpdateWatcherCommandLine(std::wstring_view watcherPath, const UpdateWatcherArguments& arguments);

// The arguments back from a whole command line; nothing when the switch is missing or what
// follows it is not two handle numbers and a quoted path.
std::optional<UpdateWatcherArguments> ParseUpdateWatcherArguments(std::wstring_view commandLine);

// The program to start once the installer has ended: the one the installer put in place when it
// succeeded (exit code 0) and says where, otherwise the old one again, so that monitoring never
// stays off after a failed update.
std::wstring ProgramAfterUpdate(std::optional<std::uint32_t> installerExitCode,
                                const std::optional<std::wstring>& installedPath, std::wstring_view oldPath);

// "<program path>" /tray: how the watcher starts the program.
std::wstring TrayCommandLine(std::wstring_view programPath);

}  // namespace quenmarl
