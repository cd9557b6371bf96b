// A growth rule over the live process table: this test process opens handles poll by poll and the
// program's process source reports them, so a handle growth alert follows. The clock is the test's,
// 30 s per poll, so the window fills in a moment.
#include <gtest/gtest.h>

#include <vector>

#include "common/unique_handle_win.h"
#include "engine/poll.h"
#include "engine/process_source_win.h"
#include "fake_clock.h"
#include "own_process_win.h"
#include "recording_sink.h"

namespace quenmarl {
namespace {

TEST(GrowthLive, ThisProcessOpeningHandlesRaisesAHandleGrowthAlert) {
    ThresholdRule rule;
    rule.id = 3;
    rule.processPattern = test::OwnExecutableName();
    rule.maxHandlesGrowthPerHour = 5000;
    rule.growthWindowMinutes = 10;
    const RuleList rules{rule};
    test::FakeClock clock;
    test::RecordingSink sink;
    PollState state(clock);
    const ExclusionList exclusions;
    IProcessSource& source = WindowsProcessSource();

    std::vector<UniqueKernelHandle> events;
    for (int poll = 0; poll < 21 && sink.alerts().empty(); ++poll) {  // 10 minutes: 20 intervals
        for (int i = 0; i < 100; ++i) events.emplace_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        clock.Advance(30000);
        PollOnce(state, {source, clock, source.ProcessorCount(), &rules, exclusions, GuiQuotas{}, &sink});
        EXPECT_EQ(sink.alerts().empty(), poll < 10) << "judged once half the window is filled, poll " << poll;
    }
    const std::vector<AlertRecord> alerts = sink.alerts();
    ASSERT_FALSE(alerts.empty());
    const AlertRecord& alert = alerts.front();
    EXPECT_EQ(alert.pid, GetCurrentProcessId());
    EXPECT_TRUE(alert.violation.starts_with(L"Handles growth: +")) << alert.violation;
    EXPECT_TRUE(alert.violation.ends_with(L"/h > 5000/h")) << alert.violation;
}

}  // namespace
}  // namespace quenmarl
