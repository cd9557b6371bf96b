// The records the engine reports and the sink interface it reports through.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/clock.h"

namespace quenmarl {

// One raised alert.
struct AlertRecord {
    LocalDateTime time;
    std::uint32_t pid = 0;
    std::wstring processName;
    std::uint32_t ruleId = 0;
    std::wstring violation;

    friend bool operator==(const AlertRecord&, const AlertRecord&) = default;
};

// One (process, rule) pair in violation at the latest poll.
struct ActiveAlert {
    std::uint32_t pid = 0;
    std::uint32_t ruleId = 0;
    std::wstring processName;
    std::wstring violation;
    LocalDateTime firstSeen;
    LocalDateTime lastSeen;

    friend bool operator==(const ActiveAlert&, const ActiveAlert&) = default;
};

using ActiveAlertList = std::vector<ActiveAlert>;

class IAlertSink {
public:
    virtual void OnAlert(const AlertRecord& alert) = 0;
    // The whole active set, in key order (pid, then rule id), whenever its keys changed.
    virtual void OnActiveAlertsChanged(const ActiveAlertList& alerts) { (void)alerts; }
    // Monitoring was paused or resumed (called on the thread that did it, after the change).
    virtual void OnPausedChanged(bool paused) { (void)paused; }
    virtual ~IAlertSink() = default;
};

}  // namespace quenmarl
