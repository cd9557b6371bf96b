// The dumps folder and MiniDumpWriteDump for real: a dump of a child process with its streams, the
// failures that leave no file, and a folder that is not one of the program's own.
#include <windows.h>
#include <dbghelp.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/unique_handle_win.h"
#include "engine/dump_files.h"
#include "engine/dump_platform_win.h"
#include "own_process_win.h"

namespace quenmarl {
namespace {

constexpr wchar_t kReadyEventVariable[] = L"QUENMARL_DUMP_TEST_READY";

// Wine's ntdll has this export; Windows' does not.
bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// Not run by itself: the process the next tests dump. It holds a few handles and a second thread,
// says it is ready and waits to be ended.
TEST(DumpTestChild, DISABLED_WaitsToBeDumped) {
    wchar_t name[128]{};
    ASSERT_GT(GetEnvironmentVariableW(kReadyEventVariable, name, 128), 0u);
    std::vector<UniqueKernelHandle> events;
    for (int i = 0; i < 20; ++i) events.emplace_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const UniqueKernelHandle waiter(CreateThread(nullptr, 0, [](void*) -> DWORD { Sleep(INFINITE); return 0; }, nullptr, 0, nullptr));
    const UniqueKernelHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, name));
    ASSERT_TRUE(ready);
    SetEvent(ready.get());
    Sleep(120000);  // ended by the test long before
}

struct Child {
    UniqueKernelHandle process;
    DWORD pid = 0;
};

// This test program started again as the child above; it is ready when the call returns.
std::optional<Child> StartChild() {
    const std::wstring eventName = L"QuenmarlDumpTestReady" + std::to_wstring(GetCurrentProcessId());
    const UniqueKernelHandle ready(CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
    SetEnvironmentVariableW(kReadyEventVariable, eventName.c_str());
    wchar_t self[MAX_PATH]{};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) +
                        L"\" --gtest_also_run_disabled_tests --gtest_filter=DumpTestChild.DISABLED_WaitsToBeDumped";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
        return std::nullopt;
    }
    CloseHandle(pi.hThread);
    Child child{UniqueKernelHandle(pi.hProcess), pi.dwProcessId};
    const HANDLE waits[] = {ready.get(), child.process.get()};
    if (WaitForMultipleObjects(2, waits, FALSE, 60000) != WAIT_OBJECT_0) return std::nullopt;
    return child;
}

std::vector<char> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The streams of a dump file by type, with their sizes; nothing when it is no dump.
std::optional<std::map<ULONG32, ULONG32>> StreamsOf(const std::vector<char>& dump) {
    MINIDUMP_HEADER header{};
    if (dump.size() < sizeof header) return std::nullopt;
    std::memcpy(&header, dump.data(), sizeof header);
    if (header.Signature != 0x504D444Du) return std::nullopt;  // "MDMP"
    std::map<ULONG32, ULONG32> streams;
    for (ULONG32 i = 0; i < header.NumberOfStreams; ++i) {
        MINIDUMP_DIRECTORY entry{};
        const std::size_t at = header.StreamDirectoryRva + i * sizeof entry;
        if (at + sizeof entry > dump.size()) return std::nullopt;
        std::memcpy(&entry, dump.data() + at, sizeof entry);
        if (entry.Location.Rva + entry.Location.DataSize > dump.size()) return std::nullopt;
        streams[entry.StreamType] = entry.Location.DataSize;
    }
    return streams;
}

class DumpPlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() / (L"quenmarl-dump-test-" + std::to_wstring(GetCurrentProcessId()));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    std::unique_ptr<IDumpFolder> Open(std::vector<std::wstring> subfolders, std::wstring& whyNot) {
        return MakeWindowsDumpPlatform(root_.wstring(), std::move(subfolders))->OpenFolder(whyNot);
    }
    std::vector<std::wstring> Names(const std::filesystem::path& folder) {
        std::vector<std::wstring> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().wstring());
        return names;
    }

    std::filesystem::path root_;
};

