// SharedSnapshot: a value that one side replaces whole and other threads read consistently.
// The owner publishes an immutable copy; a reader takes the pointer once (say, at the start of a
// poll) and uses that one version throughout, however often the owner publishes meanwhile.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace quenmarl {

template <typename T>
class SharedSnapshot {
public:
    SharedSnapshot() : value_(std::make_shared<const T>()) {}
    explicit SharedSnapshot(T initial) : value_(std::make_shared<const T>(std::move(initial))) {}
    SharedSnapshot(const SharedSnapshot&) = delete;
    SharedSnapshot& operator=(const SharedSnapshot&) = delete;

    std::shared_ptr<const T> Get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    void Set(T next) {
        auto fresh = std::make_shared<const T>(std::move(next));
        std::lock_guard lock(mutex_);
        value_.swap(fresh);
        // `fresh` now holds the old version; it is released after the lock, or by the last reader.
    }

    // Publishes a changed copy of the current version in one step, so that writers on different
    // threads never lose each other's changes. `change(T&)` edits the copy under the lock: it must be
    // quick and must not read this snapshot, trace, or take any other lock. Readers wait meanwhile.
    template <typename Change>
    void Update(Change&& change) {
        std::shared_ptr<const T> old;  // released after the lock, unless a reader still holds it
        std::lock_guard lock(mutex_);
        T next = *value_;
        change(next);
        old = std::exchange(value_, std::make_shared<const T>(std::move(next)));
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const T> value_;
};

}  // namespace quenmarl
