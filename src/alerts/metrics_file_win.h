// The metrics file on Windows: written to a temporary file in the same folder, then moved over the
// file in one step, so that a collector reads the old file or the new one, never half of one.
#pragma once

#include "alerts/metrics_writer.h"

namespace quenmarl {

// The folder must be given as a full path and exist: nothing is created, neither the folder nor
// anything above it. The folder itself may be a link (the administrator's choice), but a link or a
// folder where the file or its temporary file goes is never written through: the file's place is
// refused, a temporary file's place is cleared first and the temporary file is created new.
class WindowsMetricsFile final : public IMetricsFile {
public:
    std::optional<std::wstring> Write(const std::wstring& folder, std::string_view bytes) override;
    std::optional<std::wstring> Remove(const std::wstring& folder) override;
};

// The temporary file's name beside the metrics file; collectors read only names ending in ".prom".
inline constexpr wchar_t kMetricsTempFileName[] = L"quenmarl.prom.tmp";

// The program's one metrics file.
IMetricsFile& SystemMetricsFile();

}  // namespace quenmarl
