// The event an alert writes to the Windows Application log, under the source "Quenmarl".
//
// Two events, both warnings: 1000 for an alert that broke a fixed limit (handles, working set,
// private bytes, CPU, threads, GDI or USER objects), 1001 for one that broke only growth limits or
// quota shares. Each carries four insertion strings, in this order: the process name, the pid, the
// violation text and the rule id; the message table in the program (res/quenmarl_events.mc) reads
// them as "Quenmarl alert: %1 (PID %2): %3 (rule %4)". Event Viewer shows the strings even where
// the source is not registered and the text cannot be found.
//
// The Windows writer (event_log_win.h) opens the source at its first event; tests use a fake.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/alert_sink.h"

namespace quenmarl {

// Event ids as Event Viewer shows them.
inline constexpr std::uint16_t kEventThresholdAlert = 1000;
inline constexpr std::uint16_t kEventGrowthAlert = 1001;

struct AlertEvent {
    std::uint16_t id = kEventThresholdAlert;
    std::array<std::wstring, 4> strings;  // process name, pid, violation, rule id

    friend bool operator==(const AlertEvent&, const AlertEvent&) = default;
};

// The event of one alert. A record without violation bits (one read back from the alert log) counts
// as a threshold alert.
AlertEvent AlertEventFor(const AlertRecord& alert);

class IAlertEventLog {
public:
    virtual ~IAlertEventLog() = default;
    // Writes one warning event. False when the platform refused it; the caller has nothing to show.
    virtual bool Report(const AlertEvent& event) = 0;
};

}  // namespace quenmarl
