// The details of one alert as the alert log window shows and copies them, and the evidence the
// history holds for a record a window copied earlier.
#include <gtest/gtest.h>

#include "alerts/alert_details.h"
#include "alerts/alert_history.h"
#include "rule_builder.h"

namespace quenmarl {
namespace {

// Checks the text built for an alert's details and the lookup of evidence in the history. The
// tests start from the same handle alert, which has no evidence of its own, and attach what each
// case needs. The text tests compare the complete string, line ends included, so a change in
// wording or line order shows up here. The history test follows one record while the evidence
// stored for it is replaced and then cleared.
AlertRecord HandleAlert() {
    AlertRecord r;
    r.time.year = 2026;
    r.pid = 1234;
    r.ruleId = 3;
    r.processName = L"app.exe";
    r.violation = L"Handles: 5200 > 5000";
    r.violationBits = kViolationHandles;
    return r;
}

// The handle types are fixed because the expected `types` line in the first test spells them out;
// a change here has to be made there as well.
std::shared_ptr<const AlertEvidence> Evidence(AlertEvidence::Dump dump, std::wstring path = L"", std::wstring text = L"") {
    AlertEvidence e;
    e.handleTypes = {{L"Event", 3100}, {L"File", 1200}};
    e.dump = dump;
    e.dumpPath = std::move(path);
    e.dumpText = std::move(text);
    return std::make_shared<const AlertEvidence>(std::move(e));
}

TEST(AlertDetailsText, NamesViolationRuleHandleTypesAndTheDumpsState) {
    // Rule 3 stands second in the list, so the expected text is met only when the rule is found by
    // its id and not by its position.
    const RuleList rules = {test::MakeRule(1, L"other.exe"), test::MakeRule(3, L"app.exe, app2.exe")};
    const std::wstring head = L"Violation: Handles: 5200 > 5000\r\nRule 3: app.exe, app2.exe\r\n";
    const std::wstring types = L"Handle types: Event 3100, File 1200\r\n";
    const std::wstring path = L"C:\\Users\\u\\AppData\\Local\\Quenmarl\\Dumps\\app.exe_1234_20261219-061500.dmp";
    struct Case {
        const char* what;
        std::shared_ptr<const AlertEvidence> evidence;
        // Passed on as the caller's word on whether the dump file exists; no file is created by
        // this test. It is false in just one row, where the path stays in the text with a note
        // added.
        bool onDisk;
        std::wstring tail;
    };
    const Case cases[] = {
        {"handle types unread", nullptr, true, L"Handle types: could not be read\r\n"},
        {"handle types, no dump", Evidence(AlertEvidence::Dump::None), true, types},
        {"dump being written", Evidence(AlertEvidence::Dump::Pending), true, types + L"Dump: being written\r\n"},
        {"dump written", Evidence(AlertEvidence::Dump::Written, path), true, types + L"Dump: " + path + L"\r\n"},
        {"dump removed since", Evidence(AlertEvidence::Dump::Written, path), false,
         types + L"Dump: " + path + L" (no longer on disk)\r\n"},
        {"dump failed", Evidence(AlertEvidence::Dump::Failed, L"", L"dump failed: access denied"), true,
         types + L"Dump: dump failed: access denied\r\n"},
        {"dump skipped", Evidence(AlertEvidence::Dump::Skipped, L"", L"dump skipped: the limit of 10 dumps a day is reached"),
         true, types + L"Dump: dump skipped: the limit of 10 dumps a day is reached\r\n"},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since EXPECT_EQ lets the loop go on to the next one.
        SCOPED_TRACE(c.what);
        AlertRecord r = HandleAlert();
        r.evidence = c.evidence;
        EXPECT_EQ(AlertDetailsText(r, &rules, c.onDisk), head + c.tail);
        // True for both rows with a written dump, including the one no longer on disk: the
        // recorded state decides, not the file.
        EXPECT_EQ(HasWrittenDump(r), c.evidence && c.evidence->dump == AlertEvidence::Dump::Written);
    }
}

TEST(AlertDetailsText, TheRuleAsTheListHoldsItNowOrThatItIsGone) {
    AlertRecord r = HandleAlert();
    r.violationBits = kViolationThreads;  // no handle limit: no handle line
    r.violation = L"Threads: 300 > 200";
    const RuleList renamed = {test::MakeRule(3, L"renamed*.exe")};
    EXPECT_EQ(AlertDetailsText(r, &renamed, true), L"Violation: Threads: 300 > 200\r\nRule 3: renamed*.exe\r\n");
    // A null list reads the same as a list without the rule.
    EXPECT_EQ(AlertDetailsText(r, nullptr, true), L"Violation: Threads: 300 > 200\r\nRule 3: no longer in the rule list\r\n");
    // Id 0 gets its own wording even though a rule list is passed, so it is not mistaken for a
    // rule that was deleted.
    r.ruleId = 0;  // read back from the log file
    r.violationBits = 0;
    EXPECT_EQ(AlertDetailsText(r, &renamed, true),
              L"Violation: Threads: 300 > 200\r\nRule: not known (read back from the alert log file)\r\n");
}

TEST(AlertDetailsText, TypesBeyondTheKeptOnesAreCountedWithTheirHandles) {
    AlertRecord r = HandleAlert();
    AlertEvidence e;
    e.handleTypes = {{L"Event", 9}};
    e.otherHandleTypes = 3;
    // The 57 handles belong to the 3 types left out; the 9 of Event are not part of them, so the
    // line ends in "+3 types (57 handles)".
    e.otherHandles = 57;
    r.evidence = std::make_shared<const AlertEvidence>(e);
    const RuleList rules = {test::MakeRule(3, L"app.exe")};
    EXPECT_EQ(AlertDetailsText(r, &rules, true),
              L"Violation: Handles: 5200 > 5000\r\nRule 3: app.exe\r\nHandle types: Event 9, +3 types (57 handles)\r\n");
}

TEST(AlertHistoryEvidence, AnOlderCopyFindsTheEvidenceThatReplacedItsOwn) {
    AlertHistory history;
    AlertRecord copy = HandleAlert();
    copy.evidence = Evidence(AlertEvidence::Dump::Pending);
    history.Append(copy);
    AlertRecord other = copy;
    // The second record differs from the first in its pid alone and shares its evidence, so only
    // the pid can tell the two apart.
    other.pid = 99;
    history.Append(other);
    // Compares the pointers: the history hands back the very evidence object that was appended,
    // not an equal one.
    EXPECT_EQ(history.EvidenceOf(copy), copy.evidence);

    // The history's record gets its written dump (a new evidence object); the copy finds it.
    std::vector<AlertRecord> records = history.Snapshot();
    // Index 0 is the record appended first, the one `copy` was taken from. The other record keeps
    // its pending evidence, so a lookup that matched the wrong record would fail the Written check
    // below.
    records[0].evidence = Evidence(AlertEvidence::Dump::Written, L"C:\\d.dmp");
    history.Replace(records);
    // ASSERT ends the test on null, before the next line dereferences the result.
    ASSERT_NE(history.EvidenceOf(copy), nullptr);
    EXPECT_EQ(history.EvidenceOf(copy)->dump, AlertEvidence::Dump::Written);
    history.Clear();
    // The copy still holds its own pending evidence, yet the result is null: the answer comes from
    // the history's records and does not fall back on the copy.
    EXPECT_EQ(history.EvidenceOf(copy), nullptr);
}

}  // namespace
}  // namespace quenmarl
