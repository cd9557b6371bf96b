/*
 * Runs polls on a background thread and publishes the process table of each one that enumerated
 * processes. Callers write their settings into a Shared block, which the thread reads afresh for
 * each poll; what a run accumulates lives in its own Run. Start creates a Run and its thread; Stop
 * signals that Run, waits a bounded time, then joins or detaches. The thread co-owns both blocks,
 * so they may outlive the engine.
 */
#include "engine/monitor_engine.h"

#include <condition_variable>
#include <exception>
#include <future>
#include <system_error>
#include <utility>
#include <vector>

#include "common/trace.h"
#include "common/utf.h"
#include "engine/monitor_thread.h"
#include "engine/poll.h"
#include "engine/process_source.h"
#include "engine/process_table.h"

namespace quenmarl {

struct MonitorEngine::Shared {
    Shared(IProcessSource& s, IClock& c) : source(s), clock(c) {
        // Read once, at construction. A source that reports 0 processors counts as 1, so
        // processorCount is never 0.
        const std::uint32_t reported = source.ProcessorCount();
        processorCount = reported == 0 ? 1 : reported;
    }

    IProcessSource& source;
    IClock& clock;
    std::uint32_t processorCount = 1;
    std::atomic<bool> paused{false};
    std::atomic<std::uint32_t> pollIntervalMs{30000};
    SharedSnapshot<ExclusionList> exclusions;
    std::atomic<const SharedRuleList*> rules{nullptr};
    std::atomic<IAlertSink*> sink{nullptr};
    std::atomic<std::uint32_t> gdiQuota{GuiQuotas::kDefault};
    std::atomic<std::uint32_t> userQuota{GuiQuotas::kDefault};
    std::atomic<int> processViewers{0};
    std::atomic<IHandleCensus*> handleCensus{nullptr};

    void Publish(std::shared_ptr<ProcessTable> table) {
        std::shared_ptr<const ProcessTable> old;  // released after the lock
        std::lock_guard lock(tableMutex);
        // Numbered while the table is still writable, since readers get it as const. The first
        // published table is 1, the next 2; a poll that enumerated nothing takes no number.
        table->poll = ++tables;
        old = std::exchange(latestTable, std::move(table));
    }
    mutable std::mutex tableMutex;  // guards latestTable and tables
    std::shared_ptr<const ProcessTable> latestTable;
    std::uint64_t tables = 0;
};

struct MonitorEngine::Run {
    // Members initialise in declaration order, so `shared` must stay declared above `poll`: by
    // then `s` has been moved from, and the clock comes from the member.
    explicit Run(std::shared_ptr<Shared> s) : shared(std::move(s)), poll(shared->clock) {}

    // The stop signal stays set once set (manual reset). True when it is set, false on time-out.
    bool WaitForStop(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex);
        // The predicate absorbs spurious wake-ups and is tested before waiting, so a stop
        // requested earlier returns true at once.
        return signal.wait_for(lock, timeout, [this] { return stopRequested; });
    }
    void RequestStop() {
        {
            std::lock_guard lock(mutex);
            stopRequested = true;
        }
        // One condition variable serves both flags, so all waiters are woken and each tests its
        // own.
        signal.notify_all();
    }
    void MarkFinished() {
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        signal.notify_all();
    }
    bool WaitFinished(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex);
        return signal.wait_for(lock, timeout, [this] { return finished; });
    }

    const std::shared_ptr<Shared> shared;
    std::mutex mutex;
    std::condition_variable signal;
    bool stopRequested = false;
    bool finished = false;
    PollState poll;  // CPU and growth histories, cooldowns, active alerts
};

// The class declares shared_ ahead of the public references, so it exists when they bind to its
// fields.
MonitorEngine::MonitorEngine(IProcessSource& source, IClock& clock, std::chrono::milliseconds stopTimeout)
    : shared_(std::make_shared<Shared>(source, clock)),
      paused(shared_->paused),
      pollIntervalMs(shared_->pollIntervalMs),
      exclusions(shared_->exclusions),
      stopTimeout_(stopTimeout) {}

MonitorEngine::~MonitorEngine() { Stop(); }

void MonitorEngine::SetRules(const SharedRuleList* rules) { shared_->rules.store(rules); }

void MonitorEngine::SetSink(IAlertSink* sink) { shared_->sink.store(sink); }

void MonitorEngine::SetGuiQuotas(GuiQuotas quotas) {
    shared_->gdiQuota.store(quotas.gdi);
    shared_->userQuota.store(quotas.user);
}

void MonitorEngine::SetHandleCensus(IHandleCensus* census) { shared_->handleCensus.store(census); }

std::uint32_t MonitorEngine::ProcessorCount() const { return shared_->processorCount; }

std::shared_ptr<const ProcessTable> MonitorEngine::LatestProcessTable() const {
    std::lock_guard lock(shared_->tableMutex);
    return shared_->latestTable;
}

void MonitorEngine::AddProcessViewer() { shared_->processViewers.fetch_add(1); }

void MonitorEngine::RemoveProcessViewer() { shared_->processViewers.fetch_sub(1); }

bool MonitorEngine::IsRunning() const {
    std::lock_guard guard(control_);
    // True from a successful Start until Stop takes the thread out, even if that thread is still
    // finishing a poll.
    return thread_.joinable();
}

std::shared_ptr<MonitorEngine::Run> MonitorEngine::CurrentRun() const {
    std::lock_guard guard(control_);
    // A co-owning copy, so the caller can use the run without holding control_ while Stop drops
    // it.
    return run_;
}

