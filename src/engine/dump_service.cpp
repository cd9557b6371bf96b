/*
 * Writes requested dumps one at a time on a worker thread that the first accepted request starts.
 * Request accepts or refuses under the mutex and queues the job; Work takes it, calls Run without
 * the mutex and passes the outcome to the finished callback. Run opens the folder, checks the
 * day's count, makes room, writes the dump and makes room again for its real size. The service and
 * the worker share State through a shared_ptr, so a worker that outlives the service still has
 * what it uses.
 */
#include "engine/dump_service.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>

#include "common/format.h"
#include "common/trace.h"

namespace quenmarl {
namespace {

constexpr std::uint64_t kBytesPerMB = 1024 * 1024;

bool SameDay(const LocalDateTime& a, const LocalDateTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

// What one dump came to, for the worker to record under the lock.
struct JobResult {
    DumpOutcome outcome;
    std::optional<std::uint64_t> writtenBytes;  // a dump was written and kept
};

}  // namespace

struct DumpService::State {
    State(PlatformFactory makePlatform, LimitsSource limits, std::uint32_t ownPid, Finished finished)
        : makePlatform(std::move(makePlatform)), limits(std::move(limits)), ownPid(ownPid), finished(std::move(finished)) {}

    const PlatformFactory makePlatform;
    const LimitsSource limits;
    const std::uint32_t ownPid;
    const Finished finished;

    // Not held while limits, the platform or finished are called, so a slow dump does not block
    // Request.
    std::mutex mutex;
    // Serves several events: new work or a stop for the worker, and the end of a callback or of
    // the worker for Stop. That is why every signal is notify_all.
    std::condition_variable changed;
    // Guarded by the mutex:
    std::vector<DumpRequest> waiting;  // oldest first; no more than kMaxWaiting, and nothing allocated before the first
    // Set while a job is in Run, so that Request can refuse a second dump of that process and
    // count this one as pending.
    std::optional<std::uint32_t> runningPid;
    bool stopping = false;
    bool workerEnded = false;
    unsigned callbacksRunning = 0;
    LocalDateTime day;             // the day writtenOnDay counts
    std::size_t writtenOnDay = 0;  // dumps of that day, by this run or (from the folder) earlier ones
    std::optional<std::uint64_t> lastWrittenBytes;

    // The worker's alone:
    std::unique_ptr<IDumpPlatform> platform;

    void Work();
    JobResult Run(const DumpRequest& job);
    // Removes the oldest `count` dumps, tracing each; the ones that could not be removed stay in `own`.
    void RemoveOldest(IDumpFolder& folder, std::vector<OwnDump>& own, std::size_t count, std::uint32_t limitMB);
};

void DumpService::State::Work() {
    std::unique_lock lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return stopping || !waiting.empty(); });
        // Tested before the queue is read, so a stop wins over waiting jobs.
        if (stopping) break;
        const DumpRequest job = std::move(waiting.front());
        waiting.erase(waiting.begin());
        // Set under the same lock that takes the job off the queue, so Request sees the job as
        // waiting or running and never as neither.
        runningPid = job.pid;
        lock.unlock();

        JobResult result = Run(job);

        lock.lock();
        // Cleared under the same lock that raises writtenOnDay, so Request counts a written dump
        // once, either as pending or as written.
        runningPid.reset();
        if (result.writtenBytes) {
            lastWrittenBytes = result.writtenBytes;
            if (!SameDay(day, job.time)) {
                day = job.time;
                writtenOnDay = 0;
            }
            ++writtenOnDay;
        }
        if (stopping) break;  // the program is ending: nobody takes the outcome any more
        // Raised under the lock that has just found stopping false. Stop therefore either prevents
        // the callback or waits for it.
        ++callbacksRunning;
        lock.unlock();
        // Called without the mutex, so the callback may call Request. It must not call Stop or
        // destroy the service, as Stop would wait for this same callback to return.
        finished(std::move(result.outcome));
        lock.lock();
        --callbacksRunning;
        changed.notify_all();
    }
    // The thread does nothing after this but release the lock and return, so a join that follows
    // is short.
    workerEnded = true;
    changed.notify_all();
}

