// The dump worker over an in-memory folder: one dump at a time with its outcome, the requests it
// skips at once and why, the day's limit across a restart, the folder limit, failures, and the stop
// at exit with a dump still running.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/dump_service.h"
#include "fake_dump_platform.h"
#include "trace_recorder.h"

namespace quenmarl {
namespace {

using namespace std::chrono_literals;
using test::FakeDumpFolderState;
using test::FakeDumpPlatform;
using Dump = AlertEvidence::Dump;

constexpr std::uint32_t kOwnPid = 77;
const LocalDateTime kDay{2026, 1, 1, 5, 14, 3, 9, 0};

class DumpServiceTest : public ::testing::Test {
protected:
    ~DumpServiceTest() override { service_.Stop(10s); }

    DumpRequest Request(std::uint32_t pid, std::wstring name = L"app.exe", LocalDateTime time = kDay) {
        return {pid, std::move(name), time, std::make_shared<const AlertEvidence>()};
    }
    // Asks for a dump that is taken.
    std::shared_ptr<const AlertEvidence> Ask(std::uint32_t pid, LocalDateTime time = kDay) {
        DumpRequest request = Request(pid, L"app.exe", time);
        auto evidence = request.evidence;
        EXPECT_EQ(service_.Request(std::move(request)), std::nullopt) << "pid " << pid;
        return evidence;
    }
    // Waits for this many outcomes in all.
    std::vector<DumpOutcome> Outcomes(std::size_t count) {
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(changed_.wait_for(lock, 10s, [&] { return outcomes_.size() >= count; }));
        return outcomes_;
    }

    std::shared_ptr<FakeDumpFolderState> folder_ = std::make_shared<FakeDumpFolderState>();
    DumpLimits limits_{3, 1};  // 3 dumps a day, 1 MB
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<DumpOutcome> outcomes_;
    test::TraceRecorder traces_;
    DumpService service_{FakeDumpPlatform::Factory(folder_), [this] { return limits_; }, kOwnPid,
                         [this](DumpOutcome outcome) {
                             {
                                 std::lock_guard lock(mutex_);
                                 outcomes_.push_back(std::move(outcome));
                             }
                             changed_.notify_all();
                         }};
};

TEST_F(DumpServiceTest, DumpsOneAtATimeAndHandsBackTheOutcomeWithItsEvidence) {
    folder_->Hold();
    const auto first = Ask(10);
    ASSERT_TRUE(folder_->WaitUntilRunning());
    const auto second = Ask(11);
    // The same process again, while its dump runs or waits: skipped, and traced.
    EXPECT_EQ(service_.Request(Request(10)), L"dump skipped: a dump of this process is already running or waiting");
    EXPECT_EQ(service_.Request(Request(11)), L"dump skipped: a dump of this process is already running or waiting");
    EXPECT_TRUE(traces_.Has(L"DumpService::Request - Dump of app.exe (PID 11) skipped: a dump of this process is "
                            L"already running or waiting"));
    EXPECT_TRUE(traces_.Has(L"DumpService::Request - Dump of app.exe (PID 10) requested"));
    folder_->Release();

    const std::vector<DumpOutcome> outcomes = Outcomes(2);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].evidence, first);
    EXPECT_EQ(outcomes[0].dump, Dump::Written);
    EXPECT_EQ(outcomes[0].path, L"D:\\Dumps\\app.exe_10_20260105-140309.dmp");
    EXPECT_EQ(outcomes[1].evidence, second);
    EXPECT_EQ(folder_->Writes(), (std::vector<std::pair<std::uint32_t, std::wstring>>{
                                     {10, L"app.exe_10_20260105-140309.dmp"}, {11, L"app.exe_11_20260105-140309.dmp"}}));
    EXPECT_EQ(traces_.Count(L"DumpService::Write - Dump of app.exe (PID 10) written: D:\\Dumps\\app.exe_10_20260105-140309.dmp, "
                            L"1000 bytes, "),
              1u);

    // Once it has ended, the same process may be dumped again, in the same second under its own name.
    Ask(10);
    ASSERT_EQ(Outcomes(3).size(), 3u);
    EXPECT_EQ(folder_->Writes().back().second, L"app.exe_10_20260105-140309_2.dmp");

    // The evidence of the outcome keeps what the request carried.
    auto handles = std::make_shared<AlertEvidence>();
    handles->handleTypes = {{L"Event", 3100}};
    handles->dump = Dump::Pending;
    const AlertEvidence finished = EvidenceWithOutcome({handles, Dump::Written, L"D:\\x.dmp", L""});
    EXPECT_EQ(finished.handleTypes, handles->handleTypes);
    EXPECT_EQ(finished.dump, Dump::Written);
    EXPECT_EQ(finished.dumpPath, L"D:\\x.dmp");
}

