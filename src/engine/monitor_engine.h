// MonitorEngine: the monitor thread and the state that lives from one poll to the next.
// Public contract used by the rest of the program; internals belong to the engine.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/clock.h"
#include "common/snapshot.h"
#include "engine/alert_sink.h"
#include "engine/rule.h"

namespace quenmarl {

class IProcessSource;

class MonitorEngine {
public:
    MonitorEngine(IProcessSource& source, IClock& clock);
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

    // Written by settings and the main window, read by the monitor thread once per cycle.
    std::atomic<bool> paused{false};
    std::atomic<std::uint32_t> pollIntervalMs{30000};
    // The global exclusion patterns, replaced whole; each poll reads one version.
    SharedSnapshot<ExclusionList> exclusions;

    // ... engine internals (sampling, evaluation, the thread) follow.
};

}  // namespace quenmarl
