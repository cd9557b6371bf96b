// The tray icon's tip and picture for the number of active alerts and the paused state, and the
// retries of a failed add.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "alerts/tray_tip.h"
#include "fake_notifier.h"

namespace quenmarl {
namespace {

using test::FakeNotifier;

ActiveAlertList ActiveList(std::size_t count) {
    ActiveAlertList list(count);
    for (std::size_t i = 0; i < count; ++i) list[i].pid = static_cast<std::uint32_t>(100 + i);
    return list;
}

class TrayTipTest : public ::testing::Test {
protected:
    void Publish(std::size_t count) {
        ActiveAlertList list = ActiveList(count);
        alerts_.Replace(list);
        EXPECT_TRUE(list.empty());  // the entries were taken over
    }

    ActiveAlerts alerts_;
    std::atomic<bool> paused_{false};
    FakeNotifier notifier_;
    TrayTip tip_{alerts_, paused_, notifier_};
};

TEST_F(TrayTipTest, RefreshChangesTheIconOnlyWhenTheCountChanges) {
    for (std::size_t count : {0, 2, 2, 0}) {
        Publish(count);
        tip_.Update();
    }
    ASSERT_EQ(notifier_.tips.size(), 3u);  // the first refresh always sets the icon; the repeated 2 does not
    EXPECT_EQ(notifier_.tips[0].tip, L"Quenmarl 0.0.5.0 BETA");
    EXPECT_EQ(notifier_.tips[0].icon, TrayIcon::Normal);
    EXPECT_EQ(notifier_.tips[1].tip, L"Quenmarl - 2 active alert(s)");
    EXPECT_EQ(notifier_.tips[1].icon, TrayIcon::Alert);
    EXPECT_EQ(notifier_.tips[2].tip, L"Quenmarl 0.0.5.0 BETA");
    EXPECT_EQ(notifier_.tips[2].icon, TrayIcon::Normal);
    EXPECT_EQ(tip_.ShownCount(), 0u);
}

TEST_F(TrayTipTest, FailedTipChangeIsTriedAgainAtTheNextRefresh) {
    Publish(3);
    notifier_.acceptChanges = false;
    tip_.Update();
    EXPECT_EQ(tip_.ShownCount(), TrayTip::kNoCountShown);
    notifier_.acceptChanges = true;
    tip_.Update();
    EXPECT_EQ(notifier_.tips.size(), 2u);
    EXPECT_EQ(tip_.ShownCount(), 3u);
}

TEST_F(TrayTipTest, IconAddRetriesTwentyTimesThenGivesUpUntilAskedAgain) {
    Publish(1);
    notifier_.acceptAdds = false;
    for (unsigned attempt = 1; attempt <= TrayTip::kMaxAddRetries; ++attempt) {
        EXPECT_EQ(tip_.AddIcon(), IconAddResult::RetryLater) << attempt;
        EXPECT_EQ(tip_.RetryCount(), attempt);
    }
    EXPECT_EQ(tip_.AddIcon(), IconAddResult::GaveUp);
    EXPECT_EQ(tip_.RetryCount(), 0u);
    EXPECT_EQ(tip_.AddIcon(), IconAddResult::RetryLater);  // a new request starts a new round

    notifier_.acceptAdds = true;
    EXPECT_EQ(tip_.AddIcon(), IconAddResult::Shown);
    EXPECT_EQ(tip_.RetryCount(), 0u);
    EXPECT_EQ(notifier_.adds.back().tip, L"Quenmarl - 1 active alert(s)");
    EXPECT_EQ(notifier_.adds.back().icon, TrayIcon::Alert);
    tip_.Update();  // the add showed this count already
    EXPECT_TRUE(notifier_.tips.empty());
}

TEST_F(TrayTipTest, PausedShowsWhateverTheCountAndResumeShowsTheCountAgain) {
    Publish(2);
    tip_.Update();
    paused_ = true;
    tip_.Update();
    Publish(0);  // the pause cleared the active alerts
    tip_.Update();
    Publish(1);  // a poll that was running when the pause came
    tip_.Update();
    ASSERT_EQ(notifier_.tips.size(), 2u);  // nothing the paused tip would show differently
    EXPECT_EQ(notifier_.tips[1].tip, L"Quenmarl - monitoring paused");
    EXPECT_EQ(notifier_.tips[1].icon, TrayIcon::Paused);
    EXPECT_TRUE(tip_.ShownPaused());

    paused_ = false;
    tip_.Update();
    ASSERT_EQ(notifier_.tips.size(), 3u);
    EXPECT_EQ(notifier_.tips[2].tip, L"Quenmarl - 1 active alert(s)");
    EXPECT_EQ(notifier_.tips[2].icon, TrayIcon::Alert);
    EXPECT_FALSE(tip_.ShownPaused());

    // An icon added while paused (a start, the taskbar's return) shows the paused state.
    paused_ = true;
    EXPECT_EQ(tip_.AddIcon(), IconAddResult::Shown);
    EXPECT_EQ(notifier_.adds.back().tip, L"Quenmarl - monitoring paused");
    EXPECT_EQ(notifier_.adds.back().icon, TrayIcon::Paused);
    tip_.Update();
    EXPECT_EQ(notifier_.tips.size(), 3u);
}

}  // namespace
}  // namespace quenmarl
