// Alert notification: the history entry, the actions by rule, the balloon throttle and its texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "test_paths.h"
#include "alerts/alert_notify.h"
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

    std::filesystem::path dir_;
    std::wstring logPath_;
    AlertHistory history_;
    SharedRuleList rules_;
    AppSettings settings_;
    FakeClock clock_{0};
    FakeNotifier notifier_;
    AlertNotifier notify_{history_, rules_, settings_, clock_, notifier_};
};

TEST_F(AlertNotifyTest, ThrottledLinesWaitForTheNextAlertAfterThePeriod) {
    const std::uint64_t start = 3600;  // an hour after system start
    At(start);
    notify_.HandleAlert(Alert(4242, L"chrome.exe", 1, L"Handles: 5200 > 5000"));
    ASSERT_EQ(notifier_.balloons.size(), 1u);
    EXPECT_EQ(notifier_.balloons[0].title, L"Quenmarl Alert: chrome.exe (PID 4242)");
    EXPECT_EQ(notifier_.balloons[0].text, L"Handles: 5200 > 5000");  // the bare violation, not the line

    At(start + 10);
    notify_.HandleAlert(Alert(10, L"a.exe", 1, L"Threads: 11 > 10"));
    At(start + 20);
    notify_.HandleAlert(Alert(20, L"b.exe", 1, L"Threads: 21 > 20"));
    EXPECT_EQ(notifier_.balloons.size(), 1u);
    EXPECT_EQ(notify_.PendingBalloonLines().size(), 2u);

    At(start + 35);
    notify_.HandleAlert(Alert(35, L"c.exe", 1, L"Threads: 36 > 35"));
    ASSERT_EQ(notifier_.balloons.size(), 2u);
    EXPECT_EQ(notifier_.balloons[1].title, L"Quenmarl: 3 Alerts");
    EXPECT_EQ(notifier_.balloons[1].text,
              L"a.exe (PID 10): Threads: 11 > 10\nb.exe (PID 20): Threads: 21 > 20\nc.exe (PID 35): Threads: 36 > 35");
    EXPECT_TRUE(notify_.PendingBalloonLines().empty());
    EXPECT_EQ(notify_.LastBalloonTick(), (start + 35) * 1000);
    EXPECT_EQ(history_.Size(), 4u);  // every alert is in the history, throttled or not
}

TEST_F(AlertNotifyTest, FirstBalloonWaitsWhenTheSystemStartedWithinThePeriod) {
    At(5);
    notify_.HandleAlert(Alert(1, L"a.exe", 1, L"v"));
    EXPECT_TRUE(notifier_.balloons.empty());
    settings_.notificationThrottleSec = 1;  // a changed throttle applies at the next alert
    At(6);
    notify_.HandleAlert(Alert(2, L"b.exe", 1, L"w"));
    ASSERT_EQ(notifier_.balloons.size(), 1u);
    EXPECT_EQ(notifier_.balloons[0].title, L"Quenmarl: 2 Alerts");
}

TEST_F(AlertNotifyTest, FiftyLinesAreCutToTheTextFieldAndTheTitleCountsAll) {
    At(1000);
    notify_.HandleAlert(Alert(1, L"first.exe", 1, L"v"));
    std::wstring joined;
    for (std::uint32_t i = 0; i < 50; ++i) {
        At(1001 + (i == 49 ? 30 : 0));
        const AlertRecord alert = Alert(1000 + i, L"process.exe", 1, L"Working Set: 2048 MB > 1024 MB");
        joined += (i ? L"\n" : L"") + BalloonLine(alert);
        notify_.HandleAlert(alert);
    }
    ASSERT_EQ(notifier_.balloons.size(), 2u);
    EXPECT_EQ(notifier_.balloons[1].title, L"Quenmarl: 50 Alerts");
    EXPECT_EQ(notifier_.balloons[1].text, joined.substr(0, 255));

    const BalloonTexts longName = MakeBalloonTexts(Alert(7, std::wstring(100, L'n'), 1, std::wstring(300, L'v')), {});
    EXPECT_EQ(longName.title.size(), 63u);
    EXPECT_EQ(longName.text, std::wstring(255, L'v'));
}

TEST_F(AlertNotifyTest, TickWrapBetweenAlertsStillGivesTheTrueDifference) {
    clock_.SetTick((1ull << 32) - 5000);  // 5 s before the 32-bit tick wraps
    notify_.HandleAlert(Alert(1, L"a.exe", 1, L"v"));
    ASSERT_EQ(notifier_.balloons.size(), 1u);
    clock_.Advance(40'000);  // wrapped: the 32-bit tick reads 35000
    notify_.HandleAlert(Alert(2, L"b.exe", 1, L"v"));
    EXPECT_EQ(notifier_.balloons.size(), 2u);
    clock_.Advance(10'000);
    notify_.HandleAlert(Alert(3, L"c.exe", 1, L"v"));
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

        notify_.HandleAlert(Alert(9, L"x.exe", 7, L"CPU: 99.0% > 50.0%"));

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
    notify_.HandleAlert(Alert(1, L"a.exe", 1, L"v"));
    EXPECT_EQ(notifier_.balloons.size(), 1u);
    EXPECT_TRUE(notify_.PendingBalloonLines().empty());
    EXPECT_EQ(notify_.LastBalloonTick(), 500'000u);
}

}  // namespace
}  // namespace quenmarl
