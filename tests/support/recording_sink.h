// An alert sink that keeps everything it is told, for tests on any thread, with waits that end
// as soon as a condition holds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "engine/alert_sink.h"

namespace quenmarl::test {

class RecordingSink final : public IAlertSink {
public:
    void OnAlert(const AlertRecord& alert) override {
        {
            std::lock_guard lock(mutex_);
            alerts_.push_back(alert);
        }
        changed_.notify_all();
    }
    void OnActiveAlertsChanged(const ActiveAlertList& alerts) override {
        {
            std::lock_guard lock(mutex_);
            activeLists_.push_back(alerts);
        }
        changed_.notify_all();
    }

    void OnPausedChanged(bool paused) override {
        std::lock_guard lock(mutex_);
        pausedChanges_.push_back(paused);
    }

    std::vector<bool> pausedChanges() const {
        std::lock_guard lock(mutex_);
        return pausedChanges_;
    }
    std::vector<AlertRecord> alerts() const {
        std::lock_guard lock(mutex_);
        return alerts_;
    }
    std::vector<ActiveAlertList> activeLists() const {
        std::lock_guard lock(mutex_);
        return activeLists_;
    }

    // Waits until pred(alerts, activeLists) holds; false after the time-out.
    template <typename Pred>
    bool WaitFor(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return pred(alerts_, activeLists_); });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<AlertRecord> alerts_;
    std::vector<ActiveAlertList> activeLists_;
    std::vector<bool> pausedChanges_;
};

}  // namespace quenmarl::test
