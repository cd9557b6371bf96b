// AlertHistory: the newest alerts of the run, oldest first, at most 1000, with the flag that tells
// the windows to refill their alert lists. One lock guards the records and the flag; every operation
// takes it for its own duration only, and readers get copies.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/alert_sink.h"

namespace quenmarl {

class AlertHistory {
public:
    static constexpr std::size_t kCapacity = 1000;

    AlertHistory() = default;
    AlertHistory(const AlertHistory&) = delete;
    AlertHistory& operator=(const AlertHistory&) = delete;

    // Adds a record at the end, dropping the oldest when the history is full; marks the change.
    void Append(AlertRecord record);
    // Replaces the whole content with the last kCapacity records given, in their order; marks the change.
    void Replace(std::vector<AlertRecord> records);
    // Removes every record; marks the change.
    void Clear();
    // Asks the windows to refill their lists at their next refresh.
    void MarkChanged();
    // Gives the record that holds the evidence `old` the evidence `fresh` instead, and marks the
    // change. False when no record holds it any more (it was pushed out or cleared).
    bool ReplaceEvidence(const AlertEvidence* old, std::shared_ptr<const AlertEvidence> fresh);

    // All records, oldest first.
    std::vector<AlertRecord> Snapshot() const;
    std::size_t Size() const;
    // The evidence the history holds now for that alert (the newest record of the same time,
    // process, rule and violation): a dump that ended since a window copied the record replaced it.
    // Null when the record is gone or has none.
    std::shared_ptr<const AlertEvidence> EvidenceOf(const AlertRecord& record) const;
    // When the change flag is set: clears it and returns the newest `count` records, oldest of them
    // first. Nothing when no change was marked since the last call.
    std::optional<std::vector<AlertRecord>> TakeNewestIfChanged(std::size_t count);

private:
    mutable std::mutex mutex_;
    std::deque<AlertRecord> records_;
    bool changed_ = false;
};

// The program's history, one for the whole process.
AlertHistory& GlobalAlertHistory();

}  // namespace quenmarl
