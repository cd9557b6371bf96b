// The helper of bench/soak, in three roles:
//   soak_helper churn <seconds> [<starts per second>]
//       starts copies of itself in the role "child", by default 10 a second, each living a random
//       time of up to 3 s, for the given time; then waits for the last ones and prints
//       "started <n> failed <n>".
//   soak_helper child <milliseconds>
//       sleeps that long and ends.
//   soak_helper ping <class> <title> <seconds>
//       finds the window (waiting up to 30 s for it), then once a second sends it WM_NULL and times
//       the answer, for the given time. Prints one line per question, "<second> <milliseconds>"
//       (-1: no answer within 10 s, or the window is gone), then
//       "asked <n> slowest <ms> unanswered <n>".
// Exit code 2 for a usage error, 1 when the window was not found or nothing could be started.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr DWORD kLongestLifeMs = 3000;
constexpr UINT kAnswerTimeoutMs = 10000;

class Stopwatch {
public:
    Stopwatch() {
        QueryPerformanceFrequency(&frequency_);
        QueryPerformanceCounter(&start_);
    }
    double Ms() const {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return static_cast<double>(now.QuadPart - start_.QuadPart) * 1000.0 / static_cast<double>(frequency_.QuadPart);
    }
    // Sleeps until the stopwatch reads `ms` (at once when it is past).
    void SleepUntil(double ms) const {
        const double left = ms - Ms();
        if (left > 0) Sleep(static_cast<DWORD>(left));
    }

private:
    LARGE_INTEGER frequency_{};
    LARGE_INTEGER start_{};
};

// Ends finished children's handles; with `wait`, first waits for all of them (at most 10 s).
void Reap(std::vector<HANDLE>& children, bool wait) {
    if (wait) {
        for (const HANDLE child : children) WaitForSingleObject(child, 10000);
    }
    std::erase_if(children, [](HANDLE child) {
        if (WaitForSingleObject(child, 0) != WAIT_OBJECT_0) return false;
        CloseHandle(child);
        return true;
    });
}

int Churn(unsigned seconds, unsigned perSecond) {
    wchar_t self[MAX_PATH];
    if (!GetModuleFileNameW(nullptr, self, MAX_PATH)) return 1;
    std::mt19937 random(19);  // the same lives in every run
    std::uniform_int_distribution<DWORD> life(0, kLongestLifeMs);
    std::vector<HANDLE> children;
    unsigned started = 0, failed = 0;
    const Stopwatch clock;
    const unsigned total = seconds * perSecond;
    for (unsigned i = 0; i < total; ++i) {
        clock.SleepUntil(1000.0 * i / perSecond);
        std::wstring commandLine = L"\"" + std::wstring(self) + L"\" child " + std::to_wstring(life(random));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                           &startup, &process)) {
            CloseHandle(process.hThread);
            children.push_back(process.hProcess);
            ++started;
        } else {
            ++failed;
        }
        Reap(children, false);
    }
    Reap(children, true);
    std::wprintf(L"started %u failed %u\n", started, failed);
    return started > 0 ? 0 : 1;
}

int Ping(const wchar_t* windowClass, const wchar_t* title, unsigned seconds) {
    HWND window = nullptr;
    for (int i = 0; i < 300 && !window; ++i) {
        window = FindWindowW(windowClass, title);
        if (!window) Sleep(100);
    }
    if (!window) {
        std::wprintf(L"no window\n");
        return 1;
    }
    unsigned asked = 0, unanswered = 0;
    double slowest = 0;
    const Stopwatch clock;
    for (unsigned second = 0; second < seconds; ++second) {
        clock.SleepUntil(1000.0 * second);
        const double before = clock.Ms();
        DWORD_PTR result = 0;
        const bool answered =
            SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, kAnswerTimeoutMs, &result) != 0;
        const double ms = clock.Ms() - before;
        ++asked;
        if (answered) {
            slowest = std::max(slowest, ms);
            std::wprintf(L"%u %.1f\n", second, ms);
        } else {
            ++unanswered;
            std::wprintf(L"%u -1\n", second);
        }
        std::fflush(stdout);
    }
    std::wprintf(L"asked %u slowest %.1f unanswered %u\n", asked, slowest, unanswered);
    return 0;
}

unsigned Number(const wchar_t* text) { return static_cast<unsigned>(std::wcstoul(text, nullptr, 10)); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring role = argc > 1 ? argv[1] : L"";
    if (role == L"child" && argc == 3) {
        Sleep(Number(argv[2]));
        return 0;
    }
    if (role == L"churn" && (argc == 3 || argc == 4)) return Churn(Number(argv[2]), argc == 4 ? Number(argv[3]) : 10);
    if (role == L"ping" && argc == 5) return Ping(argv[2], argv[3], Number(argv[4]));
    std::fwprintf(stderr, L"usage: soak_helper churn <seconds> [<per second>] | child <ms> | ping <class> <title> <seconds>\n");
    return 2;
}
