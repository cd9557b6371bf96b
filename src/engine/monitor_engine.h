// MonitorEngine: the monitor thread and the state that lives from one poll to the next.
// Public contract used by the rest of the program; internals belong to the engine.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "common/clock.h"
#include "common/snapshot.h"
#include "engine/alert_sink.h"
#include "engine/rule.h"

namespace quenmarl {

class IHandleCensus;
class IProcessSource;
struct ProcessTable;

class MonitorEngine {
    // What the monitor thread reads besides its own run state. The thread co-owns it, so a thread
    // that outlives a timed-out Stop (and even the engine) never reads freed memory.
    struct Shared;
    std::shared_ptr<Shared> shared_;

public:
    static constexpr std::chrono::milliseconds kStopTimeout{10000};

    // The source and the clock are not owned and must outlive the monitor thread.
    MonitorEngine(IProcessSource& source, IClock& clock, std::chrono::milliseconds stopTimeout = kStopTimeout);
    ~MonitorEngine();  // Stop
    MonitorEngine(const MonitorEngine&) = delete;
    MonitorEngine& operator=(const MonitorEngine&) = delete;

    void Start();
    void Stop();
    void Pause();
    void Resume();
    bool IsRunning() const;

    // The rule store's published rule list (not owned); read once per poll.
    void SetRules(const SharedRuleList* rules);
    // The receiver of alerts (not owned).
    void SetSink(IAlertSink* sink);
    // The per-process GDI and USER quotas that quota shares are taken of; 10000 each until set.
    void SetGuiQuotas(GuiQuotas quotas);
    // Reads the handles by type of a process whose alert broke a handle limit (not owned; must
    // outlive the monitor thread). Null until set: alerts carry no handle types.
    void SetHandleCensus(IHandleCensus* census);

    // Written by settings and the main window, read by the monitor thread once per cycle.
    std::atomic<bool>& paused;
    std::atomic<std::uint32_t>& pollIntervalMs;
    // The global exclusion patterns, replaced whole; each poll reads one version.
    SharedSnapshot<ExclusionList>& exclusions;

    // The process table of the latest poll that enumerated processes (any thread), or null before
    // the first. Each poll publishes a new one; a reader keeps the version it took.
    std::shared_ptr<const ProcessTable> LatestProcessTable() const;
    // While at least one viewer is registered (the main window's Processes tab, while shown), each
    // poll measures every process that is not excluded, not only those the rules cover.
    void AddProcessViewer();
    void RemoveProcessViewer();

    // Logical processors as the platform reported them at construction (at least 1).
    std::uint32_t ProcessorCount() const;

private:
    // One monitoring run, from Start to the end of its thread: the stop signal, the CPU history,
    // the growth histories, the cooldowns and the active alerts. Co-owned by the thread.
    struct Run;
    static void MonitorLoop(Run& run);
    static void Poll(Run& run);
    std::shared_ptr<Run> CurrentRun() const;

    const std::chrono::milliseconds stopTimeout_;
    mutable std::mutex control_;  // guards run_ and thread_ (never held while waiting or calling the sink)
    std::shared_ptr<Run> run_;
    std::thread thread_;
};

}  // namespace quenmarl