TEST_F(DumpServiceTest, SkipsTheProgramItselfTheDaysLimitAndAFullQueueSayingWhy) {
    EXPECT_EQ(service_.Request(Request(kOwnPid, L"quenmarl.exe")), L"dump skipped: this is the program itself");
    EXPECT_TRUE(traces_.Has(L"DumpService::Request - Dump of quenmarl.exe (PID 77) skipped: this is the program itself"));

    // Waiting dumps count against the day's limit before they are written.
    folder_->Hold();
    Ask(1);
    ASSERT_TRUE(folder_->WaitUntilRunning());
    Ask(2);
    Ask(3);
    EXPECT_EQ(service_.Request(Request(4)), L"dump skipped: the limit of 3 dumps a day is reached");
    folder_->Release();
    Outcomes(3);
    EXPECT_EQ(service_.Request(Request(4)), L"dump skipped: the limit of 3 dumps a day is reached");
    // A new day starts a new count.
    LocalDateTime tomorrow = kDay;
    tomorrow.day = 6;
    Ask(4, tomorrow);
    EXPECT_EQ(Outcomes(4).back().dump, Dump::Written);

    // At most kMaxWaiting wait behind the running dump.
    limits_.maxPerDay = 1000;
    folder_->Hold();
    Ask(100, tomorrow);
    ASSERT_TRUE(folder_->WaitUntilRunning());
    for (std::uint32_t pid = 101; pid <= 100 + DumpService::kMaxWaiting; ++pid) Ask(pid, tomorrow);
    EXPECT_EQ(service_.Request(Request(200, L"app.exe", tomorrow)), L"dump skipped: too many dumps are waiting");
    folder_->Release();
    EXPECT_EQ(Outcomes(5 + DumpService::kMaxWaiting).size(), 5 + DumpService::kMaxWaiting);
}

TEST_F(DumpServiceTest, TheDaysCountSurvivesARestartThroughTheFoldersNames) {
    // An earlier run wrote two dumps today and one yesterday; the user's own file does not count.
    folder_->Put(L"old.exe_5_20260105-080000.dmp", 10);
    folder_->Put(L"old.exe_5_20260105-090000.dmp", 10);
    folder_->Put(L"old.exe_5_20260104-090000.dmp", 10);
    folder_->Put(L"mine_1_20260105-090000.txt", 10);
    Ask(1);
    EXPECT_EQ(Outcomes(1).back().dump, Dump::Written);
    EXPECT_EQ(service_.Request(Request(2)), L"dump skipped: the limit of 3 dumps a day is reached");

    // The next start knows nothing before it has read the folder: the first request is taken and
    // then skipped by the worker, which says why.
    std::vector<DumpOutcome> restarted;
    {
        DumpService next(FakeDumpPlatform::Factory(folder_), [this] { return limits_; }, kOwnPid,
                         [&](DumpOutcome outcome) {
                             {
                                 std::lock_guard lock(mutex_);
                                 restarted.push_back(std::move(outcome));
                             }
                             changed_.notify_all();
                         });
        EXPECT_EQ(next.Request(Request(3)), std::nullopt);
        // The outcome, not only its trace line, before the stop: a stop drops an outcome not yet handed over.
        {
            std::unique_lock lock(mutex_);
            ASSERT_TRUE(changed_.wait_for(lock, 10s, [&] { return !restarted.empty(); }));
        }
        EXPECT_EQ(traces_.Count(L"DumpService::Write - Dump of app.exe (PID 3) skipped: the limit of 3 dumps a "
                                L"day is reached"),
                  1u);
        next.Stop(10s);
        EXPECT_EQ(next.Request(Request(4)), L"dump skipped: the program is ending");
    }
    ASSERT_EQ(restarted.size(), 1u);
    EXPECT_EQ(restarted[0].dump, Dump::Skipped);
    EXPECT_EQ(restarted[0].text, L"dump skipped: the limit of 3 dumps a day is reached");
    EXPECT_EQ(folder_->Writes().size(), 1u);
}

