/*
 * Builds dump file names from a process, its id and a time, reads them back, and works out from
 * names and sizes alone which files count, which must go and which name is free. ParseDumpFileName
 * takes apart what DumpFileName puts together, so a change to one needs the same change in the
 * other. OwnDumps keeps just the files that parse and sorts them oldest first. EstimatedDumpBytes
 * and DumpsToRemove depend on that order: the newest is at the back, and removal starts at the
 * front. Nothing here touches the disk or keeps state between calls.
 */
#include "engine/dump_files.h"

#include <algorithm>
#include <tuple>

#include "common/c_chars.h"
#include "common/format.h"

namespace quenmarl {
namespace {

constexpr std::wstring_view kExtension = L".dmp";
// Goes after the whole name, extension included, so an unfinished dump ends in ".dmp.tmp" and does
// not parse as a dump.
constexpr std::wstring_view kTemporarySuffix = L".tmp";
constexpr std::wstring_view kReservedChars = L"<>:\"/\\|?*";
// Names the system takes as devices whatever their extension; the superscript digits count too.
constexpr std::wstring_view kDeviceNames[] = {
    L"CON",  L"PRN",  L"AUX",  L"NUL",  L"COM1", L"COM2", L"COM3", L"COM4", L"COM5", L"COM6", L"COM7",
    L"COM8", L"COM9", L"COM\u00b9", L"COM\u00b2", L"COM\u00b3", L"LPT1", L"LPT2", L"LPT3", L"LPT4",
    L"LPT5", L"LPT6", L"LPT7", L"LPT8", L"LPT9", L"LPT\u00b9", L"LPT\u00b2", L"LPT\u00b3"};

wchar_t FoldAscii(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// The sizes are compared first because std::equal reads as many characters of b as a has.
bool EqualsFolded(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return FoldAscii(x) == FoldAscii(y);
           });
}

bool EndsWithFolded(std::wstring_view text, std::wstring_view suffix) {
    // The size check comes first, or the subtraction would wrap for a text shorter than the
    // suffix.
    return text.size() >= suffix.size() && EqualsFolded(text.substr(text.size() - suffix.size()), suffix);
}

void TrimTrailingDotsAndSpaces(std::wstring& text) {
    while (!text.empty() && (text.back() == L'.' || text.back() == L' ')) text.pop_back();
}

bool IsDeviceName(std::wstring_view stem) {
    // The system also ignores spaces before the extension: "NUL .txt" is the device too.
    while (!stem.empty() && stem.back() == L' ') stem.remove_suffix(1);
    return std::any_of(std::begin(kDeviceNames), std::end(kDeviceNames),
                       [stem](std::wstring_view device) { return EqualsFolded(stem, device); });
}

bool AllDigits(std::wstring_view text) {
    // An empty text has to be refused by hand, since all_of holds for an empty range.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](wchar_t c) { return IsCDigit(c); });
}

// Digits to a number; nothing when it overflows the type's range.
std::optional<std::uint32_t> ReadDecimal(std::wstring_view digits) {
    // Ten digits are enough for the largest 32-bit value and cannot overflow the 64-bit sum below.
    // Longer texts are refused even when leading zeros make their value small.
    if (!AllDigits(digits) || digits.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (wchar_t c : digits) value = value * 10 + static_cast<std::uint64_t>(c - L'0');
    // Ten digits can still be too many: 4294967296 gets this far and is refused here.
    if (value > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// "yyyyMMdd-HHmmss" with a real month, day, hour, minute and second.
std::optional<LocalDateTime> ReadStamp(std::wstring_view stamp) {
    // The length is tested first, so that the index and both substr calls stay in range.
    if (stamp.size() != 15 || stamp[8] != L'-' || !AllDigits(stamp.substr(0, 8)) || !AllDigits(stamp.substr(9))) {
        return std::nullopt;
    }
    // Every field is two or four characters already known to be digits, so ReadDecimal has a value
    // and it fits 16 bits. "20240305-140709" gives 2024, 3, 5, 14, 7 and 9.
    const auto field = [stamp](std::size_t at, std::size_t length) {
        return static_cast<std::uint16_t>(*ReadDecimal(stamp.substr(at, length)));
    };
    LocalDateTime time;
    time.year = field(0, 4);
    time.month = field(4, 2);
    time.day = field(6, 2);
    time.hour = field(9, 2);
    time.minute = field(11, 2);
    time.second = field(13, 2);
    if (time.month < 1 || time.month > 12 || time.day < 1 || time.day > 31 || time.hour > 23 || time.minute > 59 ||
        time.second > 59) {
        return std::nullopt;
    }
    return time;
}

// Splits off the part after the last '_'; false when there is none.
bool SplitLast(std::wstring_view& rest, std::wstring_view& last) {
    // Cutting at the last '_' leaves underscores in the process part alone: "my_app_42" becomes
    // "my_app" and "42". When there is none, both arguments keep their values.
    const std::size_t at = rest.rfind(L'_');
    if (at == std::wstring_view::npos) return false;
    last = rest.substr(at + 1);
    rest = rest.substr(0, at);
    return true;
}

// The sequence is compared as a number, so "_10" sorts after "_2", which plain name order would
// reverse. The name comes last to give dumps of the same second a fixed order. The key views
// dump.name and must not outlive the dump.
auto OrderKey(const OwnDump& dump) {
    const LocalDateTime& t = dump.parts.time;
    return std::make_tuple(t.year, t.month, t.day, t.hour, t.minute, t.second, dump.parts.sequence,
                           std::wstring_view(dump.name));
}

}  // namespace

std::wstring SafeFileNamePart(std::wstring_view processName) {
    std::wstring part;
    part.reserve(std::min(processName.size(), kMaxDumpNameProcessChars));
    for (wchar_t c : processName) {
        if (part.size() == kMaxDumpNameProcessChars) break;
        const bool reserved = c < 0x20 || kReservedChars.find(c) != std::wstring_view::npos;
        part.push_back(reserved ? L'_' : c);
    }
    // Trimming follows the cut, because the cut can leave a dot or space at the end that was in
    // the middle before.
    TrimTrailingDotsAndSpaces(part);
    if (part.empty()) return L"process";
    // Only the part before the first dot matters, or all of it when there is no dot: "con.exe"
    // becomes "_con.exe", while "console.exe" stays.
    if (IsDeviceName(std::wstring_view(part).substr(0, part.find(L'.')))) part.insert(0, 1, L'_');
    return part;
}

std::wstring DumpFileName(std::wstring_view processName, std::uint32_t pid, const LocalDateTime& time,
                          unsigned sequence) {
    // Process "app.exe" with id 42 on 5 March 2024 at 14:07:09 gives
    // "app.exe_42_20240305-140709.dmp". The zero padding gives the stamp the fixed width that
    // ReadStamp expects.
    std::wstring name = Format(L"%s_%u_%04u%02u%02u-%02u%02u%02u", SafeFileNamePart(processName), pid, time.year,
                               time.month, time.day, time.hour, time.minute, time.second);
    if (sequence > 1) name += Format(L"_%u", sequence);
    name += kExtension;
    return name;
}

// Reads from the right, because the process part may hold underscores itself. In
// "my_app_42_20240305-140709_3.dmp" the "3" is no stamp and becomes the sequence, then come the
// stamp and id 42, and "my_app" is left as the process.
std::optional<DumpNameParts> ParseDumpFileName(std::wstring_view name) {
    if (!EndsWithFolded(name, kExtension)) return std::nullopt;
    std::wstring_view rest = name.substr(0, name.size() - kExtension.size());
    std::wstring_view last;
    if (!SplitLast(rest, last)) return std::nullopt;

    DumpNameParts parts;
    std::optional<LocalDateTime> time = ReadStamp(last);
    if (!time) {
        // "_<sequence>" after the stamp.
        const std::optional<std::uint32_t> sequence = ReadDecimal(last);
        // DumpFileName writes no sequence below 2, so a name ending in "_0" or "_1" is not one of
        // its own.
        if (!sequence || *sequence < 2 || !SplitLast(rest, last)) return std::nullopt;
        time = ReadStamp(last);
        if (!time) return std::nullopt;
        parts.sequence = *sequence;
    }
    parts.time = *time;
    const std::optional<std::uint32_t> pid = SplitLast(rest, last) ? ReadDecimal(last) : std::nullopt;
    // An empty rest means that nothing stood before the process id, as in
    // "_42_20240305-140709.dmp".
    if (!pid || rest.empty()) return std::nullopt;
    parts.pid = *pid;
    parts.process = std::wstring(rest);
    return parts;
}

std::wstring DumpTemporaryName(std::wstring_view dumpName) { return std::wstring(dumpName) + std::wstring(kTemporarySuffix); }

bool IsLeftoverDumpTemporary(std::wstring_view name) {
    // The suffix test must come first: it makes sure that the name is long enough for the
    // subtraction.
    return EndsWithFolded(name, kTemporarySuffix) &&
           ParseDumpFileName(name.substr(0, name.size() - kTemporarySuffix.size())).has_value();
}

std::vector<OwnDump> OwnDumps(std::span<const DumpFolderFile> files) {
    std::vector<OwnDump> own;
    for (const DumpFolderFile& file : files) {
        if (std::optional<DumpNameParts> parts = ParseDumpFileName(file.name)) {
            own.push_back({file.name, file.bytes, std::move(*parts)});
        }
    }
    std::sort(own.begin(), own.end(), [](const OwnDump& a, const OwnDump& b) { return OrderKey(a) < OrderKey(b); });
    return own;
}

std::size_t DumpsOnDay(std::span<const OwnDump> dumps, const LocalDateTime& day) {
    return static_cast<std::size_t>(std::count_if(dumps.begin(), dumps.end(), [&day](const OwnDump& dump) {
        const LocalDateTime& t = dump.parts.time;
        return t.year == day.year && t.month == day.month && t.day == day.day;
    }));
}

// Tries sequences upwards from 1. If the plain name exists and the "_2" name exists as a temporary
// file, the result ends in "_3".
std::wstring UniqueDumpFileName(std::wstring_view processName, std::uint32_t pid, const LocalDateTime& time,
                                std::span<const DumpFolderFile> files) {
    const auto taken = [files](const std::wstring& name) {
        return std::any_of(files.begin(), files.end(), [&name](const DumpFolderFile& file) {
            // The temporary name is taken as well: it may be a leftover that could not be removed.
            return EqualsFolded(file.name, name) || EqualsFolded(file.name, DumpTemporaryName(name));
        });
    };
    // Each file takes one name at most, so one of the first files.size() + 1 sequences is free.
    for (unsigned sequence = 1;; ++sequence) {
        std::wstring name = DumpFileName(processName, pid, time, sequence);
        if (!taken(name)) return name;
    }
}

std::uint64_t EstimatedDumpBytes(std::optional<std::uint64_t> lastWritten, std::span<const OwnDump> oldestFirst) {
    // The size is a guess made before the write; the caller can ask DumpsToRemove again once the
    // real size is known.
    if (lastWritten) return *lastWritten;
    return oldestFirst.empty() ? 0 : oldestFirst.back().bytes;
}

std::size_t DumpsToRemove(std::span<const OwnDump> oldestFirst, std::uint64_t incoming, std::uint64_t limitBytes) {
    std::uint64_t kept = 0;
    for (const OwnDump& dump : oldestFirst) kept += dump.bytes;
    std::size_t removed = 0;
    // A total equal to the limit still fits. With dumps of 30, 40 and 50 bytes, 20 incoming and a
    // limit of 100, the total falls from 140 to 110 to 70, so two are removed.
    while (removed < oldestFirst.size() && kept + incoming > limitBytes) {
        kept -= oldestFirst[removed].bytes;
        ++removed;
    }
    return removed;
}

}  // namespace quenmarl
