// Dumps on alert: requests from the tray window's thread, written one at a time on a worker thread of
// the service's own, within the day's limit and the dumps folder's size limit.
//
// IDumpRequests is what alert notification sees: it asks for a dump and learns at once whether it is
// skipped (the program itself, a dump of that process already running or waiting, the day's limit,
// too many waiting). A request taken is written later; its outcome (written, failed, or skipped when
// the folder shows the day's limit already reached) goes to the Finished callback, on the worker
// thread, together with the evidence the request carried, so that the receiver finds the alert it
// belongs to.
//
// The platform's part (the folder, its files, the dump itself) is behind IDumpPlatform and
// IDumpFolder; the program's is dump_platform_win.h, tests use a fake.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/alert_sink.h"
#include "engine/dump_files.h"
#include "engine/dump_requests.h"

namespace quenmarl {

// The result of writing one dump.
struct DumpWriteResult {
    bool written = false;
    std::uint64_t bytes = 0;  // written: the file's size
    std::wstring path;        // written: the file's full path
    std::wstring error;       // not written: why, as a short text ("access denied")
};

// The dumps folder, opened for one dump: it is created when missing, and while this object lives it
// can be neither replaced nor redirected.
class IDumpFolder {
public:
    virtual ~IDumpFolder() = default;
    // Every file in the folder, with its size.
    virtual std::vector<DumpFolderFile> Files() = 0;
    virtual bool Remove(const std::wstring& name) = 0;
    // Writes the process's dump under `name` through a temporary file in the folder, renamed when the
    // dump is complete; a failure leaves neither file. `processName` guards against a process id
    // that has since been given to another process.
    virtual DumpWriteResult WriteDump(std::uint32_t pid, std::wstring_view processName, const std::wstring& name) = 0;
};

class IDumpPlatform {
public:
    virtual ~IDumpPlatform() = default;
    // The folder, or null with the reason in `whyNot`.
    virtual std::unique_ptr<IDumpFolder> OpenFolder(std::wstring& whyNot) = 0;
};

struct DumpLimits {
    std::uint32_t maxPerDay = 10;
    std::uint32_t folderLimitMB = 2048;
};

class DumpService final : public IDumpRequests {
public:
    // Requests waiting behind the running dump, at most.
    static constexpr std::size_t kMaxWaiting = 8;

    using PlatformFactory = std::function<std::unique_ptr<IDumpPlatform>()>;
    using LimitsSource = std::function<DumpLimits()>;
    using Finished = std::function<void(DumpOutcome)>;

    // The platform is made at the first dump and the worker thread started at the first request, so
    // a program that never dumps pays for neither. `limits` is read at each request and each dump,
    // so changed settings apply to the next one. `ownPid` is the program's process, never dumped.
    DumpService(PlatformFactory makePlatform, LimitsSource limits, std::uint32_t ownPid, Finished finished);
    // Stops without waiting.
    ~DumpService() override;
    DumpService(const DumpService&) = delete;
    DumpService& operator=(const DumpService&) = delete;

    std::optional<std::wstring> Request(DumpRequest request) override;

    // Takes no more requests and drops the waiting ones, then waits at most `wait` for the running
    // dump. A dump still running after that is left to finish on its own; its outcome is dropped.
    // When this returns, no Finished callback runs or will run.
    void Stop(std::chrono::milliseconds wait);

private:
    struct State;
    // Shared with the worker thread, which may outlive this object after a Stop that timed out.
    std::shared_ptr<State> state_;
    std::thread worker_;
};

}  // namespace quenmarl
