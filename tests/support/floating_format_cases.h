// Floating-point conversions that must read the same in both builds: each runtime's own
// conversion rounds the exact binary value (so 0.125 and 2.25, exactly halfway, go to even), with
// two exponent digits and the C locale's decimal point.
#pragma once

#include <string>
#include <vector>

#include "common/format.h"

namespace quenmarl::test {

struct FormatCase {
    std::wstring got;
    std::wstring want;
};

inline std::vector<FormatCase> FloatingFormatCases() {
    return {
        {Format(L"%.1f", 97.26), L"97.3"},
        {Format(L"%.1f", 95.0), L"95.0"},
        {Format(L"%.1f", 0.05), L"0.1"},
        {Format(L"%.2f|%.1f", 0.125, 2.25), L"0.12|2.2"},
        {Format(L"%e|%E", 1.5, 12345.678), L"1.500000e+00|1.234568E+04"},
        {Format(L"%g|%.3g|%G", 0.0001, 1e-5, 1e20), L"0.0001|1e-05|1E+20"},
        {Format(L"%.0f|%#.0f|%.0f", 2.5, 3.0, 3.5), L"2|3.|4"},
        {Format(L"%8.2f|%-8.1f|%08.1f|%+.1f", 3.14159, -2.0, -2.5, 1.0), L"    3.14|-2.0    |-00002.5|+1.0"},
        {Format(L"%.1f", 1e21), L"1000000000000000000000.0"},
        {Format(L"%.0f", 1e300).size() == 301 ? L"long" : L"short", L"long"},
        {Format(L"%f|%F", -0.0, 1.0 / 0.0), L"-0.000000|INF"},
    };
}

}  // namespace quenmarl::test
