// DebugTrace: the program's only diagnostics. One formatted line of at most 1022 characters goes to
// the debugger output channel (OutputDebugStringW on Windows), with no prefix, time or line end.
// Tests (in either build) can listen to the lines through TraceListener.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/format.h"

namespace quenmarl {

constexpr std::size_t kTraceMaxChars = 1022;

// Sends one finished line: to the platform's channel and to the listener, if one is installed.
void TraceLine(std::wstring_view line);

template <typename... Args>
void DebugTrace(FormatString format, const Args&... args) {
    TraceLine(CutText(Format(format, args...), kTraceMaxChars));
}

// Installs a listener for the lifetime of this object (one at a time; the previous one is restored).
// The callback runs on whatever thread traces, so it must be thread-safe.
class TraceListener {
public:
    explicit TraceListener(std::function<void(std::wstring_view)> callback);
    ~TraceListener();
    TraceListener(const TraceListener&) = delete;
    TraceListener& operator=(const TraceListener&) = delete;

private:
    std::function<void(std::wstring_view)> previous_;
};

// Platform half: the debugger output channel (a no-op natively).
void PlatformTraceOutput(std::wstring_view line);

}  // namespace quenmarl
