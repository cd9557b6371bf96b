// A request that runs on a detached worker thread while someone else watches it: the worker marks
// each step of progress, the watcher may give up on it, and the worker stops at its next step once
// given up on. A worker that is stuck inside the platform (a server that never answers) then ends
// whenever the platform lets it, touching only the state it shares with the watcher.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace quenmarl {

class RequestWatch {
public:
    using Clock = std::chrono::steady_clock;

    RequestWatch() : lastProgress_(Now()) {}

    void Progress() { lastProgress_.store(Now()); }
    // Whole milliseconds since the last progress, rounded down.
    std::chrono::milliseconds SinceProgress() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration(Now() - lastProgress_.load()));
    }
    void Abandon() { abandoned_.store(true); }
    bool Abandoned() const { return abandoned_.load(); }

private:
    static Clock::rep Now() { return Clock::now().time_since_epoch().count(); }
    std::atomic<Clock::rep> lastProgress_;
    std::atomic<bool> abandoned_{false};
};

// What a detached worker hands back, with the watch it reports progress on.
template <typename Result>
class WorkerJob {
public:
    RequestWatch watch;

    void Finish(Result result) {
        {
            std::lock_guard lock(mutex_);
            result_ = std::move(result);
        }
        finished_.notify_all();
    }
    bool Finished() const {
        std::lock_guard lock(mutex_);
        return result_.has_value();
    }
    // The result once finished; call only after Finished() or a successful wait.
    Result Take() {
        std::lock_guard lock(mutex_);
        return std::move(*result_);
    }
    // Waits until the worker has finished or has shown no progress for `silence`; in the second
    // case the job is abandoned and nothing is returned.
    std::optional<Result> WaitUnlessSilent(std::chrono::milliseconds silence) {
        std::unique_lock lock(mutex_);
        while (!result_) {
            const auto quiet = watch.SinceProgress();
            if (quiet >= silence) {
                watch.Abandon();
                return std::nullopt;
            }
            finished_.wait_for(lock, std::min(silence - quiet, std::chrono::milliseconds(1000)));
        }
        return std::move(*result_);
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable finished_;
    std::optional<Result> result_;
};

// Runs `work(job.watch)` on a detached thread that shares the job with the caller; the thread is
// never joined. `work` must own everything it uses.
template <typename Result, typename Work>
std::shared_ptr<WorkerJob<Result>> StartWorker(Work work) {
    auto job = std::make_shared<WorkerJob<Result>>();
    std::thread([job, work = std::move(work)]() mutable { job->Finish(work(job->watch)); }).detach();
    return job;
}

}  // namespace quenmarl
