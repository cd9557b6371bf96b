// The handle census against the live system: this process's own handles by type, and a census
// whose system call fails.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <vector>

#include "common/unique_handle_win.h"
#include "engine/handle_census_win.h"

namespace quenmarl {
namespace {

// A type that is not in the list counts as 0, so callers can add and subtract counts without first
// checking that the type is there.
std::uint32_t CountOf(const std::vector<HandleTypeCount>& types, std::wstring_view name) {
    const auto it = std::find_if(types.begin(), types.end(), [name](const auto& t) { return t.typeName == name; });
    return it == types.end() ? 0 : it->count;
}

TEST(HandleCensus, CountsThisProcessesOwnEventsByTypeName) {
    SystemHandleCensus census;
    const std::uint32_t pids[] = {GetCurrentProcessId(), 0xFFFFFFF0u};  // the second exists nowhere
    std::vector<std::vector<HandleTypeCount>> before;
    // The result has one list per requested pid, in the order of the request. A pid without a
    // process keeps its place with an empty list.
    ASSERT_TRUE(census.Read(pids, before));
    ASSERT_EQ(before.size(), 2u);
    EXPECT_TRUE(before[1].empty());

    // The vector keeps the 300 events open until the test ends; closed earlier, they would be
    // missing from the second census.
    std::vector<UniqueKernelHandle> events;
    for (int i = 0; i < 300; ++i) {
        events.emplace_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        ASSERT_TRUE(events.back());
    }
    // Taken between the two reads, so the check further down can show that the second read did not
    // shrink the buffer.
    const std::size_t bufferBytes = census.HandleBufferBytes();
    std::vector<std::vector<HandleTypeCount>> after;
    ASSERT_TRUE(census.Read(pids, after));
    ASSERT_EQ(after.size(), 2u);
    EXPECT_GE(CountOf(after[0], L"Event"), 300u);
    // Comparing the difference leaves out events the process already had: with 12 before, exactly
    // 312 are expected now. An event listed twice, or filed under another type, would change the
    // result.
    EXPECT_EQ(CountOf(after[0], L"Event") - CountOf(before[0], L"Event"), 300u) << "each event once, under its type";
    EXPECT_GT(CountOf(after[0], L"Thread") + CountOf(after[0], L"File") + CountOf(after[0], L"Key"), 0u)
        << "the other types have names too";
    for (const HandleTypeCount& type : after[0]) {
        // rfind with position 0 only tests the start of the string and returns 0 on a match, so a
        // name that begins with "Type " fails.
        EXPECT_NE(type.typeName.rfind(L"Type ", 0), 0u) << "every index has a name: " << testing::PrintToString(type.typeName);
    }
    EXPECT_GE(census.HandleBufferBytes(), bufferBytes) << "the buffer is kept";

    const AlertEvidence evidence = GroupHandleTypes(after[0]);
    ASSERT_FALSE(evidence.handleTypes.empty());
    EXPECT_EQ(evidence.handleTypes.front().typeName, L"Event") << "the most numerous first";
}

// Has the signature of the system query but writes neither buffer nor size. The status has its top
// bit set, so it is negative as a LONG, which marks an error.
LONG WINAPI DeniedQuery(int, void*, ULONG, ULONG*) { return static_cast<LONG>(0xC0000022); }  // access denied

TEST(HandleCensus, AFailedSystemCallReadsNothing) {
    SystemHandleCensus census(DeniedQuery);
    const std::uint32_t pids[] = {GetCurrentProcessId()};
    // Starts with three lists so that the final check proves a failed read clears old results
    // instead of leaving them for the caller.
    std::vector<std::vector<HandleTypeCount>> byPid(3);
    EXPECT_FALSE(census.Read(pids, byPid));
    EXPECT_TRUE(byPid.empty());
}

}  // namespace
}  // namespace quenmarl
