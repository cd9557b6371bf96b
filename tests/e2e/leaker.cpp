// e2e_leaker: a process whose handle count the monitoring tests set, copied into the test's prefix
// under the names its rules watch. It makes unnamed events and nothing else, on a timetable given
// on its command line, and ends by itself after --for-ms (default 120000), so it never outlives a
// test.
//
//   leak --every-ms N [--for-ms T]
//       one event every N ms, kept until the end: the handle count climbs at 3600000 / N an hour.
//       The count follows the clock, not the sleeps, so a late wake-up does not slow the rate.
//   spike --handles K --hold-ms H --every-ms P [--for-ms T]
//       every P ms, K events at once, held for H ms and then closed: a count that stands K higher
//       for H ms and drops back.
//
// Exit codes: 0 done, 1 an event could not be made, 2 usage error.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/unique_handle_win.h"
#include "e2e_tool.h"

namespace quenmarl {
namespace {

using namespace e2e;
using Event = UniqueHandle<KernelHandleTraits>;

int Usage(std::wstring_view why) { return e2e::Usage(L"e2e_leaker", why); }

bool AddEvents(std::vector<Event>& events, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
        Event event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!event) return false;
        events.push_back(std::move(event));
    }
    return true;
}

int Leak(std::uint64_t everyMs, std::uint64_t forMs) {
    std::vector<Event> leaked;  // never closed before the end: that is the leak
    const ULONGLONG start = GetTickCount64();
    for (ULONGLONG elapsed = 0; elapsed < forMs; elapsed = GetTickCount64() - start) {
        const std::uint64_t due = elapsed / everyMs + 1;
        if (!AddEvents(leaked, due - leaked.size())) return kNo;
        Sleep(static_cast<DWORD>(std::min<std::uint64_t>(everyMs, 50)));
    }
    return kYes;
}

int Spike(std::uint64_t handles, std::uint64_t holdMs, std::uint64_t everyMs, std::uint64_t forMs) {
    const ULONGLONG start = GetTickCount64();
    for (std::uint64_t round = 0;; ++round) {
        const ULONGLONG roundStart = start + round * everyMs;
        if (roundStart - start >= forMs) return kYes;
        const ULONGLONG now = GetTickCount64();
        if (now < roundStart) Sleep(static_cast<DWORD>(roundStart - now));
        std::vector<Event> held;  // closes its events at the end of the round
        if (!AddEvents(held, handles)) return kNo;
        Sleep(static_cast<DWORD>(holdMs));
    }
}

int Run(int argc, wchar_t** argv) {
    if (argc < 2) return Usage(L"leak or spike");
    const std::wstring_view command = argv[1];
    const auto options = ParseOptions(argc, argv, {});
    if (!options) return Usage(L"options are --name value pairs");
    const std::uint64_t forMs = options->Number(L"for-ms").value_or(120000);
    const auto everyMs = options->Number(L"every-ms");
    if (!everyMs || *everyMs == 0) return Usage(L"--every-ms must be a number above 0");
    if (command == L"leak") return Leak(*everyMs, forMs);
    if (command == L"spike") {
        const auto handles = options->Number(L"handles");
        const auto holdMs = options->Number(L"hold-ms");
        if (!handles || !holdMs || *holdMs >= *everyMs) {
            return Usage(L"spike needs --handles and a --hold-ms below --every-ms");
        }
        return Spike(*handles, *holdMs, *everyMs, forMs);
    }
    return Usage(L"unknown command");
}

}  // namespace
}  // namespace quenmarl

int wmain(int argc, wchar_t** argv) { return quenmarl::Run(argc, argv); }
