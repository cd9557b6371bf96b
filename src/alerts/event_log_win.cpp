#include "alerts/event_log_win.h"

#include <array>

#include "common/trace.h"

namespace quenmarl {

bool WindowsEventLog::Report(const AlertEvent& event) {
    if (!source_) {
        // A source that is not registered opens all the same: its events carry their strings, and
        // the log only lacks the text to put around them.
        source_.reset(RegisterEventSourceW(nullptr, kEventSourceName));
        if (!source_) {
            DebugTrace(L"WindowsEventLog::Report - RegisterEventSourceW failed (%u)", GetLastError());
            return false;
        }
    }
    std::array<const wchar_t*, std::tuple_size_v<decltype(event.strings)>> strings;
    for (std::size_t i = 0; i < strings.size(); ++i) strings[i] = event.strings[i].c_str();
    if (!ReportEventW(source_.get(), EVENTLOG_WARNING_TYPE, 0, EventMessageId(event.id), nullptr,
                      static_cast<WORD>(strings.size()), 0, strings.data(), nullptr)) {
        DebugTrace(L"WindowsEventLog::Report - ReportEventW failed for event %u (%u)", event.id, GetLastError());
        return false;
    }
    return true;
}

}  // namespace quenmarl
