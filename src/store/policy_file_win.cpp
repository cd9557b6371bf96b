/*
 * Gives the policy check a file's size and last-write time, and its bytes. Stamp asks by path,
 * while Read takes the stamp from the handle it reads through, so a file swapped in under the same
 * path cannot mix its stamp with the other's bytes. Both join the halves alike, so PolicyWatch can
 * compare the results.
 */
#include "store/policy_file_win.h"

#include <windows.h>

#include <algorithm>

#include "common/unique_handle_win.h"

namespace quenmarl {
namespace {

// Widened before the shift, since shifting a 32-bit value by 32 is undefined; high 1 and low 5
// give 4294967301.
std::uint64_t Join(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }

class WindowsPolicyFiles final : public IPolicyFileReader {
public:
    std::optional<FileStamp> Stamp(const std::wstring& path) override {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
        return FileStamp{Join(data.nFileSizeHigh, data.nFileSizeLow),
                         Join(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime)};
    }

    PolicyFileContent Read(const std::wstring& path, std::uint64_t maxBytes) override {
        PolicyFileContent content;
        // Read access only, sharing everything: the administrator's copy may replace it meanwhile.
        const UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        // The status starts as Unreadable, so each early return up to the size check reports that.
        if (!file) return content;
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(file.get(), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            return content;
        }
        content.stamp = {Join(info.nFileSizeHigh, info.nFileSizeLow),
                         Join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)};
        // The size of the open file decides, not the one asked before opening it.
        if (content.stamp.size > maxBytes) {
            content.status = PolicyFileContent::Status::TooLarge;
            return content;
        }
        content.bytes.resize(static_cast<std::size_t>(content.stamp.size));
        std::size_t done = 0;
        while (done < content.bytes.size()) {
            DWORD got = 0;
            // At most 1 MiB a call: 2.5 MiB takes three reads if each is filled.
            const DWORD want = static_cast<DWORD>(std::min<std::size_t>(content.bytes.size() - done, 1u << 20));
            if (!ReadFile(file.get(), content.bytes.data() + done, want, &got, nullptr)) {
                // Part of a file is never handed on; the status is still Unreadable, so
                // PolicyWatch tries again at its next check.
                content.bytes.clear();
                return content;
            }
            if (got == 0) break;  // cut short while being read: what is there is judged
            done += got;
        }
        // Drops the zero bytes left by a short read; growth past the stamped size is not read.
        content.bytes.resize(done);
        content.status = PolicyFileContent::Status::Read;
        return content;
    }
};

}  // namespace

IPolicyFileReader& WindowsPolicyFileReader() {
    static WindowsPolicyFiles* const reader = new WindowsPolicyFiles;  // never destroyed, like the settings
    return *reader;
}

}  // namespace quenmarl
