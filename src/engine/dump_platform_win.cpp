/*
 * Opens the dumps folder through the Win32 API and lists, deletes and writes files in it.
 * OpenFolder walks down from the root one subfolder at a time and passes the open handles to the
 * WindowsDumpFolder it returns, which holds them as long as it lives. WriteDump checks the process
 * against the alert's name, writes under a temporary name and renames the file at the end, so the
 * dump's own name appears only after a successful write. Failures travel as short texts, made by
 * ReasonFor where a system error code is the cause.
 */
#include "engine/dump_platform_win.h"

#include <dbghelp.h>
#include <shlobj.h>

#include <functional>
#include <utility>

#include "common/format.h"
#include "common/known_folders_win.h"
#include "common/own_folder_win.h"
#include "common/system_library_win.h"
#include "common/unique_handle_win.h"

namespace quenmarl {
namespace {

// Both ProgramDumpFolder and MakeProgramDumpPlatform use these two names, so the path that is
// reported and the path that is written to stay the same.
constexpr wchar_t kProgramFolder[] = L"Quenmarl";
constexpr wchar_t kDumpsFolder[] = L"Dumps";

// The handles, the threads, the modules unloaded since start and every memory region's state, but
// none of the memory itself: a dump of a few megabytes that still says what the process held.
constexpr auto kDumpType = static_cast<MINIDUMP_TYPE>(MiniDumpWithHandleData | MiniDumpWithThreadInfo |
                                                      MiniDumpWithUnloadedModules | MiniDumpWithFullMemoryInfo);

// A search handle is closed with FindClose, not CloseHandle, and a failed search gives
// INVALID_HANDLE_VALUE rather than null.
struct FindTraits {
    using Type = HANDLE;
    static Type Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(Type h) { FindClose(h); }
};

// A short reason for a system error code (MiniDumpWriteDump gives an HRESULT).
std::wstring ReasonFor(DWORD error) {
    // A wrapped Win32 code is cut back to the code itself, so that the cases below match it:
    // 0x80070070 becomes 0x70, which is ERROR_DISK_FULL.
    if ((error & 0xFFFF0000u) == 0x80070000u) error &= 0xFFFFu;  // HRESULT_FROM_WIN32
    switch (error) {
    case ERROR_ACCESS_DENIED:
        return L"access denied";
    case ERROR_INVALID_PARAMETER:  // OpenProcess of a process id that no process has
        return L"the process has ended";
    case ERROR_PARTIAL_COPY:
        return L"the process could not be read (it may have ended)";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return L"the disk is full";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return L"a file of that name is in the way";
    default:
        break;
    }
    wchar_t text[256]{};
    // Inserts are ignored because no arguments are passed for the placeholders that some system
    // messages contain.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                  static_cast<DWORD>(std::size(text)), nullptr);
    // System messages usually end in a full stop and a line break, which would split the text
    // before the error number.
    while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L'.' ||
                          text[length - 1] == L' ')) {
        --length;
    }
    if (length == 0) return Format(L"error %u", error);
    return Format(L"%s (error %u)", std::wstring_view(text, length), error);
}

DumpWriteResult Failure(std::wstring reason) {
    DumpWriteResult result;
    result.error = std::move(reason);
    return result;
}

