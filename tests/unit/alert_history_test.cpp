// The in-memory alert history: its bound, its change flag, and access from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "alerts/alert_history.h"

namespace quenmarl {
namespace {

// Puts an in-memory alert history through appends, wholesale replacement, clearing and snapshots,
// with records told apart by a source number in pid and a sequence number in ruleId. Since the
// sequence rises, the first and last ruleId of a snapshot show which records survived the bound
// and in what order. The last test shares one history between several threads, which count broken
// rules in an atomic that is checked once they are joined.
AlertRecord Numbered(std::uint32_t source, std::uint32_t n) {
    AlertRecord r;
    r.pid = source;
    r.ruleId = n;
    r.processName = L"p.exe";
    return r;
}

TEST(AlertHistory, HoldsTheNewestThousandOldestFirst) {
    AlertHistory history;
    for (std::uint32_t n = 1; n <= 1001; ++n) history.Append(Numbered(0, n));
    std::vector<AlertRecord> records = history.Snapshot();
    ASSERT_EQ(records.size(), 1000u);
    EXPECT_EQ(records.front().ruleId, 2u);  // the 1001st alert pushed out the first
    EXPECT_EQ(records.back().ruleId, 1001u);

    std::vector<AlertRecord> loaded;
    for (std::uint32_t n = 1; n <= 1500; ++n) loaded.push_back(Numbered(1, n));
    // Replace keeps to the same bound as Append: of 1500 records the last 1000 stay, so the first
    // is 1500 - 1000 + 1 = 501.
    history.Replace(loaded);
    records = history.Snapshot();
    ASSERT_EQ(records.size(), 1000u);
    EXPECT_EQ(records.front().ruleId, 501u);
    EXPECT_EQ(records.back().ruleId, 1500u);
}

TEST(AlertHistory, ChangeFlagHandsOutTheNewestRecordsOnce) {
    AlertHistory history;
    EXPECT_FALSE(history.TakeNewestIfChanged(20).has_value());
    for (std::uint32_t n = 1; n <= 30; ++n) history.Append(Numbered(0, n));
    const auto newest = history.TakeNewestIfChanged(20);
    ASSERT_TRUE(newest.has_value());
    ASSERT_EQ(newest->size(), 20u);
    EXPECT_EQ(newest->front().ruleId, 11u);
    EXPECT_EQ(newest->back().ruleId, 30u);
    EXPECT_FALSE(history.TakeNewestIfChanged(20).has_value());

    history.MarkChanged();  // a window asking for a refill
    EXPECT_EQ(history.TakeNewestIfChanged(100)->size(), 30u);
    history.Clear();
    // An emptied history still counts as a change: the result holds an empty vector, which differs
    // from no value at all.
    EXPECT_EQ(history.TakeNewestIfChanged(20), std::vector<AlertRecord>{});
    history.Replace({});
    EXPECT_TRUE(history.TakeNewestIfChanged(20).has_value());
}

// Writers append numbered records while readers refresh and a clearer empties the history now and
// then: no record is torn, the bound holds, and each writer's records stay in order.
TEST(AlertHistory, SeveralThreadsShareIt) {
    AlertHistory history;
    constexpr std::uint32_t kWriters = 4;
    constexpr std::uint32_t kPerWriter = 3000;
    std::atomic<bool> writing{true};
    std::atomic<int> faults{0};

    auto checkOrder = [&](const std::vector<AlertRecord>& records) {
        if (records.size() > AlertHistory::kCapacity) ++faults;
        std::map<std::uint32_t, std::uint32_t> last;
        for (const AlertRecord& r : records) {
            // A source not met before starts at 0 in the map, so writers must number from 1. Gaps
            // are accepted, because a clear or the bound may drop records.
            if (r.processName != L"p.exe" || r.ruleId <= last[r.pid]) ++faults;
            last[r.pid] = r.ruleId;
        }
    };

    std::vector<std::thread> threads;
    for (std::uint32_t w = 1; w <= kWriters; ++w) {
        // w is captured by value because the loop changes it while the thread may still be
        // starting.
        threads.emplace_back([&, w] {
            for (std::uint32_t n = 1; n <= kPerWriter; ++n) history.Append(Numbered(w, n));
        });
    }
    std::thread refresher([&] {
        while (writing) {
            if (auto newest = history.TakeNewestIfChanged(20)) checkOrder(*newest);
        }
    });
    std::thread snapshots([&] {
        while (writing) checkOrder(history.Snapshot());
    });
    std::thread clearer([&] {
        for (int i = 0; i < 5 && writing; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            history.Clear();
        }
    });
    for (std::thread& t : threads) t.join();
    // Lowered only after the writers are joined, so that both reading loops keep running beside
    // the appends and then end.
    writing = false;
    refresher.join();
    snapshots.join();
    clearer.join();

    EXPECT_EQ(faults.load(), 0);
    checkOrder(history.Snapshot());
    EXPECT_LE(history.Size(), AlertHistory::kCapacity);
    history.Append(Numbered(9, 1));
    EXPECT_EQ(history.Snapshot().back(), Numbered(9, 1));
}

}  // namespace
}  // namespace quenmarl
