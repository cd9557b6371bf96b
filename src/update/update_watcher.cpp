/*
 * Writes and reads back the command line that hands two process handles and a path to the watcher,
 * and chooses which program is started afterwards and how. UpdateWatcherCommandLine and
 * ParseUpdateWatcherArguments are a pair: the order, the decimal numbers and the quotes must
 * change in both together.
 */
#include "update/update_watcher.h"

#include <cwctype>
#include <limits>

#include "common/format.h"

namespace quenmarl {
namespace {

void SkipBlanks(std::wstring_view& text) {
    while (!text.empty() && text.front() == L' ') text.remove_prefix(1);
}

// Takes a decimal number off the front of `text`; on failure the digits stay, only the blanks are
// gone.
std::optional<std::uintptr_t> TakeNumber(std::wstring_view& text) {
    SkipBlanks(text);
    std::uintptr_t value = 0;
    std::size_t digits = 0;
    for (; digits < text.size() && std::iswdigit(text[digits]); ++digits) {
        const auto digit = static_cast<std::uintptr_t>(text[digits] - L'0');
        // Tests before multiplying, as the unsigned value would wrap silently. With 64 bits,
        // 1844674407370955161 may still take a 5, the largest value, but not a 6.
        if (value > (std::numeric_limits<std::uintptr_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    // Zero is refused like a missing number, because it would be a null handle.
    if (digits == 0 || value == 0) return std::nullopt;
    text.remove_prefix(digits);
    return value;
}

}  // namespace

std::wstring UpdateWatcherCommandLine(std::wstring_view watcherPath, const UpdateWatcherArguments& arguments) {
    return Format(L"\"%s\" %s %llu %llu \"%s\"", watcherPath, kAfterUpdateSwitch,
                  static_cast<unsigned long long>(arguments.installer), static_cast<unsigned long long>(arguments.program),
                  arguments.programPath);
}

std::optional<UpdateWatcherArguments> ParseUpdateWatcherArguments(std::wstring_view commandLine) {
    const std::size_t at = commandLine.find(kAfterUpdateSwitch);
    if (at == std::wstring_view::npos) return std::nullopt;
    std::wstring_view rest = commandLine.substr(at + std::wstring_view(kAfterUpdateSwitch).size());
    UpdateWatcherArguments arguments;
    // Each call consumes its number, so these two must run in the order in which the command line
    // was written.
    const auto installer = TakeNumber(rest);
    const auto program = TakeNumber(rest);
    if (!installer || !program) return std::nullopt;
    SkipBlanks(rest);
    // A Windows path holds no double quote, so the path is everything up to the closing one.
    if (!rest.starts_with(L'"')) return std::nullopt;
    rest.remove_prefix(1);
    const std::size_t close = rest.find(L'"');
    // Refuses an empty path and one whose quote is never closed; text after the closing quote is
    // ignored.
    if (close == 0 || close == std::wstring_view::npos) return std::nullopt;
    arguments.installer = *installer;
    arguments.program = *program;
    arguments.programPath = std::wstring(rest.substr(0, close));
    return arguments;
}

std::wstring ProgramAfterUpdate(std::optional<std::uint32_t> installerExitCode,
                                const std::optional<std::wstring>& installedPath, std::wstring_view oldPath) {
    // An exit code that is absent does not equal 0, so an installer that never reported one leads
    // to the old path, as does a success without a known location.
    if (installerExitCode == 0u && installedPath && !installedPath->empty()) return *installedPath;
    return std::wstring(oldPath);
}

// The quotes keep a path with blanks together as one argument.
std::wstring TrayCommandLine(std::wstring_view programPath) { return Format(L"\"%s\" /tray", programPath); }

}  // namespace quenmarl
