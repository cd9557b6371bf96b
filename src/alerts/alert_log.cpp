#include "alerts/alert_log.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "common/c_chars.h"
#include "common/format.h"
#include "common/text_file.h"
#include "common/utf.h"
#include "settings/app_settings.h"

namespace quenmarl {
namespace {

// Splits at tabs the way strtok does: runs of tabs are one separator, leading and trailing tabs
// make no empty tokens. Stops after `max` tokens.
std::size_t SplitAtTabs(std::wstring_view line, std::wstring_view* tokens, std::size_t max) {
    std::size_t count = 0;
    std::size_t pos = 0;
    while (count < max) {
        pos = line.find_first_not_of(L'\t', pos);
        if (pos == std::wstring_view::npos) break;
        std::size_t end = line.find(L'\t', pos);
        if (end == std::wstring_view::npos) end = line.size();
        tokens[count++] = line.substr(pos, end - pos);
        pos = end;
    }
    return count;
}

// Reads the time field as the pattern "%hu-%hu-%hu %hu:%hu:%hu" does: each number may follow white
// space and carry a sign, the space in the pattern matches any run of white space (or none), the
// other characters must match exactly, and reading stops at the first mismatch, leaving the later
// fields 0. Numbers are kept modulo 2^16, as a store into a 16-bit field leaves them.
LocalDateTime ParseTime(std::wstring_view text) {
    LocalDateTime t;
    std::uint16_t* const fields[] = {&t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second};
    constexpr wchar_t kSeparators[] = {L'-', L'-', L' ', L':', L':'};
    std::size_t i = 0;
    for (std::size_t f = 0; f < 6; ++f) {
        if (f > 0) {
            const wchar_t sep = kSeparators[f - 1];
            if (sep == L' ') {
                while (i < text.size() && IsCSpace(text[i])) ++i;
            } else {
                if (i >= text.size() || text[i] != sep) break;
                ++i;
            }
        }
        while (i < text.size() && IsCSpace(text[i])) ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
        if (i >= text.size() || !IsCDigit(text[i])) break;
        std::uint16_t value = 0;
        while (i < text.size() && IsCDigit(text[i])) value = static_cast<std::uint16_t>(value * 10 + (text[i++] - L'0'));
        *fields[f] = negative ? static_cast<std::uint16_t>(0u - value) : value;
    }
    return t;
}

// A decimal integer as the C library's string-to-int conversion reads it: leading white space, an
// optional sign, digits up to the first other character (none: 0), clamped to the 32-bit int range.
std::uint32_t ParsePid(std::wstring_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long magnitude = 0;
    for (; i < text.size() && IsCDigit(text[i]); ++i) magnitude = std::min(limit, magnitude * 10 + (text[i] - L'0'));
    const long long value = negative ? -magnitude : magnitude;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
}

}  // namespace

std::wstring FormatAlertTime(const LocalDateTime& t) {
    return Format(L"%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

std::wstring FormatAlertLogLine(const AlertRecord& r) {
    return Format(L"%s\t%u\t%s\t%s\n", FormatAlertTime(r.time), r.pid, r.processName, r.violation);
}

std::optional<AlertRecord> ParseAlertLogLine(std::wstring_view line) {
    while (!line.empty() && (line.back() == L'\r' || line.back() == L'\n')) line.remove_suffix(1);
    if (line.empty()) return std::nullopt;
    std::wstring_view tokens[4];
    const std::size_t count = SplitAtTabs(line, tokens, 4);
    if (count < 3) return std::nullopt;
    AlertRecord record;
    record.time = ParseTime(tokens[0]);
    record.pid = ParsePid(tokens[1]);
    record.processName.assign(tokens[2]);
    if (count == 4) record.violation.assign(tokens[3]);
    return record;
}

std::vector<AlertRecord> ParseAlertLog(std::wstring_view text, std::size_t keep) {
    // Only the last `keep` records survive, so the pieces are parsed from the end until that many
    // records are found.
    const std::vector<std::wstring_view> pieces = SplitLinePieces(text, kLinePieceChars);
    std::vector<AlertRecord> records;
    records.reserve(std::min(keep, pieces.size()));
    for (auto it = pieces.rbegin(); it != pieces.rend() && records.size() < keep; ++it) {
        if (std::optional<AlertRecord> record = ParseAlertLogLine(*it)) records.push_back(std::move(*record));
    }
    std::reverse(records.begin(), records.end());
    return records;
}

bool AppendAlertLogLine(std::wstring_view logFilePath, const AlertRecord& record) {
    if (logFilePath.empty()) return false;
    return AppendTextFile(WidePath(logFilePath), FormatAlertLogLine(record));
}

void LoadAlertLog(std::wstring_view logFilePath, AlertHistory& history) {
    if (logFilePath.empty()) return;
    const std::optional<std::wstring> text = ReadTextFile(WidePath(logFilePath));
    if (!text) return;
    history.Replace(ParseAlertLog(*text));
}

void ClearAlertLog(std::wstring_view logFilePath, AlertHistory& history) {
    history.Clear();
    if (!logFilePath.empty()) DeleteFileAt(WidePath(logFilePath));
}

bool AppendAlertLogLine(const AlertRecord& record) {
    return AppendAlertLogLine(GlobalSettings().LogFilePath(), record);
}

void LoadAlertLog() { LoadAlertLog(GlobalSettings().LogFilePath(), GlobalAlertHistory()); }

void ClearAlertLog() { ClearAlertLog(GlobalSettings().LogFilePath(), GlobalAlertHistory()); }

}  // namespace quenmarl