TEST_F(DumpServiceTest, OldestOwnDumpsMakeRoomForTheNewOneWithinTheFolderLimit) {
    constexpr std::uint64_t kMB = 1024 * 1024;
    limits_ = {100, 1};
    folder_->Put(L"a.exe_1_20260104-100000.dmp", 300'000);
    folder_->Put(L"b.exe_2_20260104-110000.dmp", 200'000);
    folder_->Put(L"c.exe_3_20260104-120000.dmp", 400'000);  // the newest: the estimate
    folder_->Put(L"zzz-user-notes.dmp", 5 * kMB);           // not the program's: never removed
    folder_->Put(L"x.exe_9_20260104-130000.dmp.tmp", 1);    // left by a run that ended while dumping
    folder_->writeBytes = 400'000;

    Ask(10);
    ASSERT_EQ(Outcomes(1).back().dump, Dump::Written);
    // 900000 + 400000 > 1 MB: the oldest goes first, and that is enough.
    auto files = folder_->Files();
    EXPECT_FALSE(files.count(L"a.exe_1_20260104-100000.dmp"));
    EXPECT_TRUE(files.count(L"b.exe_2_20260104-110000.dmp"));
    EXPECT_TRUE(files.count(L"zzz-user-notes.dmp"));
    EXPECT_FALSE(files.count(L"x.exe_9_20260104-130000.dmp.tmp"));
    EXPECT_TRUE(traces_.Has(L"DumpService::MakeRoom - Removed a.exe_1_20260104-100000.dmp (300000 bytes) for the dump "
                            L"folder limit of 1 MB"));
    EXPECT_TRUE(traces_.Has(L"DumpService::Write - Removed the unfinished dump x.exe_9_20260104-130000.dmp.tmp"));

    // A dump larger than expected: older ones go after it was written, until it fits.
    folder_->writeBytes = 700'000;
    Ask(11);
    ASSERT_EQ(Outcomes(2).back().dump, Dump::Written);
    files = folder_->Files();
    std::uint64_t own = 0;
    for (const auto& [name, bytes] : files) {
        if (ParseDumpFileName(name)) own += bytes;
    }
    EXPECT_LE(own, kMB);
    EXPECT_TRUE(files.count(L"app.exe_11_20260105-140309.dmp"));

    // One that is over the limit on its own is deleted, and says so.
    folder_->writeBytes = 2 * kMB;
    Ask(12);
    const DumpOutcome over = Outcomes(3).back();
    EXPECT_EQ(over.dump, Dump::Failed);
    EXPECT_EQ(over.text, L"dump failed: the dump of 2097152 bytes is over the dump folder limit of 1 MB");
    EXPECT_FALSE(folder_->Files().count(L"app.exe_12_20260105-140309.dmp"));
    EXPECT_TRUE(traces_.Has(L"DumpService::Write - D:\\Dumps\\app.exe_12_20260105-140309.dmp (2097152 bytes) is over "
                            L"the dump folder limit of 1 MB; deleted"));
}

TEST_F(DumpServiceTest, FailuresAreRecordedWithTheirReason) {
    folder_->writeError = L"access denied";
    Ask(10);
    DumpOutcome outcome = Outcomes(1).back();
    EXPECT_EQ(outcome.dump, Dump::Failed);
    EXPECT_EQ(outcome.text, L"dump failed: access denied");
    EXPECT_TRUE(outcome.path.empty());
    EXPECT_TRUE(traces_.Has(L"DumpService::Write - Dump of app.exe (PID 10) failed: access denied"));

    // A failed dump does not count against the day.
    limits_.maxPerDay = 1;
    folder_->writeError.reset();
    folder_->openError = L"C:\\x\\Dumps is not a folder of its own";
    Ask(11);
    outcome = Outcomes(2).back();
    EXPECT_EQ(outcome.text, L"dump failed: C:\\x\\Dumps is not a folder of its own");
    EXPECT_TRUE(folder_->Writes().size() == 1u);
}

TEST(DumpServiceStop, LeavesARunningDumpAfterItsWaitAndDropsWhatWaits) {
    auto folder = std::make_shared<FakeDumpFolderState>();
    std::atomic<int> outcomes{0};
    auto service = std::make_unique<DumpService>(FakeDumpPlatform::Factory(folder), [] { return DumpLimits{}; },
                                                 kOwnPid, [&outcomes](DumpOutcome) { ++outcomes; });
    folder->Hold();
    ASSERT_EQ(service->Request({1, L"a.exe", kDay, nullptr}), std::nullopt);
    ASSERT_TRUE(folder->WaitUntilRunning());
    ASSERT_EQ(service->Request({2, L"b.exe", kDay, nullptr}), std::nullopt);

    test::TraceRecorder traces;
    const auto start = std::chrono::steady_clock::now();
    service->Stop(200ms);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 200ms);
    EXPECT_LT(waited, 5s);
    EXPECT_TRUE(traces.Has(L"DumpService::Stop - A dump is still running; it is left to finish on its own"));
    EXPECT_EQ(service->Request({3, L"c.exe", kDay, nullptr}), L"dump skipped: the program is ending");
    service.reset();  // the worker keeps what it works on

    // The running dump ends on its own; its outcome goes nowhere, and the waiting one never starts.
    folder->Release();
    for (int i = 0; i < 500 && folder->Writes().empty(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(folder->Writes().size(), 1u);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(outcomes.load(), 0);
    EXPECT_EQ(folder->Writes().size(), 1u);
}

}  // namespace
}  // namespace quenmarl
