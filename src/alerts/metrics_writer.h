// MetricsWriter: keeps the state the metrics file shows, from what the engine reports, and rewrites
// the file in the folder of the MetricsFolder setting after every poll and at once when monitoring
// is paused or resumed. The folder is read afresh for every write; an empty folder turns the file
// off, and then nothing is built or written. When the folder changes (or is emptied), the file in
// the old one is removed, as it is at exit: a file left behind would show alerts that nobody watches.
//
// A failed write is traced once until a write succeeds again, and tried anew at the next poll.
// Writing happens on the thread that reported (the monitor thread after a poll, the user-interface
// thread on a pause); a write asked for while another thread is writing is done by that thread next,
// so no reporting thread waits for another's file operations.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "alerts/metrics_text.h"
#include "engine/alert_sink.h"

namespace quenmarl {

// The file in its folder. Write replaces `folder`\quenmarl.prom with the bytes in one step (a
// reader sees the old file or the new one); Remove deletes it. Both name what failed, or nothing.
class IMetricsFile {
public:
    virtual std::optional<std::wstring> Write(const std::wstring& folder, std::string_view bytes) = 0;
    virtual std::optional<std::wstring> Remove(const std::wstring& folder) = 0;
    virtual ~IMetricsFile() = default;
};

class MetricsWriter final : public IAlertSink {
public:
    using FolderSource = std::function<std::wstring()>;
    // `file` is not owned and must outlive the writer.
    MetricsWriter(FolderSource folder, IMetricsFile& file, std::wstring version);
    MetricsWriter(const MetricsWriter&) = delete;
    MetricsWriter& operator=(const MetricsWriter&) = delete;

    void OnAlert(const AlertRecord& alert) override;
    void OnPollEnded(const PollSummary& poll) override;
    void OnPausedChanged(bool paused) override;

    // At exit, once monitoring has stopped: removes the file and writes no more.
    void Retire();

private:
    // Builds the text for the current folder and writes it, or hands it to the thread writing now.
    void Refresh(std::wstring folder, std::unique_lock<std::mutex>& lock);

    const FolderSource folder_;
    IMetricsFile& file_;
    std::mutex mutex_;  // guards everything below; never held during file operations
    MetricsState state_;
    struct Job {
        std::wstring folder;  // empty: only remove the file written before
        std::string text;
    };
    std::optional<Job> pending_;
    bool writing_ = false;        // a thread is in the write loop
    bool retired_ = false;
    std::wstring writtenFolder_;  // where the file is, as last written; empty: nowhere
    std::wstring failingFolder_;  // the folder of the failure streak being traced; empty: none
};

}  // namespace quenmarl
