// The details of one alert as the alert log window's details pane shows them and Ctrl+C copies
// them: the violation, the rule that fired, the process's handles by type and the dump, each on a
// line of its own.
#pragma once

#include <string>

#include "engine/alert_sink.h"
#include "engine/rule.h"

namespace quenmarl {

// Lines ended by CR LF:
//   Violation: Handles: 5200 > 5000
//   Rule 3: chrome.exe            (the pattern from `rules`, the current list; or that the rule is gone)
//   Handle types: Event 3100, File 1200, ...   (when read; or that they could not be, for a handle alert)
//   Dump: C:\...\chrome.exe_1234_20261219-061500.dmp   (or being written, failed, skipped and why)
// `dumpOnDisk` says whether a written dump's file is still there (the folder's bounds remove old ones).
std::wstring AlertDetailsText(const AlertRecord& record, const RuleList* rules, bool dumpOnDisk);

// True when the record's dump was written, so that its folder can be shown with it selected.
bool HasWrittenDump(const AlertRecord& record);

}  // namespace quenmarl
