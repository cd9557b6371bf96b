/*
 * Keeps alerts in a deque that grows at the back and is trimmed at the front, so position gives
 * age. Changes to the records set changed_ under the same lock, and TakeNewestIfChanged clears it
 * and copies under that lock, so no change is lost in between. Evidence is swapped by pointer, so
 * earlier copies of a record keep the old one.
 */
#include "alerts/alert_history.h"

#include <algorithm>
#include <iterator>

namespace quenmarl {

void AlertHistory::Append(AlertRecord record) {
    std::lock_guard lock(mutex_);
    while (records_.size() >= kCapacity) records_.pop_front();
    records_.push_back(std::move(record));
    changed_ = true;
}

void AlertHistory::Replace(std::vector<AlertRecord> records) {
    // Given 1200 records, skip is 200 and those at 200 to 1199 stay.
    const std::size_t skip = records.size() > kCapacity ? records.size() - kCapacity : 0;
    std::deque<AlertRecord> fresh(std::make_move_iterator(records.begin() + static_cast<std::ptrdiff_t>(skip)),
                                  std::make_move_iterator(records.end()));
    std::lock_guard lock(mutex_);
    records_.swap(fresh);
    changed_ = true;
    // `fresh` holds the old records now; they are freed after the lock is released.
}

void AlertHistory::Clear() {
    // Declared before the lock, so destroyed after it: the old records are freed with the mutex
    // released.
    std::deque<AlertRecord> old;
    std::lock_guard lock(mutex_);
    records_.swap(old);
    changed_ = true;
}

void AlertHistory::MarkChanged() {
    std::lock_guard lock(mutex_);
    changed_ = true;
}

bool AlertHistory::ReplaceEvidence(const AlertEvidence* old, std::shared_ptr<const AlertEvidence> fresh) {
    // A null `old` would otherwise match the newest record without evidence.
    if (!old) return false;
    std::lock_guard lock(mutex_);
    // The record is most likely among the newest.
    for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
        // Identity is the address, not the content.
        if (it->evidence.get() != old) continue;
        it->evidence.swap(fresh);  // the caller still holds `old`, so nothing is freed under the lock
        changed_ = true;
        return true;
    }
    return false;
}

std::vector<AlertRecord> AlertHistory::Snapshot() const {
    std::lock_guard lock(mutex_);
    return {records_.begin(), records_.end()};
}

std::size_t AlertHistory::Size() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

std::shared_ptr<const AlertEvidence> AlertHistory::EvidenceOf(const AlertRecord& record) const {
    std::lock_guard lock(mutex_);
    for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
        // Evidence is left out of the comparison because it may have been replaced since the copy.
        if (it->time == record.time && it->pid == record.pid && it->ruleId == record.ruleId &&
            it->violationBits == record.violationBits && it->processName == record.processName &&
            it->violation == record.violation) {
            return it->evidence;
        }
    }
    return nullptr;
}

std::optional<std::vector<AlertRecord>> AlertHistory::TakeNewestIfChanged(std::size_t count) {
    std::lock_guard lock(mutex_);
    if (!changed_) return std::nullopt;
    // One flag serves all callers: the next gets nothing until another change.
    changed_ = false;
    // Asking for 50 of 20 records gives all 20.
    const std::size_t n = std::min(count, records_.size());
    return std::vector<AlertRecord>(records_.end() - static_cast<std::ptrdiff_t>(n), records_.end());
}

AlertHistory& GlobalAlertHistory() {
    // Never destroyed: dialog threads still running when the process ends may use it.
    static AlertHistory* const history = new AlertHistory;
    return *history;
}

}  // namespace quenmarl
