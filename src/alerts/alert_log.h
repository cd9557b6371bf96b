// The alert log file: one tab-separated line per alert, appended as alerts arrive and read back into
// the alert history at start-up.
//
//   YYYY-MM-DD hh:mm:ss <tab> pid <tab> process name <tab> violation CR LF
//
// UTF-8 with a byte-order mark at the start; nothing is escaped. An empty log path turns the file
// off: nothing is read, written or deleted. The file is opened and closed for every operation.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "alerts/alert_history.h"
#include "engine/alert_sink.h"

namespace quenmarl {

// A record's time as "YYYY-MM-DD hh:mm:ss".
std::wstring FormatAlertTime(const LocalDateTime& time);

// The line of one record, ending in "\n" (written to the file as CR LF).
std::wstring FormatAlertLogLine(const AlertRecord& record);

// One line as the reader delivers it (its line end may still be there). Nothing when it is blank or
// lacks a time, PID or process field. Loaded records carry rule id 0, and their day-of-week and
// millisecond fields are 0; a time that is no date gives 0000-00-00 00:00:00.
std::optional<AlertRecord> ParseAlertLogLine(std::wstring_view line);

// The last `keep` records of a whole log text, in file order. Lines are read in pieces of at most
// 2047 characters, each piece handled as a line.
std::vector<AlertRecord> ParseAlertLog(std::wstring_view text, std::size_t keep = AlertHistory::kCapacity);

// Appends the record's line to the file, creating it when missing. False when the path is empty or
// the file could not be written.
bool AppendAlertLogLine(std::wstring_view logFilePath, const AlertRecord& record);
// Replaces the history with the last records of the file. A missing or unreadable file (or an empty
// path) leaves the history as it is.
void LoadAlertLog(std::wstring_view logFilePath, AlertHistory& history);
// Empties the history and deletes the file (a failure to delete is ignored).
void ClearAlertLog(std::wstring_view logFilePath, AlertHistory& history);

// The same operations on the program's history and its `LogFilePath` setting.
bool AppendAlertLogLine(const AlertRecord& record);
void LoadAlertLog();
void ClearAlertLog();

}  // namespace quenmarl
