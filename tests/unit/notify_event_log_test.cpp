// The event log action: which event an alert writes, with which strings, and that only alerts with
// the event log action write one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alerts/alert_notify.h"
#include "alerts/event_log.h"
#include "fake_clock.h"
#include "fake_notifier.h"

namespace quenmarl {
namespace {

// Tests two steps apart: AlertEventFor, which turns an alert into an event id and four strings,
// and AlertNotifier, which looks up the alert's actions and hands the event to a writer. The fake
// writer stores each event before it answers, so a refused event can still be inspected. The alert
// helper fixes the PID, name and violation text, leaving a case to vary only the rule id and the
// violation bits.
class FakeEventLog final : public IAlertEventLog {
public:
    bool Report(const AlertEvent& event) override {
        events.push_back(event);
        return accept;
    }
    std::vector<AlertEvent> events;
    bool accept = true;
};

AlertRecord Alert(std::uint32_t ruleId, std::uint32_t bits) {
    AlertRecord alert;
    alert.pid = 4242;
    alert.processName = L"chrome.exe";
    alert.ruleId = ruleId;
    alert.violationBits = bits;
    alert.violation = L"Handles: 5200 > 5000";
    return alert;
}

TEST(AlertEventTest, FixedLimitsGiveThresholdEventsAndGrowthOrQuotaAloneGiveTheOther) {
    const struct {
        const char* name;
        std::uint32_t bits;
        std::uint16_t id;
    } cases[] = {
        {"a fixed limit", kViolationHandles, kEventThresholdAlert},
        {"the last fixed limit", kViolationUserObjects, kEventThresholdAlert},
        {"a growth rate", kViolationPrivateBytesGrowth, kEventGrowthAlert},
        {"a quota share", kViolationGdiQuota, kEventGrowthAlert},
        {"growth and quota", kViolationUserGrowth | kViolationUserQuota, kEventGrowthAlert},
        {"a fixed limit with growth", kViolationThreads | kViolationHandlesGrowth, kEventThresholdAlert},
        {"no bits (a record read back)", 0, kEventThresholdAlert},
    };
    // One fixed-limit bit outweighs growth bits: threads with handle growth gives the threshold
    // event. Zero bits count as a threshold too, so the growth event needs at least one growth or
    // quota bit and no fixed one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AlertEventFor(Alert(7, c.bits)).id, c.id);
    }
    // The table compares against the named constants and would still pass if they were renumbered;
    // these literals pin the numbers themselves.
    EXPECT_EQ(kEventThresholdAlert, 1000);
    EXPECT_EQ(kEventGrowthAlert, 1001);
}

TEST(AlertEventTest, StringsAreNamePidViolationAndRuleIdInDecimal) {
    // Both numbers exceed 2147483647, so formatting either as a signed 32-bit value would give a
    // negative string.
    AlertRecord alert = Alert(4000000000u, kViolationHandlesGrowth);
    alert.pid = 4294967295u;
    alert.processName = L"r\u00e9seau %s.exe";  // outside text stays as it is
    alert.violation = L"Handles growth: +900/h > 500/h";
    const AlertEvent event = AlertEventFor(alert);
    EXPECT_EQ(event.strings[0], L"r\u00e9seau %s.exe");
    EXPECT_EQ(event.strings[1], L"4294967295");
    EXPECT_EQ(event.strings[2], L"Handles growth: +900/h > 500/h");
    EXPECT_EQ(event.strings[3], L"4000000000");
}

TEST(AlertEventTest, OnlyAlertsWithTheEventLogActionWriteAnEvent) {
    AlertHistory history;
    SharedRuleList rules;
    AppSettings settings;
    test::FakeClock clock;
    test::FakeNotifier notifier;
    FakeEventLog eventLog;
    AlertNotifier notify(history, rules, settings, clock, notifier, nullptr, &eventLog);

    ThresholdRule withEvent;
    withEvent.id = 1;
    withEvent.alertActions = kAlertEventLog;
    ThresholdRule without;
    without.id = 2;
    without.alertActions = kAlertBalloon | kAlertLogLine | kAlertSound | kAlertDump;
    rules.Set(RuleList{withEvent, without});
    settings.alertActions = kAlertEventLog | kAlertBalloon;  // for alerts whose rule is gone

    notify.HandleAlert(Alert(1, kViolationHandles));
    notify.HandleAlert(Alert(2, kViolationHandles));
    eventLog.accept = false;  // a refused event changes nothing else
    // Rule 9 is not in the list, so the global actions apply: an event and a balloon line.
    notify.HandleAlert(Alert(9, kViolationGdiGrowth));

    ASSERT_EQ(eventLog.events.size(), 2u);
    EXPECT_EQ(eventLog.events[0], AlertEventFor(Alert(1, kViolationHandles)));
    EXPECT_EQ(eventLog.events[1].id, kEventGrowthAlert);
    EXPECT_EQ(eventLog.events[1].strings[3], L"9");
    EXPECT_EQ(history.Size(), 3u);
    // PollEnded and ShowDueBalloon are not called here, so both lines are still waiting.
    EXPECT_EQ(notify.Pending().Count(), 2u);  // rule 2's balloon and the global one

    // Without a writer the action does nothing.
    AlertNotifier silent(history, rules, settings, clock, notifier);
    // Rule 1 does ask for an event; the alert still enters the shared history, taking it from 3 to
    // 4.
    silent.HandleAlert(Alert(1, kViolationHandles));
    EXPECT_EQ(history.Size(), 4u);
}

}  // namespace
}  // namespace quenmarl