void MonitorEngine::Start() {
    std::future<std::uint32_t> threadId;
    {
        std::lock_guard guard(control_);
        if (thread_.joinable()) {
            DebugTrace(L"MonitorEngine::Start - Already running");
            return;
        }
        // Each start gets a fresh Run, so histories and cooldowns begin empty, and a detached
        // thread of an earlier run keeps its own stop flag.
        auto run = std::make_shared<Run>(shared_);
        std::promise<std::uint32_t> started;
        threadId = started.get_future();
        try {
            thread_ = std::thread([run, started = std::move(started)]() mutable {
                // The id first: at idle priority a busy machine may keep the thread waiting a while.
                started.set_value(CurrentThreadNumber());
                LowerCurrentThreadPriority();
                MonitorLoop(*run);
                run->MarkFinished();
            });
        } catch (const std::system_error& e) {
            DebugTrace(L"MonitorEngine::Start - CreateThread failed: %u", static_cast<std::uint32_t>(e.code().value()));
            return;
        }
        // Set only once the thread exists: a failed creation leaves both members empty, and Start
        // can be called again.
        run_ = std::move(run);
    }
    // get() blocks until the new thread has delivered its id, hence outside control_.
    DebugTrace(L"MonitorEngine::Start - Monitor thread started (TID %u, interval %u ms)", threadId.get(),
               shared_->pollIntervalMs.load());
}

void MonitorEngine::Stop() {
    std::shared_ptr<Run> run;
    std::thread thread;
    {
        std::lock_guard guard(control_);
        // Taken out under the lock, so of two concurrent calls only one gets the run; the other
        // finds null and waits for nothing.
        run = std::move(run_);
        thread = std::move(thread_);
    }
    if (run) {
        run->RequestStop();
        if (run->WaitFinished(stopTimeout_)) {
            thread.join();
        } else {
            // Still inside a poll: let it finish on its own. It keeps its run state and the shared
            // settings alive; everything else of this run is dropped here.
            DebugTrace(L"MonitorEngine::Stop - Monitor thread still busy after %u ms; left to end on its own",
                       static_cast<std::uint32_t>(stopTimeout_.count()));
            thread.detach();
        }
    }
    DebugTrace(L"MonitorEngine::Stop - Stopped");
}

void MonitorEngine::Pause() {
    // The flag goes up before the alerts are cleared. In the other order, a poll could set alerts
    // after the clearing, still read false at its end and leave them active during the pause. A
    // repeated Pause clears again but does not notify the sink twice.
    const bool wasPaused = shared_->paused.exchange(true);
    IAlertSink* const sink = shared_->sink.load();
    if (const std::shared_ptr<Run> run = CurrentRun()) run->poll.evaluator.ClearActiveAlerts(sink);
    if (!wasPaused && sink) sink->OnPausedChanged(true);
}

void MonitorEngine::Resume() {
    const bool wasPaused = shared_->paused.exchange(false);
    IAlertSink* const sink = shared_->sink.load();
    if (wasPaused && sink) sink->OnPausedChanged(false);
}

void MonitorEngine::MonitorLoop(Run& run) {
    DebugTrace(L"MonitorEngine::MonitorLoop - Entering loop");
    const Shared& shared = *run.shared;
    // The wait comes first, so with the default of 30000 ms the first poll runs 30 seconds after
    // the start. A changed interval applies from the next wait.
    while (!run.WaitForStop(std::chrono::milliseconds(shared.pollIntervalMs.load()))) {
        if (shared.paused.load()) continue;
        try {
            Poll(run);
        } catch (const std::exception& e) {
            // Out of memory, in practice: this poll is lost, the next one may fare better.
            DebugTrace(L"MonitorEngine::Poll - Failed: %s", Utf8ToWide(e.what()));
        }
        // A pause that came during the poll cleared the active alerts before the poll set them
        // anew: while paused, none is active.
        if (shared.paused.load()) run.poll.evaluator.ClearActiveAlerts(shared.sink.load());
    }
    DebugTrace(L"MonitorEngine::MonitorLoop - Exiting loop");
}

void MonitorEngine::Poll(Run& run) {
    Shared& shared = *run.shared;
    // One version of the rules and of the exclusions for the whole poll, whatever changes meanwhile.
    const SharedRuleList* const published = shared.rules.load();
    const std::shared_ptr<const RuleList> rules = published ? published->Get() : nullptr;
    const std::shared_ptr<const ExclusionList> exclusions = shared.exclusions.Get();
    const SamplingScope scope = shared.processViewers.load() > 0 ? SamplingScope::Every : SamplingScope::Covered;
    // The samples go to the published table instead of being dropped: no extra work for the poll.
    auto table = std::make_shared<ProcessTable>();
    IAlertSink* const sink = shared.sink.load();
    const auto started = std::chrono::steady_clock::now();
    // False when the snapshot failed, or when there are neither rules nor a viewer. The previously
    // published table then stays the latest, and the sink is told of 0 processes.
    const bool enumerated =
        PollOnce(run.poll,
                 {shared.source, shared.clock, shared.processorCount, rules.get(), *exclusions,
                  GuiQuotas{shared.gdiQuota.load(), shared.userQuota.load()}, sink, scope,
                  shared.handleCensus.load()},
                 table.get());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    // Counted before the table is moved into Publish, which leaves the pointer null.
    const auto processes = enumerated ? static_cast<std::uint32_t>(table->samples.size()) : 0u;
    if (enumerated) shared.Publish(std::move(table));
    if (sink) {
        sink->OnPollEnded({processes, took.count(), rules, run.poll.evaluator.Violations()});
    }
}

}  // namespace quenmarl
