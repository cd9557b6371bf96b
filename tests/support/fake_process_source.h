// A process table for tests: the processes, what each lets itself be opened with and which
// counters it reports, with a record of every open (pid and rights) and of handles still open.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/process_source.h"

namespace quenmarl::test {

// Serves process snapshots and handles from a list held in memory, so a test decides what each
// call sees and can check afterwards what was asked for. A test fills the list with FakeProcess
// entries; TakeSnapshot turns them into snapshot entries, and Open hands out a Handle with its own
// copy of one entry. The state that changes after construction is guarded by one mutex, which the
// handles lock too, through a reference to their source. The source must therefore outlive its
// handles, and no handle may be destroyed by a thread that holds the mutex.
struct FakeProcess {
    std::uint32_t pid = 0;
    std::wstring name;
    std::uint32_t threads = 1;
    bool openFull = true;     // OpenProcess with 0x410 succeeds
    bool openLimited = true;  // OpenProcess with 0x1010 succeeds
    // An empty optional stands for a counter that cannot be read: Handle passes it on as it is,
    // while a snapshot that carries counters turns it into zeros.
    std::optional<std::uint32_t> handles;
    std::optional<MemoryCounters> memory;
    std::optional<ProcessTimes> times;
    std::uint32_t gdi = 0;
    std::uint32_t user = 0;
};

class FakeProcessSource final : public IProcessSource {
public:
    struct OpenCall {
        std::uint32_t pid;
        ProcessAccess access;
        friend bool operator==(const OpenCall&, const OpenCall&) = default;
    };

    explicit FakeProcessSource(std::vector<FakeProcess> processes = {}, std::uint32_t processors = 4)
        : processes_(std::move(processes)), processors_(processors) {}

