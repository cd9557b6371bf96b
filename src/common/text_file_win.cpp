/*
 * Carries out the file operations of text_file.h with Win32 and C runtime calls, passing the wide
 * paths on unchanged.
 */
#include <windows.h>
#include <io.h>

#include "common/text_file.h"

namespace quenmarl {

bool FlushFileToDisk(std::FILE* file) {
    // _commit works on the descriptor, so the caller must empty the stream's own buffer with
    // fflush first.
    return _commit(_fileno(file)) == 0;
}

bool ReplaceFileWith(const std::wstring& from, const std::wstring& to) {
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails; it does not turn into a copy
    // that could stop half-way.
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool DeleteFileAt(const std::wstring& path) { return DeleteFileW(path.c_str()) != 0; }

bool PathExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set and would pass the directory test, so it must be
    // ruled out first.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateFolder(const std::wstring& path) { return CreateDirectoryW(path.c_str(), nullptr) != 0; }

bool CopyFileOver(const std::wstring& from, const std::wstring& to) {
    return CopyFileW(from.c_str(), to.c_str(), FALSE) != 0;
}

std::FILE* OpenFileAt(const std::wstring& path, const char* mode) {
    // Widens the mode character by character, which is enough for ASCII modes such as "rb".
    const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(path.c_str(), wideMode.c_str());
}

}  // namespace quenmarl
