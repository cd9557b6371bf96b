#include "store/number_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

namespace quenmarl {
namespace {

bool IsHexDigit(wchar_t c) { return IsCDigit(c) || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'); }
wchar_t AsciiLower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c; }

// How many characters of `word` (lower case) stand at s[pos...], ignoring ASCII letter case.
std::size_t MatchNoCase(std::wstring_view s, std::size_t pos, std::string_view word) {
    std::size_t n = 0;
    while (n < word.size() && pos + n < s.size() && AsciiLower(s[pos + n]) == static_cast<wchar_t>(word[n])) ++n;
    return n;
}

// One number as both readers see it, starting at its sign (white space already skipped).
struct Parsed {
    std::size_t end = 0;      // end of what wcstod reads; meaningful when `valid`
    bool valid = false;
    std::size_t scanEnd = 0;  // end of what %lf takes
    bool scanOk = false;
    double value = 0.0;
};

// The value of a finite number's digits (after any "0x"), converted by the C runtime's strtod,
// which rounds correctly in both builds and reads the C locale's decimal point, the only locale the
// program runs in. Overflow gives infinity and underflow zero or a subnormal, as wcstod does.
double ConvertDigits(std::wstring_view digits, bool hex) {
    std::string narrow = hex ? "0x" : "";
    narrow.append(digits.begin(), digits.end());  // ASCII by construction
    return std::strtod(narrow.c_str(), nullptr);
}

// Digits, an optional point, digits, then an optional exponent ("e" for decimal, "p" for hex, whose
// power is always written in decimal). Fills `out` for the body starting at `p` (after any "0x").
void ParseMantissa(std::wstring_view s, std::size_t p, bool hex, Parsed& out) {
    const std::size_t start = p;
    auto isDigit = hex ? IsHexDigit : IsCDigit;
    std::size_t q = p;
    while (q < s.size() && isDigit(s[q])) ++q;
    const std::size_t intDigits = q - start;
    bool point = false;
    if (q < s.size() && s[q] == L'.') {
        point = true;
        ++q;
    }
    const std::size_t fracStart = q;
    while (q < s.size() && isDigit(s[q])) ++q;
    const std::size_t fracDigits = q - fracStart;
    const std::size_t mantissaEnd = q;

    const bool anyDigit = intDigits + fracDigits > 0;
    // The exponent: letter, optional sign, decimal digits. %lf takes an incomplete one too.
    const wchar_t expLetter = hex ? L'p' : L'e';
    long long exponent = 0;
    std::size_t expEnd = mantissaEnd;
    bool expComplete = false;
    if (q < s.size() && AsciiLower(s[q]) == expLetter) {
        std::size_t e = q + 1;
        bool negative = false;
        if (e < s.size() && (s[e] == L'+' || s[e] == L'-')) {
            negative = s[e] == L'-';
            ++e;
        }
        const std::size_t digitsStart = e;
        while (e < s.size() && IsCDigit(s[e])) {
            if (exponent < 1000000000) exponent = exponent * 10 + (s[e] - L'0');
            ++e;
        }
        expComplete = e > digitsStart;
        if (negative) exponent = -exponent;
        expEnd = e;
    }

    if (!anyDigit) {
        out.valid = false;
        // After "0x" a lone point still makes a (zero) number for %lf; nothing else does.
        out.scanOk = hex && point;
        out.scanEnd = out.scanOk ? expEnd : q;
        return;
    }
    out.valid = true;
    out.end = expComplete ? expEnd : mantissaEnd;
    out.scanOk = true;
    out.scanEnd = expEnd;

    out.value = ConvertDigits(s.substr(start, out.end - start), hex);
}

Parsed ParseAt(std::wstring_view s, std::size_t p) {
    Parsed out;
    bool negative = false;
    if (p < s.size() && (s[p] == L'+' || s[p] == L'-')) {
        negative = s[p] == L'-';
        ++p;
    }
    const std::size_t inf = MatchNoCase(s, p, "inf");
    const std::size_t nan = MatchNoCase(s, p, "nan");
    if (inf == 3) {
        const std::size_t rest = MatchNoCase(s, p + 3, "inity");
        out.valid = true;
        out.end = rest == 5 ? p + 8 : p + 3;
        out.scanOk = rest == 0 || rest == 5;  // %lf gives up inside "infinity"
        out.scanEnd = p + 3 + rest;
        out.value = std::numeric_limits<double>::infinity();
    } else if (nan == 3) {
        out.valid = true;
        out.end = p + 3;
        if (out.end < s.size() && s[out.end] == L'(') {
            std::size_t q = out.end + 1;
            while (q < s.size() && (IsCDigit(s[q]) || (AsciiLower(s[q]) >= L'a' && AsciiLower(s[q]) <= L'z') || s[q] == L'_')) ++q;
            if (q < s.size() && s[q] == L')') out.end = q + 1;
        }
        out.scanOk = true;  // %lf does not take the parenthesised part
        out.scanEnd = p + 3;
        out.value = std::numeric_limits<double>::quiet_NaN();
    } else if (inf > 0 || nan > 0) {
        out.scanEnd = p + std::max(inf, nan);  // the start of a word that did not finish
    } else if (p + 1 < s.size() && s[p] == L'0' && AsciiLower(s[p + 1]) == L'x') {
        ParseMantissa(s, p + 2, true, out);
        if (!out.valid) {
            // wcstod reads the "0" alone.
            out.valid = true;
            out.end = p + 1;
            out.value = 0.0;
        }
    } else {
        ParseMantissa(s, p, false, out);
    }
    if (negative) out.value = -out.value;
    return out;
}

std::size_t SkipSpace(std::wstring_view s) {
    std::size_t p = 0;
    while (p < s.size() && IsCSpace(s[p])) ++p;
    return p;
}

}  // namespace

ScannedDouble ReadCDouble(std::wstring_view text) {
    const Parsed parsed = ParseAt(text, SkipSpace(text));
    if (!parsed.valid) return {};
    return {parsed.value, parsed.end, true};
}

ScannedDouble ScanCDouble(std::wstring_view text) {
    const std::size_t start = SkipSpace(text);
    if (start == text.size()) return {0.0, text.size(), false};
    const Parsed parsed = ParseAt(text, start);
    return {parsed.scanOk ? parsed.value : 0.0, parsed.scanEnd, parsed.scanOk};
}

}  // namespace quenmarl