JobResult DumpService::State::Run(const DumpRequest& job) {
    JobResult result;
    result.outcome.evidence = job.evidence;
    // Moves result out, so a call to fail must be the last use of it; each caller returns its
    // value at once.
    const auto fail = [&](std::wstring reason) {
        DebugTrace(L"DumpService::Write - Dump of %s (PID %u) failed: %s", job.processName, job.pid, reason);
        result.outcome.dump = AlertEvidence::Dump::Failed;
        result.outcome.text = DumpFailedText(reason);
        return std::move(result);
    };

    // Asked again for each job, so limits changed while the job waited apply to it.
    const DumpLimits bounds = limits();
    const std::uint64_t limitBytes = std::uint64_t{bounds.folderLimitMB} * kBytesPerMB;
    // Made by the worker at its first job and kept for later ones. If the factory gives null, the
    // next job tries again.
    if (!platform) platform = makePlatform();
    if (!platform) return fail(L"dumps cannot be written on this system");
    std::wstring whyNot;
    const std::unique_ptr<IDumpFolder> folder = platform->OpenFolder(whyNot);
    if (!folder) return fail(whyNot);

    std::vector<DumpFolderFile> files = folder->Files();
    // A dump left unfinished when an earlier run ended in the middle of it.
    for (const DumpFolderFile& file : files) {
        if (IsLeftoverDumpTemporary(file.name) && folder->Remove(file.name)) {
            DebugTrace(L"DumpService::Write - Removed the unfinished dump %s", file.name);
        }
    }
    std::vector<OwnDump> own = OwnDumps(files);

    // The day's count survives a restart through the folder's names; within a run, dumps removed
    // for the folder limit still count.
    std::size_t written = DumpsOnDay(own, job.time);
    std::optional<std::uint64_t> lastWritten;
    {
        std::lock_guard lock(mutex);
        // The larger count wins: if this run wrote 5 dumps today and 2 of them were removed for
        // space, the folder shows 3 but 5 still count.
        if (SameDay(day, job.time)) written = std::max(written, writtenOnDay);
        day = job.time;
        // Stored for Request, which can then refuse at once without reading the folder.
        writtenOnDay = written;
        lastWritten = lastWrittenBytes;
    }
    // Request has checked this already, but before the first job of a day it does not know the
    // dumps that earlier runs left in the folder.
    if (written >= bounds.maxPerDay) {
        const std::wstring why = Format(L"the limit of %u dumps a day is reached", bounds.maxPerDay);
        DebugTrace(L"DumpService::Write - Dump of %s (PID %u) skipped: %s", job.processName, job.pid, why);
        result.outcome.dump = AlertEvidence::Dump::Skipped;
        result.outcome.text = DumpSkippedText(why);
        return result;
    }

    // Uses the list read at the start, so the names of leftovers just removed still count as
    // taken.
    const std::wstring name = UniqueDumpFileName(job.processName, job.pid, job.time, files);
    // Room is made before the write from an estimate, so the folder need not go over its limit
    // while the dump is written.
    RemoveOldest(*folder, own, DumpsToRemove(own, EstimatedDumpBytes(lastWritten, own), limitBytes), bounds.folderLimitMB);

    const auto start = std::chrono::steady_clock::now();
    const DumpWriteResult dump = folder->WriteDump(job.pid, job.processName, name);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (!dump.written) return fail(dump.error);

    // Even an empty folder could not hold this dump. The test comes before the second round of
    // removals, which would otherwise delete every older dump for a file that is not kept.
    if (dump.bytes > limitBytes) {
        DebugTrace(L"DumpService::Write - %s (%llu bytes) is over the dump folder limit of %u MB; deleted", dump.path,
                   dump.bytes, bounds.folderLimitMB);
        folder->Remove(name);
        return fail(Format(L"the dump of %llu bytes is over the dump folder limit of %u MB", dump.bytes,
                           bounds.folderLimitMB));
    }
    // Larger than expected: older dumps make room for it.
    RemoveOldest(*folder, own, DumpsToRemove(own, dump.bytes, limitBytes), bounds.folderLimitMB);

    DebugTrace(L"DumpService::Write - Dump of %s (PID %u) written: %s, %llu bytes, %llu ms", job.processName, job.pid,
               dump.path, dump.bytes, static_cast<unsigned long long>(ms.count()));
    result.outcome.dump = AlertEvidence::Dump::Written;
    result.outcome.path = dump.path;
    // Set only here, so failed, skipped and oversized dumps do not count for the day or change the
    // size estimate.
    result.writtenBytes = dump.bytes;
    return result;
}

