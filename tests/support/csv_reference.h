// The C library's own reading of a legacy CSV row (glibc swscanf in the C locale), for checking that
// the program's reader takes every field exactly as the original pattern did.
#pragma once

#include <cmath>
#include <cwchar>
#include <string>

#include "store/legacy_csv.h"
#include "store/rule_convert.h"

namespace quenmarl::test {

// True when ReadLegacyCsvRow agrees with swscanf on the field count and on every field read.
inline bool RowMatchesSwscanf(const std::wstring& line) {
    unsigned id = 0, handles = 0, threads = 0, gdi = 0, user = 0, actions = 3, cooldown = 60;
    wchar_t pattern[256] = {};
    int enabled = 1;
    double ws = 0, pb = 0, cpu = 0;
    // "%l[" is glibc's wide %[.
    const int n = std::swscanf(line.c_str(), L"%u,%255l[^,],%d,%u,%lf,%lf,%lf,%u,%u,%u,%u,%u", &id, pattern,
                               &enabled, &handles, &ws, &pb, &cpu, &threads, &gdi, &user, &actions, &cooldown);
    const LegacyCsvRow row = ReadLegacyCsvRow(line);
    const ThresholdRule& r = row.rule;
    auto sameDouble = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    return row.fields == n && (n < 1 || r.id == id) && (n < 2 || r.processPattern == pattern) &&
           (n < 3 || r.enabled == (enabled != 0)) && (n < 4 || r.maxHandles == handles) &&
           (n < 5 || r.maxWorkingSetBytes == MegabytesFieldToBytes(ws)) &&
           (n < 6 || r.maxPrivateBytes == MegabytesFieldToBytes(pb)) && (n < 7 || sameDouble(r.maxCPUPercent, cpu)) &&
           (n < 8 || r.maxThreads == threads) && (n < 9 || r.maxGDIObjects == gdi) &&
           (n < 10 || r.maxUSERObjects == user) && (n < 11 || r.alertActions == actions) &&
           (n < 12 || r.cooldownSeconds == cooldown);
}

}  // namespace quenmarl::test