    void SetProcesses(std::vector<FakeProcess> processes) {
        std::lock_guard lock(mutex_);
        processes_ = std::move(processes);
    }
    // Changes one process in place (no effect when the pid is not listed).
    template <typename F>
    void Update(std::uint32_t pid, F&& change) {
        // The callback runs with the mutex held, so it must not call back into this source:
        // std::mutex is not recursive. It is applied to each entry with the pid, while Open uses
        // the first one.
        std::lock_guard lock(mutex_);
        for (FakeProcess& p : processes_) {
            if (p.pid == pid) change(p);
        }
    }
    // Snapshots carry each process's counters, as the one-call sampler's do.
    void CarryCounters(bool carry) {
        std::lock_guard lock(mutex_);
        carryCounters_ = carry;
    }
    // The failure stays in force for later snapshots until this is called again with Status::Ok.
    void FailSnapshot(ProcessSnapshot::Status status, std::uint32_t errorCode = 0) {
        std::lock_guard lock(mutex_);
        failStatus_ = status;
        failCode_ = errorCode;
    }
    // While held, TakeSnapshot blocks (to keep a poll busy); Release lets it go on.
    void HoldSnapshots() {
        std::lock_guard lock(mutex_);
        hold_ = true;
    }
    void ReleaseSnapshots() {
        {
            std::lock_guard lock(mutex_);
            hold_ = false;
        }
        // Wakes all waiters because blocked snapshots and WaitUntilSnapshotHeld share this
        // condition variable; notify_one could pick the wrong one.
        changed_.notify_all();
    }
    bool WaitUntilSnapshotHeld(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return heldNow_; });
    }

    std::vector<OpenCall> opens() const {
        std::lock_guard lock(mutex_);
        return opens_;
    }
    void ClearOpens() {
        std::lock_guard lock(mutex_);
        opens_.clear();
    }
    int snapshots() const {
        std::lock_guard lock(mutex_);
        return snapshots_;
    }
    int openHandles() const {
        std::lock_guard lock(mutex_);
        return openHandles_;
    }
    int mostHandlesOpenAtOnce() const {
        std::lock_guard lock(mutex_);
        return mostOpen_;
    }
    // Pids whose GUI object counts were queried.
    std::vector<std::uint32_t> guiQueries() const {
        std::lock_guard lock(mutex_);
        return guiQueries_;
    }

    ProcessSnapshot TakeSnapshot() override {
        std::unique_lock lock(mutex_);
        // Counted before the hold and the failure check, so held and failed snapshots count too.
        ++snapshots_;
        if (hold_) {
            heldNow_ = true;
            changed_.notify_all();
            // The wait gives up the mutex, which lets the test change the list or the failure
            // status meanwhile; both are read after the release, so the held snapshot returns the
            // new state.
            changed_.wait(lock, [this] { return !hold_; });
            heldNow_ = false;
        }
        ProcessSnapshot snapshot;
        if (failStatus_ != ProcessSnapshot::Status::Ok) {
            snapshot.status = failStatus_;
            snapshot.errorCode = failCode_;
            return snapshot;
        }
        snapshot.hasCounters = carryCounters_;
        for (const FakeProcess& p : processes_) {
            SnapshotCounters counters;
            if (carryCounters_) {
                counters = {p.handles.value_or(0), p.memory.value_or(MemoryCounters{}), p.times.value_or(ProcessTimes{})};
            }
            snapshot.entries.push_back({p.pid, p.threads, p.name, counters});
        }
        return snapshot;
    }

    std::unique_ptr<IProcessHandle> Open(std::uint32_t pid, ProcessAccess access) override {
        std::lock_guard lock(mutex_);
        // Recorded before the lookup, so opens of unknown pids and refused opens are in the record
        // as well.
        opens_.push_back({pid, access});
        const auto it = std::find_if(processes_.begin(), processes_.end(), [pid](const FakeProcess& p) { return p.pid == pid; });
        if (it == processes_.end()) return nullptr;
        if (!(access == ProcessAccess::Full ? it->openFull : it->openLimited)) return nullptr;
        // Open, open, close, open takes openHandles_ through 1, 2, 1, 2 and leaves mostOpen_ at 2.
        // The count goes down again in the destructor of Handle.
        mostOpen_ = std::max(mostOpen_, ++openHandles_);
        return std::make_unique<Handle>(*this, *it);
    }

    // Needs no lock: processors_ is set in the constructor and not changed later.
    std::uint32_t ProcessorCount() override { return processors_; }

private:
    // Answers from the process as it was when opened, as a real handle would for a live process.
    class Handle final : public IProcessHandle {
    public:
        Handle(FakeProcessSource& owner, FakeProcess process) : owner_(owner), process_(std::move(process)) {}
        ~Handle() override {
            std::lock_guard lock(owner_.mutex_);
            --owner_.openHandles_;
        }
        std::optional<std::uint32_t> HandleCount() override { return process_.handles; }
        std::optional<MemoryCounters> Memory() override { return process_.memory; }
        std::optional<ProcessTimes> Times() override { return process_.times; }
        std::uint32_t GuiObjects(GuiObjectKind kind) override {
            std::lock_guard lock(owner_.mutex_);
            // One entry for each call, so asking for both the GDI and the USER count of a process
            // lists its pid twice.
            owner_.guiQueries_.push_back(process_.pid);
            return kind == GuiObjectKind::Gdi ? process_.gdi : process_.user;
        }

    private:
        FakeProcessSource& owner_;
        FakeProcess process_;
    };

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<FakeProcess> processes_;
    std::uint32_t processors_;
    ProcessSnapshot::Status failStatus_ = ProcessSnapshot::Status::Ok;
    std::uint32_t failCode_ = 0;
    bool carryCounters_ = false;
    bool hold_ = false;
    bool heldNow_ = false;
    std::vector<OpenCall> opens_;
    std::vector<std::uint32_t> guiQueries_;
    int snapshots_ = 0;
    int openHandles_ = 0;
    int mostOpen_ = 0;
};

}  // namespace quenmarl::test
