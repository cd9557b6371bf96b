// The dump action in alert notification: what is asked of the dumps, the evidence an alert enters the
// history with, and the outcome that replaces it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "alerts/alert_notify.h"
#include "fake_clock.h"
#include "fake_notifier.h"
#include "rule_builder.h"

namespace quenmarl {
namespace {

using Dump = AlertEvidence::Dump;

class FakeDumpRequests final : public IDumpRequests {
public:
    std::optional<std::wstring> Request(DumpRequest request) override {
        requests.push_back(std::move(request));
        return answer;
    }
    std::optional<std::wstring> answer;  // nothing: taken
    std::vector<DumpRequest> requests;
};

ThresholdRule Rule(std::uint32_t id, std::uint32_t actions) {
    ThresholdRule rule = test::MakeRule(id, L"*");
    rule.alertActions = actions;
    return rule;
}

AlertRecord Alert(std::uint32_t pid, std::uint32_t ruleId) {
    AlertRecord alert;
    alert.time = LocalDateTime{2026, 1, 1, 5, 14, 3, 9, 0};
    alert.pid = pid;
    alert.ruleId = ruleId;
    alert.processName = L"app.exe";
    alert.violation = L"Handles: 5200 > 5000";
    return alert;
}

class NotifyDumpTest : public ::testing::Test {
protected:
    NotifyDumpTest() { rules_.Set(RuleList{Rule(1, kAlertDump), Rule(2, kAlertLogLine), Rule(3, kAlertBalloon | kAlertDump)}); }

    AlertHistory history_;
    SharedRuleList rules_;
    AppSettings settings_;
    test::FakeClock clock_{0};
    test::FakeNotifier notifier_;
    FakeDumpRequests dumps_;
    AlertNotifier notify_{history_, rules_, settings_, clock_, notifier_, &dumps_};
};

TEST_F(NotifyDumpTest, TheDumpActionAsksForADumpAndTheAlertEntersTheHistoryPending) {
    // The handle types read at the alert's poll come along; the poll's own evidence is left as it was.
    AlertRecord alert = Alert(4242, 3);
    auto census = std::make_shared<AlertEvidence>();
    census->handleTypes = {{L"Event", 3100}, {L"File", 1200}};
    alert.evidence = census;
    notify_.HandleAlert(alert);

    ASSERT_EQ(dumps_.requests.size(), 1u);
    const DumpRequest& request = dumps_.requests[0];
    EXPECT_EQ(request.pid, 4242u);
    EXPECT_EQ(request.processName, L"app.exe");
    EXPECT_EQ(request.time, alert.time);
    const std::vector<AlertRecord> records = history_.Snapshot();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].evidence, request.evidence);  // the request names the record's evidence
    ASSERT_TRUE(records[0].evidence);
    EXPECT_EQ(records[0].evidence->dump, Dump::Pending);
    EXPECT_EQ(records[0].evidence->handleTypes, census->handleTypes);
    EXPECT_EQ(census->dump, Dump::None);
    clock_.SetTick(3'600'000);  // an hour after system start: no throttle
    notify_.PollEnded();
    notify_.ShowDueBalloon();
    EXPECT_EQ(notifier_.balloons.size(), 1u);  // the other actions run as before

    // Without the dump action nothing is asked and the evidence stays what it was (none here).
    notify_.HandleAlert(Alert(5, 2));
    EXPECT_EQ(dumps_.requests.size(), 1u);
    EXPECT_EQ(history_.Snapshot().back().evidence, nullptr);
}

TEST_F(NotifyDumpTest, ASkippedDumpSaysWhyAtOnce) {
    dumps_.answer = L"dump skipped: the limit of 10 dumps a day is reached";
    notify_.HandleAlert(Alert(7, 1));
    const AlertRecord record = history_.Snapshot().back();
    ASSERT_TRUE(record.evidence);
    EXPECT_EQ(record.evidence->dump, Dump::Skipped);
    EXPECT_EQ(record.evidence->dumpText, L"dump skipped: the limit of 10 dumps a day is reached");

    // A notifier without dumps skips them too, saying so.
    AlertNotifier without(history_, rules_, settings_, clock_, notifier_);
    without.HandleAlert(Alert(8, 1));
    EXPECT_EQ(history_.Snapshot().back().evidence->dumpText, L"dump skipped: dumps are not available");
}

TEST_F(NotifyDumpTest, TheOutcomeReplacesTheEvidenceOfItsAlertAndMarksTheChange) {
    notify_.HandleAlert(Alert(10, 1));
    notify_.HandleAlert(Alert(11, 1));
    ASSERT_EQ(dumps_.requests.size(), 2u);
    const std::shared_ptr<const AlertEvidence> first = dumps_.requests[0].evidence;
    history_.TakeNewestIfChanged(20);

    notify_.DumpFinished({first, Dump::Written, L"C:\\Dumps\\app.exe_10_20260105-140309.dmp", L""});
    const std::vector<AlertRecord> records = history_.Snapshot();
    EXPECT_EQ(records[0].evidence->dump, Dump::Written);
    EXPECT_EQ(records[0].evidence->dumpPath, L"C:\\Dumps\\app.exe_10_20260105-140309.dmp");
    EXPECT_EQ(records[1].evidence->dump, Dump::Pending);  // the other alert's dump has not ended
    EXPECT_TRUE(history_.TakeNewestIfChanged(20).has_value());

    // An alert that has left the history takes nothing, and nothing changes.
    history_.Clear();
    history_.TakeNewestIfChanged(20);
    notify_.DumpFinished({dumps_.requests[1].evidence, Dump::Failed, L"", L"dump failed: access denied"});
    EXPECT_FALSE(history_.TakeNewestIfChanged(20).has_value());
    EXPECT_FALSE(history_.ReplaceEvidence(nullptr, std::make_shared<const AlertEvidence>()));
}

}  // namespace
}  // namespace quenmarl
