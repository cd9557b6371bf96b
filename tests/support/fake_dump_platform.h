// A dumps folder in memory: its files by name, dumps that are written at once or held until the test
// lets them go, and failures on request. The test keeps the shared state; the service gets the
// platform from Factory().
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/dump_service.h"

namespace quenmarl::test {

class FakeDumpFolderState {
public:
    // What the next dumps come to: their size, or a failure with this reason.
    std::uint64_t writeBytes = 1000;
    std::optional<std::wstring> writeError;
    std::optional<std::wstring> openError;  // the folder cannot be opened
    std::vector<std::wstring> undeletable;  // names Remove refuses

    void Put(const std::wstring& name, std::uint64_t bytes) {
        std::lock_guard lock(mutex_);
        files_[name] = bytes;
    }
    std::map<std::wstring, std::uint64_t> Files() const {
        std::lock_guard lock(mutex_);
        return files_;
    }
    // The processes dumped, in order, and the names they were given.
    std::vector<std::pair<std::uint32_t, std::wstring>> Writes() const {
        std::lock_guard lock(mutex_);
        return writes_;
    }
    // Dumps wait in WriteDump until Release; Running tells whether one waits now.
    void Hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void Release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    bool WaitUntilRunning(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return running_; });
    }

    // For the folder:
    std::optional<std::wstring> OpenError() const {
        std::lock_guard lock(mutex_);
        return openError;
    }
    std::vector<DumpFolderFile> List() const {
        std::lock_guard lock(mutex_);
        std::vector<DumpFolderFile> files;
        for (const auto& [name, bytes] : files_) files.push_back({name, bytes});
        return files;
    }
    bool Remove(const std::wstring& name) {
        std::lock_guard lock(mutex_);
        if (std::find(undeletable.begin(), undeletable.end(), name) != undeletable.end()) return false;
        return files_.erase(name) == 1;
    }
    DumpWriteResult Write(std::uint32_t pid, const std::wstring& name) {
        std::unique_lock lock(mutex_);
        running_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !held_; });
        running_ = false;
        writes_.push_back({pid, name});
        DumpWriteResult result;
        if (writeError) {
            result.error = *writeError;
            return result;
        }
        files_[name] = writeBytes;
        result.written = true;
        result.bytes = writeBytes;
        result.path = L"D:\\Dumps\\" + name;
        return result;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::wstring, std::uint64_t> files_;
    std::vector<std::pair<std::uint32_t, std::wstring>> writes_;
    bool held_ = false;
    bool running_ = false;
};

class FakeDumpFolder final : public IDumpFolder {
public:
    explicit FakeDumpFolder(std::shared_ptr<FakeDumpFolderState> state) : state_(std::move(state)) {}
    std::vector<DumpFolderFile> Files() override { return state_->List(); }
    bool Remove(const std::wstring& name) override { return state_->Remove(name); }
    DumpWriteResult WriteDump(std::uint32_t pid, std::wstring_view, const std::wstring& name) override {
        return state_->Write(pid, name);
    }

private:
    std::shared_ptr<FakeDumpFolderState> state_;
};

class FakeDumpPlatform final : public IDumpPlatform {
public:
    explicit FakeDumpPlatform(std::shared_ptr<FakeDumpFolderState> state) : state_(std::move(state)) {}
    std::unique_ptr<IDumpFolder> OpenFolder(std::wstring& whyNot) override {
        if (const auto error = state_->OpenError()) {
            whyNot = *error;
            return nullptr;
        }
        return std::make_unique<FakeDumpFolder>(state_);
    }

    static DumpService::PlatformFactory Factory(std::shared_ptr<FakeDumpFolderState> state) {
        return [state] { return std::make_unique<FakeDumpPlatform>(state); };
    }

private:
    std::shared_ptr<FakeDumpFolderState> state_;
};

}  // namespace quenmarl::test