TEST_F(DumpPlatformTest, DumpOfAChildProcessHoldsItsThreadsAndHandlesAndFailuresLeaveNoFile) {
    std::wstring whyNot;
    const std::unique_ptr<IDumpFolder> folder = Open({L"Quenmarl", L"Dumps"}, whyNot);
    ASSERT_TRUE(folder) << testing::PrintToString(whyNot);
    const std::filesystem::path dumps = root_ / L"Quenmarl" / L"Dumps";
    ASSERT_TRUE(std::filesystem::is_directory(dumps));

    std::optional<Child> child = StartChild();
    ASSERT_TRUE(child);
    const std::wstring childName = test::OwnExecutableName();
    const std::wstring name = DumpFileName(childName, child->pid, LocalDateTime{2026, 1, 1, 5, 14, 3, 9, 0});
    const DumpWriteResult written = folder->WriteDump(child->pid, childName, name);
    ASSERT_TRUE(written.written) << testing::PrintToString(written.error);
    EXPECT_EQ(written.path, (dumps / name).wstring());
    EXPECT_EQ(Names(dumps), std::vector<std::wstring>{name});  // no temporary left beside it
    EXPECT_EQ(written.bytes, std::filesystem::file_size(dumps / name));
    const std::vector<DumpFolderFile> listed = folder->Files();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, name);
    EXPECT_EQ(listed[0].bytes, written.bytes);

    const std::vector<char> dump = ReadAll(dumps / name);
    ASSERT_GE(dump.size(), 4u);
    EXPECT_EQ(std::string(dump.data(), 4), "MDMP");
    const auto streams = StreamsOf(dump);
    ASSERT_TRUE(streams);
    ASSERT_TRUE(streams->count(ThreadListStream));
    EXPECT_GE(streams->at(ThreadListStream), sizeof(ULONG32) + 2 * sizeof(MINIDUMP_THREAD));  // both threads
    if (UnderWine()) {
        std::cout << "Under Wine, which writes no handle-data stream even when asked: that stream is not checked\n";
    } else {
        ASSERT_TRUE(streams->count(HandleDataStream));
        EXPECT_GT(streams->at(HandleDataStream), sizeof(MINIDUMP_HANDLE_DATA_STREAM));
    }

    // The process id given to a process of another name: the alert's process is gone.
    DumpWriteResult refused = folder->WriteDump(child->pid, L"other.exe", L"other.exe_1_20260105-140309.dmp");
    EXPECT_FALSE(refused.written);
    EXPECT_EQ(refused.error, L"the process has ended; its process id now belongs to " + childName);

    // Ended, still known by its handle, then gone altogether: no file either way.
    TerminateProcess(child->process.get(), 0);
    ASSERT_EQ(WaitForSingleObject(child->process.get(), 10000), WAIT_OBJECT_0);
    refused = folder->WriteDump(child->pid, childName, L"again_1_20260105-140309.dmp");
    EXPECT_FALSE(refused.written);
    EXPECT_EQ(refused.error, L"the process has ended");
    child->process.reset();
    refused = folder->WriteDump(child->pid, childName, L"again_1_20260105-140309.dmp");
    EXPECT_FALSE(refused.written);
    EXPECT_FALSE(refused.error.empty());
    EXPECT_EQ(Names(dumps), std::vector<std::wstring>{name});

    EXPECT_TRUE(folder->Remove(name));
    EXPECT_FALSE(folder->Remove(L"..\\outside.txt"));
    EXPECT_TRUE(Names(dumps).empty());
}

TEST_F(DumpPlatformTest, AFolderThatIsNotOneOfItsOwnIsNotUsed) {
    // A file where the folder should be.
    { std::ofstream(root_ / L"Quenmarl") << "x"; }
    std::wstring whyNot;
    EXPECT_FALSE(Open({L"Quenmarl", L"Dumps"}, whyNot));
    EXPECT_EQ(whyNot, (root_ / L"Quenmarl").wstring() + L" is not a folder of its own");

    // A link to a folder elsewhere: nothing is created through it.
    const std::filesystem::path elsewhere = root_ / L"elsewhere";
    std::filesystem::create_directories(elsewhere);
    const std::filesystem::path link = root_ / L"Linked";
    CreateSymbolicLinkW(link.c_str(), elsewhere.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    const DWORD attributes = GetFileAttributesW(link.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        // Wine 8's CreateSymbolicLinkW reports success and makes nothing; so does a Windows without
        // the right to make links.
        GTEST_SKIP() << "no directory link could be made here";
    }
    EXPECT_FALSE(Open({L"Linked", L"Dumps"}, whyNot));
    EXPECT_FALSE(std::filesystem::exists(elsewhere / L"Dumps"));
}

}  // namespace
}  // namespace quenmarl
