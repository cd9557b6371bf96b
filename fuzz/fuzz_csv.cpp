// The legacy CSV reader on arbitrary text: no crash, and every row is read exactly as the C
// library's swscanf reads it (the fuzzer runs in the C locale).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <string_view>

#include "common/text_file.h"
#include "common/utf.h"
#include "store/legacy_csv.h"
#include "store/rule_convert.h"

using namespace quenmarl;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool SameDouble(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

void CompareWithSwscanf(std::wstring_view piece) {
    std::wstring line(piece.substr(0, piece.find(L'\0')));
    while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();

    unsigned id = 0, handles = 0, threads = 0, gdi = 0, user = 0, actions = 3, cooldown = 60;
    wchar_t pattern[256] = {};
    int enabled = 1;
    double ws = 0, pb = 0, cpu = 0;
    // "%l[" is glibc's wide %[.
    const int n = std::swscanf(line.c_str(), L"%u,%255l[^,],%d,%u,%lf,%lf,%lf,%u,%u,%u,%u,%u", &id, pattern,
                               &enabled, &handles, &ws, &pb, &cpu, &threads, &gdi, &user, &actions, &cooldown);
    const LegacyCsvRow row = ReadLegacyCsvRow(line);
    const ThresholdRule& r = row.rule;
    Check(row.fields == n);
    Check(n < 1 || r.id == id);
    Check(n < 2 || r.processPattern == pattern);
    Check(n < 3 || r.enabled == (enabled != 0));
    Check(n < 4 || r.maxHandles == handles);
    Check(n < 5 || r.maxWorkingSetBytes == MegabytesFieldToBytes(ws));
    Check(n < 6 || r.maxPrivateBytes == MegabytesFieldToBytes(pb));
    Check(n < 7 || SameDouble(r.maxCPUPercent, cpu));
    Check(n < 8 || r.maxThreads == threads);
    Check(n < 9 || r.maxGDIObjects == gdi);
    Check(n < 10 || r.maxUSERObjects == user);
    Check(n < 11 || r.alertActions == actions);
    Check(n < 12 || r.cooldownSeconds == cooldown);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::wstring text = Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto csv = ReadLegacyCsv(text);
    Check(csv.has_value() == !text.empty());

    const auto pieces = SplitLinePieces(text, 2047);
    std::size_t rows = 0;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        CompareWithSwscanf(pieces[i]);
        std::wstring line(pieces[i].substr(0, pieces[i].find(L'\0')));
        if (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) {
            line.pop_back();
            if (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
        }
        rows += ReadLegacyCsvRow(line).fields >= 3 ? 1 : 0;
    }
    Check(!csv || csv->rules.size() == rows);
    return 0;
}
