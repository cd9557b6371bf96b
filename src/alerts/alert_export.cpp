/*
 * Turns alert records into two text forms: tab-joined rows built cell by cell through
 * AlertCellText, and CSV lines formatted straight from the record's fields. Both take the time
 * from FormatAlertTime. An export formats a snapshot of the whole history in memory, then hands
 * the finished text to the file writer in one call.
 */
#include "alerts/alert_export.h"

#include "alerts/alert_log.h"
#include "common/format.h"
#include "common/text_file.h"

namespace quenmarl {

std::wstring AlertCellText(const AlertRecord& record, int column) {
    switch (column) {
    case kAlertColumnTime: return FormatAlertTime(record.time);
    case kAlertColumnPid: return Format(L"%u", record.pid);
    case kAlertColumnProcess: return record.processName;
    case kAlertColumnViolation: return record.violation;
    // kAlertColumnCount lands here too, as it is no column.
    default: return {};
    }
}

std::wstring AlertRowsText(const std::vector<const AlertRecord*>& rows) {
    std::wstring text;
    for (const AlertRecord* record : rows) {
        for (int column = 0; column < kAlertColumnCount; ++column) {
            // The tab goes before each cell but the first, so four cells get three tabs.
            if (column > 0) text += L'\t';
            text += AlertCellText(*record, column);
        }
        text += L"\r\n";
    }
    return text;
}

std::wstring AlertCsvText(std::wstring_view header, const std::vector<AlertRecord>& records) {
    std::wstring text = Format(L"%s\n", header);
    for (const AlertRecord& r : records) {
        text += Format(L"\"%s\",%u,\"%s\",\"%s\"\n", FormatAlertTime(r.time), r.pid, r.processName, r.violation);
    }
    return text;
}

bool ExportAlertCsv(const std::wstring& path, std::wstring_view header, const AlertHistory& history) {
    // The history's lock is held while it is copied, not while the disk is written: alerts arriving
    // meanwhile wait only for the copy.
    return WriteTextFileAtomic(path, AlertCsvText(header, history.Snapshot()));
}

}  // namespace quenmarl
