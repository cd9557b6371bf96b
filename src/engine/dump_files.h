// The dumps folder's file names and bounds, without the platform: what a dump is called, which files
// of the folder are the program's own dumps, how many of them a day has seen, and which of the
// oldest must go so that a new one fits the folder's limit.
//
// A dump is named "<process>_<pid>_<yyyyMMdd-HHmmss>.dmp" after the local time of its alert; a second
// dump of the same process in the same second ends in "_2", "_3"... before the extension. The
// process part is made safe for a file name first. The name is all that identifies an own dump, so a
// file the user put into the folder under another name is never counted or removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"

namespace quenmarl {

// The longest process part of a dump's name: the whole path stays well within MAX_PATH.
inline constexpr std::size_t kMaxDumpNameProcessChars = 100;

// The process name as the first part of a file name: characters a file name cannot hold (control
// characters and < > : " / \ | ? *) become '_', the part is cut to kMaxDumpNameProcessChars, trailing
// dots and spaces go, a device name before the first dot (CON, NUL, COM1...) gets a leading '_', and
// an empty name becomes "process".
std::wstring SafeFileNamePart(std::wstring_view processName);

// "<process>_<pid>_<yyyyMMdd-HHmmss>.dmp", with "_<sequence>" before the extension when sequence > 1.
std::wstring DumpFileName(std::wstring_view processName, std::uint32_t pid, const LocalDateTime& time,
                          unsigned sequence = 1);

// What a name says about an own dump; nothing for any other name.
struct DumpNameParts {
    std::wstring process;  // as it stands in the name (made safe)
    std::uint32_t pid = 0;
    LocalDateTime time;  // date and time to the second; day of week and milliseconds 0
    unsigned sequence = 1;
};
std::optional<DumpNameParts> ParseDumpFileName(std::wstring_view name);

// The name an unfinished dump is written under, in the same folder, before it is renamed.
std::wstring DumpTemporaryName(std::wstring_view dumpName);
// Whether a file of the folder is an unfinished dump left by a run that ended while writing it.
bool IsLeftoverDumpTemporary(std::wstring_view name);

// A file of the dumps folder.
struct DumpFolderFile {
    std::wstring name;
    std::uint64_t bytes = 0;
};

// The folder's own dumps (by name), oldest first.
struct OwnDump {
    std::wstring name;
    std::uint64_t bytes = 0;
    DumpNameParts parts;
};
std::vector<OwnDump> OwnDumps(std::span<const DumpFolderFile> files);

// How many of the dumps were made on the day of `day` (year, month and day compared).
std::size_t DumpsOnDay(std::span<const OwnDump> dumps, const LocalDateTime& day);

// The first name of the dump not taken by a file of the folder.
std::wstring UniqueDumpFileName(std::wstring_view processName, std::uint32_t pid, const LocalDateTime& time,
                                std::span<const DumpFolderFile> files);

// The size a new dump is expected to have: the last one this run wrote, else the newest in the
// folder, else 0 (an empty folder has nothing to remove anyway).
std::uint64_t EstimatedDumpBytes(std::optional<std::uint64_t> lastWritten, std::span<const OwnDump> oldestFirst);

// How many of the oldest dumps (from the front) must go so that `incoming` more bytes fit within
// `limitBytes` beside the rest. All of them when even that is not enough.
std::size_t DumpsToRemove(std::span<const OwnDump> oldestFirst, std::uint64_t incoming, std::uint64_t limitBytes);

}  // namespace quenmarl
