/*
 * Copies the line before sending it, because OutputDebugStringW needs a terminating null and a
 * string view does not promise one.
 */
#include <windows.h>

#include <string>

#include "common/trace.h"

namespace quenmarl {

void PlatformTraceOutput(std::wstring_view line) {
    const std::wstring terminated(line);
    OutputDebugStringW(terminated.c_str());
}

}  // namespace quenmarl
