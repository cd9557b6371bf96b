/*
 * Creates the folder if needed, then judges it by the opened handle and not by its path, so the
 * answer concerns the very object the caller goes on holding.
 */
#include "common/own_folder_win.h"

namespace quenmarl {

UniqueFileHandle OpenOwnFolder(const std::wstring& folder) {
    CreateDirectoryW(folder.c_str(), nullptr);  // an existing folder is fine; anything else shows below
    // FILE_SHARE_DELETE is left out, which is what blocks renaming and deleting while the handle
    // is open. CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS.
    UniqueFileHandle handle(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                        nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle || !GetFileInformationByHandle(handle.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return {};
    }
    return handle;
}

}  // namespace quenmarl
