#include "common/trace.h"

#include <mutex>

namespace quenmarl {
namespace {

std::mutex& ListenerMutex() {
    static std::mutex m;
    return m;
}

std::function<void(std::wstring_view)>& Listener() {
    static std::function<void(std::wstring_view)> listener;
    return listener;
}

}  // namespace

void TraceLine(std::wstring_view line) {
    PlatformTraceOutput(line);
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
    Listener() = std::move(previous_);
}

}  // namespace quenmarl
