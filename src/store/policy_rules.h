// The machine policy at run time: its values (settings/policy_values.h) and the rules of its rules
// file, read at start and then checked once a minute on the tray window's thread, so that a change
// applies without a restart.
//
// The rules file is a rules document in the program's JSON format (often on a share). It is only
// ever read: its size and last-write time are compared at each check, and it is read again only
// when they change. A file over 16 MB is refused; a file that cannot be read, is refused or holds no
// rules keeps the last good policy rules in force, and each such failure is traced and shown once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/snapshot.h"
#include "engine/rule.h"
#include "settings/policy_values.h"
#include "settings/settings_store.h"
#include "store/policy_ids.h"

namespace quenmarl {

class AppSettings;
class RuleStore;

inline constexpr std::uint64_t kMaxPolicyFileBytes = 16ull * 1024 * 1024;

// What tells one version of a file from the next without reading it.
struct FileStamp {
    std::uint64_t size = 0;
    std::uint64_t lastWriteTime = 0;  // the platform's file time
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

struct PolicyFileContent {
    enum class Status : std::uint8_t { Read, Unreadable, TooLarge };
    Status status = Status::Unreadable;
    FileStamp stamp;  // of the open file (Read and TooLarge)
    std::string bytes;
};

// The file system as the policy check sees it; a fake in tests.
class IPolicyFileReader {
public:
    virtual ~IPolicyFileReader() = default;
    // The file's stamp, or nothing when it is missing or cannot be asked.
    virtual std::optional<FileStamp> Stamp(const std::wstring& path) = 0;
    // Opens the file for reading (others may go on reading and writing it), takes its stamp from the
    // open file and reads it whole, unless it is larger than maxBytes (TooLarge, nothing read).
    virtual PolicyFileContent Read(const std::wstring& path, std::uint64_t maxBytes) = 0;
};

enum class PolicyFailure : std::uint8_t { None, Unreadable, TooLarge, Damaged };

// The last failure of the policy rules file, for the main window's status line: each new failure
// has a new serial, so that a window shows it once.
struct PolicyNotice {
    std::uint64_t serial = 0;
    PolicyFailure failure = PolicyFailure::None;
    std::wstring path;
};

// Whether any of the ids is a policy rule's: commands that change rules refuse those.
bool AnyPolicyRule(std::span<const std::uint32_t> ids);

class PolicyWatch {
public:
    PolicyWatch(ISettingsStore& userStore, RuleStore& rules, AppSettings& settings)
        : userStore_(userStore), rules_(rules), settings_(settings) {}
    PolicyWatch(const PolicyWatch&) = delete;
    PolicyWatch& operator=(const PolicyWatch&) = delete;

    // Where the policy comes from; without a store there is no policy, without a reader no file.
    void SetSources(ISettingsStore* machinePolicy, IPolicyFileReader* reader) {
        machinePolicy_ = machinePolicy;
        reader_ = reader;
    }

    // Reads the policy values, applies them, and checks the rules file. A call while another runs
    // (on another thread, held by a share that does not answer) returns at once: false.
    bool Check();

    // For any thread: the values of the last check, the last failure, and a count of the changes
    // a window shows (values, policy rules, failures).
    std::shared_ptr<const PolicyValues> Values() const { return values_.Get(); }
    std::shared_ptr<const PolicyNotice> Notice() const { return notice_.Get(); }
    std::uint64_t Changes() const { return changes_.load(); }
    // The last failure once, to the first window that asks after it happened; nothing after that.
    std::optional<PolicyNotice> TakeUnshownNotice();

private:
    void CheckFile(const std::optional<std::wstring>& path);
    bool Load(const std::string& bytes);
    void Fail(PolicyFailure failure, std::optional<FileStamp> stamp);

    ISettingsStore& userStore_;
    RuleStore& rules_;
    AppSettings& settings_;
    ISettingsStore* machinePolicy_ = nullptr;
    IPolicyFileReader* reader_ = nullptr;

    SharedSnapshot<PolicyValues> values_;
    SharedSnapshot<PolicyNotice> notice_;
    std::atomic<std::uint64_t> changes_{0};
    std::atomic<std::uint64_t> shownNotice_{0};  // the serial of the failure last taken by a window
    std::atomic<bool> checking_{false};  // a Check runs; the members below are its own

    std::wstring path_;                     // the file being watched
    std::optional<FileStamp> seen_;         // the version last read, well or not: not read again
    PolicyFailure failing_ = PolicyFailure::None;
    std::optional<FileStamp> failedStamp_;  // the version that failed, for telling failures apart
    std::uint32_t nextPolicyId_ = kFirstPolicyRuleId;
};

}  // namespace quenmarl