void DumpService::State::RemoveOldest(IDumpFolder& folder, std::vector<OwnDump>& own, std::size_t count,
                                      std::uint32_t limitMB) {
    std::vector<OwnDump> kept;
    for (std::size_t i = 0; i < own.size(); ++i) {
        // With dumps A, B and C and a count of 2, a B that cannot be removed leaves B and C in
        // own.
        if (i < count && folder.Remove(own[i].name)) {
            DebugTrace(L"DumpService::MakeRoom - Removed %s (%llu bytes) for the dump folder limit of %u MB", own[i].name,
                       own[i].bytes, limitMB);
            continue;
        }
        if (i < count) DebugTrace(L"DumpService::MakeRoom - Could not remove %s", own[i].name);
        // The order is kept, because the next DumpsToRemove counts from the oldest again.
        kept.push_back(std::move(own[i]));
    }
    own = std::move(kept);
}

DumpService::DumpService(PlatformFactory makePlatform, LimitsSource limits, std::uint32_t ownPid, Finished finished)
    : state_(std::make_shared<State>(std::move(makePlatform), std::move(limits), ownPid, std::move(finished))) {}

// Does not wait for a running dump, but leaves worker_ joined or detached; destroying a joinable
// std::thread would end the program. After an earlier Stop there is no worker left to deal with.
DumpService::~DumpService() { Stop(std::chrono::milliseconds(0)); }

std::optional<std::wstring> DumpService::Request(DumpRequest request) {
    const DumpLimits bounds = state_->limits();
    std::optional<std::wstring> why;
    bool startFailed = false;
    {
        State& s = *state_;
        std::lock_guard lock(s.mutex);
        const bool queued = std::any_of(s.waiting.begin(), s.waiting.end(),
                                        [&request](const DumpRequest& waiting) { return waiting.pid == request.pid; });
        // Accepted jobs use up the day's limit before they are written. With a limit of 3, one
        // dump written, one running and one waiting, the next request is refused.
        const std::size_t pending = s.waiting.size() + (s.runningPid ? 1 : 0);
        const std::size_t written = SameDay(s.day, request.time) ? s.writtenOnDay : 0;
        if (s.stopping) {
            why = L"the program is ending";
        } else if (request.pid == s.ownPid) {
            why = L"this is the program itself";
        } else if (queued || s.runningPid == request.pid) {
            // An empty runningPid equals no process id, so an idle worker does not lead here.
            why = L"a dump of this process is already running or waiting";
        } else if (written + pending >= bounds.maxPerDay) {
            why = Format(L"the limit of %u dumps a day is reached", bounds.maxPerDay);
        } else if (s.waiting.size() >= kMaxWaiting) {
            why = L"too many dumps are waiting";
        } else {
            if (!worker_.joinable()) {
                try {
                    // The thread gets its own shared_ptr to the state and not this, so it can run
                    // on after the service is gone. It then waits for the mutex held here and
                    // finds the request already queued.
                    worker_ = std::thread([state = state_] { state->Work(); });
                } catch (const std::system_error&) {
                    // worker_ stays without a thread, so the next request tries to start one
                    // again.
                    startFailed = true;
                }
            }
            if (!startFailed) {
                // Copied rather than moved, because the trace after the lock still reads the name
                // and id.
                s.waiting.push_back(request);
                s.changed.notify_all();
            } else {
                why = L"the dump worker cannot start";
            }
        }
    }
    if (why) {
        DebugTrace(L"DumpService::Request - Dump of %s (PID %u) skipped: %s", request.processName, request.pid, *why);
        return DumpSkippedText(*why);
    }
    DebugTrace(L"DumpService::Request - Dump of %s (PID %u) requested", request.processName, request.pid);
    return std::nullopt;
}

void DumpService::Stop(std::chrono::milliseconds wait) {
    State& s = *state_;
    {
        std::unique_lock lock(s.mutex);
        // Nothing sets this back, so a stopped service refuses every later request.
        s.stopping = true;
        // Waiting requests are dropped and get no outcome.
        s.waiting.clear();
        s.changed.notify_all();
        // An outcome being handed over finishes first (a post only queues a message).
        s.changed.wait(lock, [&s] { return s.callbacksRunning == 0; });
        // An idle worker wakes and ends at once; one inside a dump gets at most this long.
        if (worker_.joinable()) s.changed.wait_for(lock, wait, [&s] { return s.workerEnded; });
    }
    // No worker was ever started, or an earlier Stop has joined or detached it.
    if (!worker_.joinable()) return;
    bool ended;
    {
        std::lock_guard lock(s.mutex);
        ended = s.workerEnded;
    }
    if (ended) {
        worker_.join();
    } else {
        DebugTrace(L"DumpService::Stop - A dump is still running; it is left to finish on its own");
        worker_.detach();  // it holds the state it works on
    }
}

}  // namespace quenmarl
