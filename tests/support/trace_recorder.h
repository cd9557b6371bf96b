// Collects the trace lines written while it exists (from any thread).
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "common/trace.h"

namespace quenmarl::test {

// Copies each trace line into a list that tests query or wait on. The listener's callback appends
// under the mutex and notifies after releasing it, so a thread woken in WaitFor can take the mutex
// at once. The callback holds a pointer to this object, which the mutex member keeps from being
// copied or moved.
class TraceRecorder {
public:
    TraceRecorder()
        : listener_([this](std::wstring_view line) {
              {
                  std::lock_guard lock(mutex_);
                  lines_.emplace_back(line);
              }
              changed_.notify_all();
          }) {}

    std::vector<std::wstring> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Compares the whole line, unlike Count and WaitFor, which match a prefix.
    bool Has(std::wstring_view line) const {
        std::lock_guard lock(mutex_);
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }
    std::size_t Count(std::wstring_view prefix) const {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count_if(lines_.begin(), lines_.end(),
                                                      [&](const std::wstring& l) { return l.starts_with(prefix); }));
    }
    bool WaitFor(std::wstring_view prefix, std::size_t count = 1,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        // Lines recorded before the call count too: with count 2 and one match already there, a
        // single further line ends the wait.
        return changed_.wait_for(lock, timeout, [&] {
            return static_cast<std::size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const std::wstring& l) {
                       return l.starts_with(prefix);
                   })) >= count;
        });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::wstring> lines_;
    // Being last, it is also destroyed first, while the mutex and the list still exist.
    TraceListener listener_;  // last: installed after the members it writes to exist
};

}  // namespace quenmarl::test
