/*
 * Carries out the file operations of text_file.h with POSIX calls and std::filesystem, converting
 * each path to UTF-8 first. The std::filesystem calls take an error_code, so a file system error
 * comes back as false instead of an exception.
 */
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/text_file.h"
#include "common/utf.h"

namespace quenmarl {
namespace {

// Paths are UTF-8 bytes here, whatever the C locale says.
std::filesystem::path Native(const std::wstring& path) { return std::filesystem::path(WideToUtf8(path)); }

}  // namespace

bool FlushFileToDisk(std::FILE* file) {
    // fsync sees only what has reached the descriptor, so the caller must call fflush first.
    return fsync(fileno(file)) == 0;
}

bool ReplaceFileWith(const std::wstring& from, const std::wstring& to) {
    // POSIX rename replaces an existing target in one step, but only within one file system; a
    // temporary file beside its target meets that.
    return std::rename(WideToUtf8(from).c_str(), WideToUtf8(to).c_str()) == 0;
}

bool DeleteFileAt(const std::wstring& path) {
    std::error_code ec;
    // False for a missing file as well, though ec then holds no error.
    return std::filesystem::remove(Native(path), ec);
}

bool PathExists(const std::wstring& path) {
    std::error_code ec;
    return std::filesystem::exists(Native(path), ec);
}

bool IsFolder(const std::wstring& path) {
    std::error_code ec;
    return std::filesystem::is_directory(Native(path), ec);
}

bool CreateFolder(const std::wstring& path) {
    std::error_code ec;
    return std::filesystem::create_directory(Native(path), ec);
}

bool CopyFileOver(const std::wstring& from, const std::wstring& to) {
    std::error_code ec;
    return std::filesystem::copy_file(Native(from), Native(to), std::filesystem::copy_options::overwrite_existing, ec);
}

std::FILE* OpenFileAt(const std::wstring& path, const char* mode) { return std::fopen(WideToUtf8(path).c_str(), mode); }

}  // namespace quenmarl
