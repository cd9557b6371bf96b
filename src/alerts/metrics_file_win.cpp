#include "alerts/metrics_file_win.h"

#include <windows.h>
#include <shlwapi.h>

#include "common/format.h"
#include "common/text_file.h"
#include "common/unique_handle_win.h"

namespace quenmarl {
namespace {

// A collector that has the file open without delete sharing (as Go programs open files) makes the
// replace fail for that moment: a few short tries ride over it; the next poll tries again anyway.
constexpr int kReplaceTries = 3;
constexpr DWORD kReplaceRetryMs = 20;

std::wstring Failure(std::wstring_view what, DWORD error) { return Format(L"%s (error %u)", what, error); }

// Whether something other than a plain file is at the path: a link of any kind, or a folder. The
// attributes are those of the name itself: a link is not followed.
bool LinkOrFolderAt(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0;
}

bool WriteAll(HANDLE file, std::string_view bytes) {
    DWORD written = 0;
    return bytes.size() <= MAXDWORD &&
           WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

UniqueFileHandle CreateNewFile(const std::wstring& path) {
    return UniqueFileHandle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// The file made new, so that it is no link: a leftover of an earlier write, or a link put in its
// place, is deleted first (deleting a link removes the link, not what it points to).
std::optional<std::wstring> WriteNewFile(const std::wstring& folder, const std::wstring& path, std::string_view bytes) {
    UniqueFileHandle file = CreateNewFile(path);
    if (!file && GetLastError() == ERROR_FILE_EXISTS) {
        DeleteFileW(path.c_str());
        file = CreateNewFile(path);
    }
    if (!file) {
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return Failure(L"the folder cannot be found", GetLastError());
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return std::wstring(L"the folder is a file");
        return Failure(L"cannot create the temporary file", error);
    }
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &info, sizeof info) ||
        (info.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        file.reset();
        DeleteFileW(path.c_str());
        return std::wstring(L"the temporary file is not a plain file");
    }
    // No flush to the disk: the file is replaced at every poll, and a crash may lose the last one.
    if (!WriteAll(file.get(), bytes)) {
        const DWORD error = GetLastError();
        file.reset();
        DeleteFileW(path.c_str());
        return Failure(L"cannot write the temporary file", error);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::wstring> WindowsMetricsFile::Write(const std::wstring& folder, std::string_view bytes) {
    if (PathIsRelativeW(folder.c_str())) return std::wstring(L"the folder is not a full path");
    const std::wstring target = JoinPath(folder, kMetricsFileName);
    if (LinkOrFolderAt(target)) return Format(L"%s is a link or a folder, and is left alone", kMetricsFileName);

    const std::wstring temporary = JoinPath(folder, kMetricsTempFileName);
    if (std::optional<std::wstring> error = WriteNewFile(folder, temporary, bytes)) return error;
    // The move replaces the name's entry: a link put at the name meanwhile is replaced, not followed.
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < kReplaceTries; ++attempt) {
        if (attempt > 0) Sleep(kReplaceRetryMs);
        if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return std::nullopt;
        error = GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) break;
    }
    DeleteFileW(temporary.c_str());
    return Failure(L"cannot replace the file", error);
}

std::optional<std::wstring> WindowsMetricsFile::Remove(const std::wstring& folder) {
    if (PathIsRelativeW(folder.c_str())) return std::nullopt;  // never written
    DeleteFileW(JoinPath(folder, kMetricsTempFileName).c_str());
    const std::wstring target = JoinPath(folder, kMetricsFileName);
    if (LinkOrFolderAt(target)) return std::nullopt;  // not the program's file
    if (DeleteFileW(target.c_str())) return std::nullopt;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
    return Failure(L"cannot delete the file", error);
}

IMetricsFile& SystemMetricsFile() {
    static WindowsMetricsFile file;
    return file;
}

}  // namespace quenmarl