// The file name of the process's executable, or nothing when it cannot be asked.
std::optional<std::wstring> ImageFileName(HANDLE process) {
    std::wstring path(32768, L'\0');
    // Goes in as the buffer's capacity and comes back as the length of the path, which the resize
    // below needs.
    DWORD size = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process, 0, path.data(), &size)) return std::nullopt;
    path.resize(size);
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool SameFileName(const std::wstring& a, std::wstring_view b) {
    // Ordinal and without regard to case, like file names on Windows. The lengths are passed
    // because a view need not end in a null character.
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// A name of the folder's own, never a path.
bool IsPlainName(const std::wstring& name) {
    // Separators would lead to another folder, and a colon would name a drive or a stream of a
    // file. Remove and WriteDump both depend on this to stay inside path_.
    return !name.empty() && name.find_first_of(L"\\/:") == std::wstring::npos && name != L"." && name != L"..";
}

class WindowsDumpFolder final : public IDumpFolder {
public:
    WindowsDumpFolder(std::wstring path, std::vector<UniqueFileHandle> held) : path_(std::move(path)), held_(std::move(held)) {}

    std::vector<DumpFolderFile> Files() override {
        std::vector<DumpFolderFile> files;
        WIN32_FIND_DATAW found{};
        // The basic information level leaves out the short alternative names, which nothing here
        // reads.
        const UniqueHandle<FindTraits> find(FindFirstFileExW((path_ + L"\\*").c_str(), FindExInfoBasic, &found,
                                                             FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
        // A folder that cannot be listed looks the same to the caller as an empty one.
        if (!find) return files;
        // The first entry is already in found when the loop starts, so it is handled before
        // FindNextFileW overwrites it.
        do {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            // The size comes in two 32-bit halves. The high one is widened before the shift, or
            // its bits would be lost: high 1 and low 5 make 4294967301 bytes.
            files.push_back({found.cFileName, (std::uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow});
        } while (FindNextFileW(find.get(), &found));
        return files;
    }

    bool Remove(const std::wstring& name) override {
        return IsPlainName(name) && DeleteFileW((path_ + L"\\" + name).c_str()) != FALSE;
    }

    DumpWriteResult WriteDump(std::uint32_t pid, std::wstring_view processName, const std::wstring& name) override {
        if (!IsPlainName(name)) return Failure(L"the dump's name is not a file name");
        // The handle stays open to the end of the method. While it does, Windows cannot give the
        // process id to another process.
        const UniqueKernelHandle process(OpenProcess(kDumpProcessRights, FALSE, pid));
        if (!process) return Failure(ReasonFor(GetLastError()));
        DWORD exitCode = 0;
        // A process that has ended can still be opened while someone holds a handle to it, so a
        // successful open does not prove that it runs.
        if (GetExitCodeProcess(process.get(), &exitCode) && exitCode != STILL_ACTIVE) return Failure(L"the process has ended");
        // The alert's process id may have gone to another process since.
        if (const std::optional<std::wstring> image = ImageFileName(process.get());
            image && !processName.empty() && !SameFileName(*image, processName)) {
            // Reached only when both names are known and differ. If the image cannot be asked or
            // the alert has no name, the dump goes ahead.
            return Failure(Format(L"the process has ended; its process id now belongs to %s", *image));
        }
        // Looked up once, at the first dump that gets this far, and the result is kept for later
        // calls, a failed lookup included.
        static const auto writeDump = SystemFunction<decltype(&MiniDumpWriteDump)>(L"dbghelp.dll", "MiniDumpWriteDump");
        if (!writeDump) return Failure(L"dbghelp.dll cannot be loaded");

        const std::wstring path = path_ + L"\\" + name;
        const std::wstring temporary = path_ + L"\\" + DumpTemporaryName(name);
        DeleteFileW(temporary.c_str());  // a leftover, or a link put in the way: nothing is written through it
        // CREATE_NEW fails if the name exists again after the delete above, and the share mode of
        // 0 keeps others from opening the file while it is written.
        UniqueFileHandle file(
            CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return Failure(ReasonFor(GetLastError()));
        const bool written = writeDump(process.get(), pid, file.get(), kDumpType, nullptr, nullptr, nullptr) != FALSE;
        // Must be read before GetFileSizeEx and the close, which can change the thread's last
        // error.
        const DWORD error = written ? ERROR_SUCCESS : GetLastError();
        LARGE_INTEGER size{};
        GetFileSizeEx(file.get(), &size);
        // The file was opened without sharing, so it has to be closed before it can be deleted or
        // renamed by path.
        file.reset();
        if (!written) {
            DeleteFileW(temporary.c_str());
            return Failure(ReasonFor(error));
        }
        // Without replacing: a file that took the name meanwhile stays as it is.
        if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) {
            // Saved first, because DeleteFileW can overwrite it.
            const DWORD moveError = GetLastError();
            DeleteFileW(temporary.c_str());
            return Failure(ReasonFor(moveError));
        }
        DumpWriteResult result;
        result.written = true;
        result.bytes = static_cast<std::uint64_t>(size.QuadPart);
        result.path = path;
        return result;
    }

private:
    // Has no trailing backslash of its own; each use adds one.
    const std::wstring path_;
    // Every folder from below the root down to this one, held so that none can be swapped for a link.
    const std::vector<UniqueFileHandle> held_;
};

// Keeps a function for the root rather than a path, so the root is asked for again at each
// OpenFolder.
class WindowsDumpPlatform final : public IDumpPlatform {
public:
    WindowsDumpPlatform(std::function<std::optional<std::wstring>()> root, std::vector<std::wstring> subfolders)
        : root_(std::move(root)), subfolders_(std::move(subfolders)) {}

    std::unique_ptr<IDumpFolder> OpenFolder(std::wstring& whyNot) override {
        const std::optional<std::wstring> root = root_();
        if (!root || root->empty()) {
            whyNot = L"the local application-data folder is unknown";
            return nullptr;
        }
        // Trailing separators go because the loop puts one before each subfolder: root "D:\x\"
        // with subfolder "y" gives "D:\x\y".
        std::wstring path = *root;
        while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
        std::vector<UniqueFileHandle> held;
        for (const std::wstring& subfolder : subfolders_) {
            path += L'\\';
            path += subfolder;
            // Opened before anything is created below it, so nothing lands outside through a link.
            UniqueFileHandle folder = OpenOwnFolder(path);
            if (!folder) {
                whyNot = Format(L"%s is not a folder of its own", path);
                return nullptr;
            }
            // The parent's handle is kept while the next level is opened. On an early return the
            // handles collected so far close by themselves.
            held.push_back(std::move(folder));
        }
        return std::make_unique<WindowsDumpFolder>(std::move(path), std::move(held));
    }

private:
    const std::function<std::optional<std::wstring>()> root_;
    const std::vector<std::wstring> subfolders_;
};

}  // namespace

std::optional<std::wstring> ProgramDumpFolder() {
    // Only the text of the path is made here; no folder is created or opened.
    const std::optional<std::wstring> local = ShellFolderPath(CSIDL_LOCAL_APPDATA);
    if (!local) return std::nullopt;
    return Format(L"%s\\%s\\%s", *local, kProgramFolder, kDumpsFolder);
}

std::unique_ptr<IDumpPlatform> MakeWindowsDumpPlatform(std::wstring root, std::vector<std::wstring> subfolders) {
    // A fixed root is wrapped in a function, so that one class serves both factories.
    return std::make_unique<WindowsDumpPlatform>([root = std::move(root)] { return std::optional<std::wstring>(root); },
                                                 std::move(subfolders));
}

std::unique_ptr<IDumpPlatform> MakeProgramDumpPlatform() {
    return std::make_unique<WindowsDumpPlatform>([] { return ShellFolderPath(CSIDL_LOCAL_APPDATA); },
                                                 std::vector<std::wstring>{kProgramFolder, kDumpsFolder});
}

}  // namespace quenmarl
