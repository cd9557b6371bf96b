// What alert notification asks of the dumps: a request for one process, answered at once when it is
// skipped, and the outcome that follows when it is not. dump_service.h has the worker behind it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "engine/alert_sink.h"

namespace quenmarl {

struct DumpRequest {
    std::uint32_t pid = 0;
    std::wstring processName;
    LocalDateTime time;  // the alert's local time: it names the file and counts for its day
    // The evidence the alert enters the history with (its dump Pending); it comes back with the
    // outcome and identifies the record.
    std::shared_ptr<const AlertEvidence> evidence;
};

struct DumpOutcome {
    std::shared_ptr<const AlertEvidence> evidence;  // as requested
    AlertEvidence::Dump dump = AlertEvidence::Dump::Failed;  // Written, Failed or Skipped
    std::wstring path;  // Written: the file
    std::wstring text;  // Failed: "dump failed: <reason>"; Skipped: "dump skipped: <why>"
};

// The evidence of a finished dump: the requested evidence with the outcome's dump fields.
AlertEvidence EvidenceWithOutcome(const DumpOutcome& outcome);

// "dump failed: <reason>" and "dump skipped: <why>", as a record's evidence holds them.
std::wstring DumpFailedText(std::wstring_view reason);
std::wstring DumpSkippedText(std::wstring_view why);

class IDumpRequests {
public:
    virtual ~IDumpRequests() = default;
    // Nothing when the dump will be written (its outcome follows); otherwise why it is skipped, as
    // DumpSkippedText gives it.
    virtual std::optional<std::wstring> Request(DumpRequest request) = 0;
};

}  // namespace quenmarl
