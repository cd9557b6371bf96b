// The texts of the alert log window: a record's cells as the list shows them, the rows the user
// copies, and the CSV file the window exports.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "alerts/alert_history.h"
#include "engine/alert_sink.h"

namespace quenmarl {

// The list's columns, left to right.
enum AlertColumn : int { kAlertColumnTime, kAlertColumnPid, kAlertColumnProcess, kAlertColumnViolation, kAlertColumnCount };

// The text of one cell: the time as "YYYY-MM-DD hh:mm:ss", the PID in decimal, the process name,
// the violation. Empty for a column that does not exist.
std::wstring AlertCellText(const AlertRecord& record, int column);

// The rows as the list shows them, for the clipboard: each row's cells joined by tabs, each row
// ended by CR LF.
std::wstring AlertRowsText(const std::vector<const AlertRecord*>& rows);

// The CSV file's text: the header line, then one line per record in the given order, as
//   "YYYY-MM-DD hh:mm:ss",pid,"process","violation"
// Nothing inside the quotes is escaped. Lines end in LF (the text file writer makes them CR LF).
std::wstring AlertCsvText(std::wstring_view header, const std::vector<AlertRecord>& records);

// Writes the history as it is now (not a window's older copy) as a CSV file with a byte-order mark
// and CR LF line ends. The text goes to a temporary file that then replaces the target, so a failed
// write leaves the old file as it was. False when the file could not be written.
bool ExportAlertCsv(const std::wstring& path, std::wstring_view header, const AlertHistory& history);

}  // namespace quenmarl
