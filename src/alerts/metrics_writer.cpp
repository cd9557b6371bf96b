#include "alerts/metrics_writer.h"

#include <utility>

#include "common/trace.h"

namespace quenmarl {

MetricsWriter::MetricsWriter(FolderSource folder, IMetricsFile& file, std::wstring version)
    : folder_(std::move(folder)), file_(file) {
    state_.version = std::move(version);
}

void MetricsWriter::OnAlert(const AlertRecord& alert) {
    std::lock_guard lock(mutex_);
    ++state_.alertsByRule[alert.ruleId].alerts;
}

void MetricsWriter::OnPollEnded(const PollSummary& poll) {
    std::wstring folder = folder_();  // outside the lock: the settings hold their own
    std::unique_lock lock(mutex_);
    ++state_.polls;
    state_.lastPollSeconds = poll.durationSeconds;
    state_.lastPollProcesses = poll.processes;
    state_.rules = poll.rules;
    if (poll.rules) {
        // Each counted rule under the pattern it has now; backwards, so the first of a repeated id wins.
        for (auto rule = poll.rules->rbegin(); rule != poll.rules->rend(); ++rule) {
            const auto count = state_.alertsByRule.find(rule->id);
            if (count != state_.alertsByRule.end() && count->second.pattern != rule->processPattern) {
                count->second.pattern = rule->processPattern;
            }
        }
    }
    // A pause that came during the poll stands: while paused nothing is in violation.
    if (state_.paused || (folder.empty() && writtenFolder_.empty())) {
        state_.violations.clear();
    } else {
        state_.violations.assign(poll.violations.begin(), poll.violations.end());
    }
    Refresh(std::move(folder), lock);
}

void MetricsWriter::OnPausedChanged(bool paused) {
    std::wstring folder = folder_();
    std::unique_lock lock(mutex_);
    state_.paused = paused;
    if (paused) state_.violations.clear();  // the engine cleared its active alerts
    Refresh(std::move(folder), lock);
}

void MetricsWriter::Retire() {
    std::unique_lock lock(mutex_);
    if (retired_) return;
    retired_ = true;
    pending_.reset();
    if (writing_) return;  // the thread writing removes the file when its write is done
    const std::wstring folder = std::exchange(writtenFolder_, {});
    lock.unlock();
    if (!folder.empty()) file_.Remove(folder);
}

void MetricsWriter::Refresh(std::wstring folder, std::unique_lock<std::mutex>& lock) {
    // Off, and no file of ours anywhere: nothing to build, nothing to remove.
    if (retired_ || (folder.empty() && writtenFolder_.empty() && !writing_)) return;
    std::string text = folder.empty() ? std::string() : MetricsText(state_);
    pending_ = Job{std::move(folder), std::move(text)};
    if (writing_) return;
    writing_ = true;
    std::wstring trace;  // traced after the lock is left
    while (pending_ && !retired_) {
        const Job job = std::move(*pending_);
        pending_.reset();
        const std::wstring before = writtenFolder_;
        lock.unlock();
        if (!trace.empty()) TraceLine(std::exchange(trace, {}));
        std::optional<std::wstring> removeError;
        if (!before.empty() && before != job.folder) removeError = file_.Remove(before);
        std::optional<std::wstring> writeError;
        if (!job.folder.empty()) writeError = file_.Write(job.folder, job.text);
        if (removeError) DebugTrace(L"MetricsWriter::Write - Cannot remove the file in %s: %s", before, *removeError);
        lock.lock();
        if (before != job.folder) writtenFolder_.clear();
        if (job.folder.empty()) continue;
        if (!writeError) {
            writtenFolder_ = job.folder;
            if (!failingFolder_.empty()) trace = Format(L"MetricsWriter::Write - Written to %s again", job.folder);
            failingFolder_.clear();
        } else if (failingFolder_ != job.folder) {
            // Once per streak: the next polls try again without a word until one succeeds.
            trace = Format(L"MetricsWriter::Write - Cannot write the file in %s: %s", job.folder, *writeError);
            failingFolder_ = job.folder;
        }
    }
    std::wstring retiredFolder;
    if (retired_) retiredFolder = std::exchange(writtenFolder_, {});
    writing_ = false;
    lock.unlock();
    if (!trace.empty()) TraceLine(trace);
    if (!retiredFolder.empty()) file_.Remove(retiredFolder);
    lock.lock();
}

}  // namespace quenmarl
