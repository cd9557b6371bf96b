// Alert notification: the history entry, the actions by rule, the balloon of one poll, the
// throttle with its timer, and the bounded texts of a many-line balloon.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>

#include "test_paths.h"
#include "alerts/alert_notify.h"
#include "common/format.h"
#include "common/text_file.h"
#include "common/utf.h"
#include "fake_clock.h"
#include "fake_notifier.h"

namespace quenmarl {
namespace {

using test::FakeClock;
using test::FakeNotifier;

AlertRecord Alert(std::uint32_t pid, std::wstring name, std::uint32_t ruleId, std::wstring violation) {
    AlertRecord alert;
    alert.time = LocalDateTime{2026, 1, 1, 5, 14, 3, 9, 0};
    alert.pid = pid;
    alert.processName = std::move(name);
    alert.ruleId = ruleId;
    alert.violation = std::move(violation);
    return alert;
}

ThresholdRule Rule(std::uint32_t id, std::uint32_t actions) {
    ThresholdRule rule;
    rule.id = id;
    rule.processPattern = L"*";
    rule.alertActions = actions;
    return rule;
}

class AlertNotifyTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("quenmarl-notify-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        logPath_ = PathText(dir_ / "alerts.log");
        settings_.SetLogFilePath(logPath_);
        rules_.Set(RuleList{Rule(1, kAlertBalloon | kAlertLogLine)});
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Seconds since the system started, as the 32-bit tick sees them.
    void At(std::uint64_t seconds) { clock_.SetTick(seconds * 1000); }
    std::optional<std::wstring> Log() const { return ReadTextFile(WidePath(logPath_)); }
    // One poll: its alerts, then its active-alert message, then the tray window's look at the
    // balloon. What that look returns: when to look again, or nothing.
    std::optional<std::uint32_t> Poll(std::initializer_list<AlertRecord> alerts) {
        for (const AlertRecord& alert : alerts) notify_.HandleAlert(alert);
        notify_.PollEnded();
        return notify_.ShowDueBalloon();
    }

    std::filesystem::path dir_;
    std::wstring logPath_;
    AlertHistory history_;
    SharedRuleList rules_;
    AppSettings settings_;
    FakeClock clock_{0};
    FakeNotifier notifier_;
    AlertNotifier notify_{history_, rules_, settings_, clock_, notifier_};
};

TEST_F(AlertNotifyTest, OnePollsAlertsShareABalloonAndThrottledLinesShowWhenThePeriodEnds) {
    const std::uint64_t start = 3600;  // an hour after system start
    At(start);
    Poll({Alert(4242, L"chrome.exe", 1, L"Handles: 5200 > 5000")});
    ASSERT_EQ(notifier_.balloons.size(), 1u);
    EXPECT_EQ(notifier_.balloons[0].title, L"Quenmarl Alert: chrome.exe (PID 4242)");
    EXPECT_EQ(notifier_.balloons[0].text, L"Handles: 5200 > 5000");  // the bare violation, not the line

    At(start + 10);
    EXPECT_EQ(Poll({Alert(10, L"a.exe", 1, L"Threads: 11 > 10")}), 20'000u);  // the rest of the period
    At(start + 20);
    EXPECT_EQ(Poll({Alert(20, L"b.exe", 1, L"Threads: 21 > 20"), Alert(21, L"c.exe", 1, L"Threads: 22 > 20")}),
              10'000u);
    At(start + 29);
    EXPECT_EQ(notify_.ShowDueBalloon(), 1'000u);
    EXPECT_EQ(notifier_.balloons.size(), 1u);
    EXPECT_EQ(notify_.Pending().Count(), 3u);

    At(start + 30);  // the timer: no further alert is needed
    EXPECT_EQ(notify_.ShowDueBalloon(), std::nullopt);
    ASSERT_EQ(notifier_.balloons.size(), 2u);
    EXPECT_EQ(notifier_.balloons[1].title, L"Quenmarl: 3 Alerts");
    EXPECT_EQ(notifier_.balloons[1].text,
              L"a.exe (PID 10): Threads: 11 > 10\nb.exe (PID 20): Threads: 21 > 20\nc.exe (PID 21): Threads: 22 > 20");
    EXPECT_TRUE(notify_.Pending().Empty());
    EXPECT_EQ(notify_.LastBalloonTick(), (start + 30) * 1000);
    EXPECT_EQ(notify_.ShowDueBalloon(), std::nullopt);  // nothing pending: no timer
    EXPECT_EQ(history_.Size(), 4u);  // every alert is in the history at once, throttled or not
}

TEST_F(AlertNotifyTest, DueBalloonWaitsForTheRestOfItsPoll) {
    // Ended by the active-alert message that follows the poll's alerts.
    At(1000);
    for (std::uint32_t pid : {1u, 2u, 3u}) {
        notify_.HandleAlert(Alert(pid, L"p.exe", 1, L"v"));
        EXPECT_EQ(notify_.ShowDueBalloon(), AlertNotifier::kPollSettleMs);
    }
    EXPECT_TRUE(notifier_.balloons.empty());
    notify_.PollEnded();
    EXPECT_EQ(notify_.ShowDueBalloon(), std::nullopt);
    ASSERT_EQ(notifier_.balloons.size(), 1u);
    EXPECT_EQ(notifier_.balloons[0].title, L"Quenmarl: 3 Alerts");

    // A poll that posts no active-alert message ends when its alerts stop coming.
    At(2000);
    notify_.HandleAlert(Alert(4, L"p.exe", 1, L"v"));
    clock_.Advance(300);
    notify_.HandleAlert(Alert(5, L"p.exe", 1, L"v"));
    EXPECT_EQ(notify_.ShowDueBalloon(), 500u);  // counted from the last alert
    clock_.Advance(499);
    EXPECT_EQ(notify_.ShowDueBalloon(), 1u);
    clock_.Advance(1);
    EXPECT_EQ(notify_.ShowDueBalloon(), std::nullopt);
    ASSERT_EQ(notifier_.balloons.size(), 2u);
    EXPECT_EQ(notifier_.balloons[1].title, L"Quenmarl: 2 Alerts");
}

TEST_F(AlertNotifyTest, FirstBalloonWaitsWhenTheSystemStartedWithinThePeriod) {
    At(5);
    EXPECT_EQ(Poll({Alert(1, L"a.exe", 1, L"v")}), 25'000u);
    EXPECT_TRUE(notifier_.balloons.empty());
    settings_.notificationThrottleSec = 1;  // a changed throttle applies when the balloon is next looked at
    At(6);
    Poll({Alert(2, L"b.exe", 1, L"w")});
    ASSERT_EQ(notifier_.balloons.size(), 1u);
    EXPECT_EQ(notifier_.balloons[0].title, L"Quenmarl: 2 Alerts");
}

// An alert whose balloon line ("p.exe (PID 1): " and the violation) is `chars` characters long.
AlertRecord AlertWithLineOf(std::size_t chars) { return Alert(1, L"p.exe", 1, std::wstring(chars - 15, L'v')); }

TEST(PendingBalloonTest, ManyLinesShowWholeLinesAndEndWithTheCountOfTheRest) {
    struct Case {
        const char* name;
        std::size_t alerts, lineChars;
        std::size_t keptLines;   // what the pending balloon holds
        std::size_t shownLines;  // whole lines in the text
    };
    const Case cases[] = {
        {"all fit", 3, 60, 3, 3},
        {"exactly the field", 2, 127, 2, 2},             // 127 + 1 + 127 = 255
        {"fifty", 50, 54, 4, 4},                         // 4 × 54 + 3 = 219, and "\n+46 more"
        {"storm", 100'000, 54, 4, 4},
        {"a line makes room for the count", 5, 62, 4, 3},  // 4 lines are 251: no room for "\n+1 more"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PendingBalloon pending;
        for (std::size_t i = 0; i < c.alerts; ++i) pending.Add(AlertWithLineOf(c.lineChars));
        EXPECT_EQ(pending.Count(), c.alerts);
        EXPECT_EQ(pending.Lines().size(), c.keptLines);  // memory stays that of one balloon

        const BalloonTexts balloon = pending.Texts();
        EXPECT_EQ(balloon.title, Format(L"Quenmarl: %zu Alerts", c.alerts));  // the true count
        std::wstring expected;
        for (std::size_t i = 0; i < c.shownLines; ++i) expected += (i ? L"\n" : L"") + BalloonLine(AlertWithLineOf(c.lineChars));
        if (c.shownLines < c.alerts) expected += Format(L"\n+%zu more", c.alerts - c.shownLines);
        EXPECT_EQ(balloon.text, expected);
        EXPECT_LE(balloon.text.size(), 255u);
    }
}

TEST(PendingBalloonTest, OverlongTextsAreCutToTheirFields) {
    PendingBalloon one;
    one.Add(Alert(7, std::wstring(100, L'n'), 1, std::wstring(300, L'v')));
    EXPECT_EQ(one.Texts().title.size(), 63u);
    EXPECT_EQ(one.Texts().text, std::wstring(255, L'v'));

    // A first line that alone fills the field still shows, cut and marked, before the count.
    PendingBalloon two;
    two.Add(AlertWithLineOf(300));
    two.Add(AlertWithLineOf(20));
    const std::wstring text = two.Texts().text;
    EXPECT_EQ(text.size(), 255u);
    EXPECT_EQ(text.substr(0, 15), L"p.exe (PID 1): ");
    EXPECT_EQ(text.substr(text.size() - 9), L"\u2026\n+1 more");

    two.Clear();
    EXPECT_TRUE(two.Empty());
    EXPECT_TRUE(two.Lines().empty());
    EXPECT_EQ(two.Texts().text, L"");
}

TEST_F(AlertNotifyTest, TickWrapBetweenAlertsStillGivesTheTrueDifference) {
    clock_.SetTick((1ull << 32) - 5000);  // 5 s before the 32-bit tick wraps
    Poll({Alert(1, L"a.exe", 1, L"v")});
    ASSERT_EQ(notifier_.balloons.size(), 1u);
    clock_.Advance(40'000);  // wrapped: the 32-bit tick reads 35000
    Poll({Alert(2, L"b.exe", 1, L"v")});
    EXPECT_EQ(notifier_.balloons.size(), 2u);
    clock_.Advance(10'000);
    EXPECT_EQ(Poll({Alert(3, L"c.exe", 1, L"v")}), 20'000u);
    EXPECT_EQ(notifier_.balloons.size(), 2u);
}

TEST_F(AlertNotifyTest, ActionsComeFromTheRuleOrTheGlobalSettingWhenItIsGone) {
    struct Case {
        const char* name;
        std::uint32_t ruleActions;  // of rule 7, which the alert names
        bool ruleExists;
        std::uint32_t globalActions;
        const wchar_t* soundPath;
        bool balloon, logLine, sound;
    };
    const Case cases[] = {
        {"nothing", 0, true, kAlertBalloon | kAlertLogLine | kAlertSound, L"ding.wav", false, false, false},
        {"sound only", kAlertSound, true, 0, L"ding.wav", false, false, true},
        {"sound without a file", kAlertSound, true, 0, L"", false, false, false},
        {"all", kAlertBalloon | kAlertLogLine | kAlertSound, true, 0, L"ding.wav", true, true, true},
        {"deleted rule", kAlertBalloon, false, kAlertLogLine, L"ding.wav", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(test::FsPath(logPath_));
        notifier_ = FakeNotifier{};
        RuleList rules{Rule(1, kAlertBalloon)};
        if (c.ruleExists) {
            rules.push_back(Rule(7, c.ruleActions));
            rules.push_back(Rule(7, kAlertBalloon | kAlertLogLine | kAlertSound));  // the first with the id decides
        }
        rules_.Set(rules);
        settings_.alertActions = c.globalActions;
        settings_.SetSoundFilePath(c.soundPath);
        const std::size_t before = history_.Size();
        At(100000 + 100 * before);  // each case well past the throttle

        Poll({Alert(9, L"x.exe", 7, L"CPU: 99.0% > 50.0%")});

        EXPECT_EQ(history_.Size(), before + 1);
        EXPECT_EQ(notifier_.balloons.size(), c.balloon ? 1u : 0u);
        EXPECT_EQ(Log().has_value(), c.logLine);
        EXPECT_EQ(notifier_.sounds, c.sound ? std::vector<std::wstring>{L"ding.wav"} : std::vector<std::wstring>{});
    }
    // The line written: local time, PID, process and violation, tab-separated.
    std::filesystem::remove(test::FsPath(logPath_));
    settings_.alertActions = kAlertLogLine;
    rules_.Set({});
    notify_.HandleAlert(Alert(9, L"x.exe", 7, L"CPU: 99.0% > 50.0%"));
    EXPECT_EQ(Log(), L"2026-01-05 14:03:09\t9\tx.exe\tCPU: 99.0% > 50.0%\n");
}

TEST_F(AlertNotifyTest, FailedBalloonStillDropsThePendingLines) {
    notifier_.acceptChanges = false;
    At(500);
    Poll({Alert(1, L"a.exe", 1, L"v")});
    EXPECT_EQ(notifier_.balloons.size(), 1u);
    EXPECT_TRUE(notify_.Pending().Empty());
    EXPECT_EQ(notify_.LastBalloonTick(), 500'000u);
}

}  // namespace
}  // namespace quenmarl
