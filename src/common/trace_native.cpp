#include "common/trace.h"

namespace quenmarl {

// Natively there is no debugger channel; tests read lines through TraceListener.
void PlatformTraceOutput(std::wstring_view) {}

}  // namespace quenmarl
