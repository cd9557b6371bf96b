/*
 * Sends each line to the platform's channel first and then to one process-wide listener, which a
 * mutex guards. TraceListener objects swap themselves in and put the former listener back.
 */
#include "common/trace.h"

#include <mutex>

namespace quenmarl {
namespace {

// Both never destroyed: threads still running when the process ends may trace.
std::mutex& ListenerMutex() {
    static std::mutex* const m = new std::mutex;
    return *m;
}

std::function<void(std::wstring_view)>& Listener() {
    static auto* const listener = new std::function<void(std::wstring_view)>;
    return *listener;
}

}  // namespace

void TraceLine(std::wstring_view line) {
    PlatformTraceOutput(line);
    // The callback runs with the mutex held, so it must not trace or create or destroy a
    // TraceListener itself: the mutex is not recursive.
    std::lock_guard lock(ListenerMutex());
    if (Listener()) Listener()(line);
}

TraceListener::TraceListener(std::function<void(std::wstring_view)> callback) {
    std::lock_guard lock(ListenerMutex());
    previous_ = std::move(Listener());
    Listener() = std::move(callback);
}

TraceListener::~TraceListener() {
    std::lock_guard lock(ListenerMutex());
    // Nested listeners must end in the reverse order of their creation, or an older callback is
    // put back at the wrong time.
    Listener() = std::move(previous_);
}

}  // namespace quenmarl
