// A file system for the policy rules file in tests: files by path with their stamps, which each
// change moves on, and a count of the reads.
#pragma once

#include <initializer_list>
#include <map>
#include <string>

#include "store/policy_rules.h"

namespace quenmarl::test {

// Files by path, each with its stamp; counts the reads, so a test sees what was read again.
class FakePolicyFiles final : public IPolicyFileReader {
public:
    struct File {
        std::string bytes;
        FileStamp stamp;
        bool locked = false;  // the stamp can be asked, the file cannot be opened
    };

    void Put(const std::wstring& path, std::string bytes) {
        File& file = files[path];
        file.bytes = std::move(bytes);
        file.stamp = {file.bytes.size(), ++clock};
    }

    std::optional<FileStamp> Stamp(const std::wstring& path) override {
        auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        return it->second.stamp;
    }

    PolicyFileContent Read(const std::wstring& path, std::uint64_t maxBytes) override {
        ++reads;
        PolicyFileContent content;
        auto it = files.find(path);
        if (it == files.end() || it->second.locked) return content;
        content.stamp = it->second.stamp;
        if (content.stamp.size > maxBytes) {
            content.status = PolicyFileContent::Status::TooLarge;
            return content;
        }
        content.status = PolicyFileContent::Status::Read;
        content.bytes = it->second.bytes;
        return content;
    }

    std::map<std::wstring, File> files;
    std::uint64_t clock = 0;
    int reads = 0;
};

// A rules document of these patterns, each with a handle limit of 100 and alert actions 7.
inline std::string RulesDocument(std::initializer_list<const char*> patterns) {
    std::string text = "{\"rules\": [";
    for (const char* pattern : patterns) {
        text += std::string("{\"processPattern\": \"") + pattern + "\", \"maxHandles\": 100, \"alertActions\": 7},";
    }
    if (patterns.size() != 0) text.pop_back();
    return text + "]}";
}

}  // namespace quenmarl::test
