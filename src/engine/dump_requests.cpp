/*
 * Combines an alert's earlier evidence with its dump's outcome, and words failures and skips.
 */
#include "engine/dump_requests.h"

#include "common/format.h"

namespace quenmarl {

AlertEvidence EvidenceWithOutcome(const DumpOutcome& outcome) {
    // Starts from a copy, so the handle counts survive; without earlier evidence they stay empty.
    AlertEvidence evidence = outcome.evidence ? *outcome.evidence : AlertEvidence{};
    evidence.dump = outcome.dump;
    evidence.dumpPath = outcome.path;
    evidence.dumpText = outcome.text;
    return evidence;
}

std::wstring DumpFailedText(std::wstring_view reason) { return Format(L"dump failed: %s", reason); }
std::wstring DumpSkippedText(std::wstring_view why) { return Format(L"dump skipped: %s", why); }

}  // namespace quenmarl
