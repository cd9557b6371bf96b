// Alert events in the Windows Application log: RegisterEventSourceW once, at the first event, and
// ReportEventW for each one as a warning. The source stays open until Close (the exit sequence) or
// the owner's end.
#pragma once

#include <windows.h>

#include <cstdint>

#include "alerts/event_log.h"
#include "common/unique_handle_win.h"

namespace quenmarl {

inline constexpr wchar_t kEventSourceName[] = L"Quenmarl";

// The id under which the message table holds an event's text: the shown id with the warning
// severity in its top two bits. ReportEventW takes this full id, so that Event Viewer and
// FormatMessage find the text, and Event Viewer shows the low 16 bits (1000, 1001).
constexpr DWORD EventMessageId(std::uint16_t eventId) { return 0x80000000u | eventId; }

struct EventSourceTraits {
    using Type = HANDLE;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { DeregisterEventSource(h); }
};
using UniqueEventSource = UniqueHandle<EventSourceTraits>;

class WindowsEventLog final : public IAlertEventLog {
public:
    // Opens the source if it is not open yet (a failed open is tried again at the next event).
    // A failure is traced.
    bool Report(const AlertEvent& event) override;
    // Closes the source; a later event opens it again.
    void Close() { source_.reset(); }

private:
    UniqueEventSource source_;
};

}  // namespace quenmarl
