/*
 * Decodes UTF-8 and UTF-16LE bytes to wide text and encodes wide text as UTF-8, going through
 * whole code points in between. Both decoders emit through AppendCodePoint, the one place that
 * depends on the width of wchar_t. Malformed input is replaced on the spot and the loop moves on,
 * so each conversion runs to the end of its input.
 */
#include "common/utf.h"

namespace quenmarl {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Where wchar_t has 16 bits, a code point above U+FFFF becomes a surrogate pair: U+1F600 less
// 0x10000 is 0xF600, whose upper bits give 0xD83D and lower ten bits 0xDE00. Elsewhere it stays
// one character.
void AppendCodePoint(std::wstring& out, char32_t cp) {
    if constexpr (sizeof(wchar_t) == 2) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
            return;
        }
    }
    out.push_back(static_cast<wchar_t>(cp));
}

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::wstring Utf8ToWide(std::string_view in) {
    std::wstring out;
    // Enough for any input: no sequence yields more wide characters than it has bytes.
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const unsigned char b = static_cast<unsigned char>(in[i]);
        if (b < 0x80) {
            // A run of ASCII, the bulk of most text, in one step.
            std::size_t end = i + 1;
            while (end < in.size() && static_cast<unsigned char>(in[end]) < 0x80) ++end;
            out.append(in.begin() + static_cast<std::ptrdiff_t>(i), in.begin() + static_cast<std::ptrdiff_t>(end));
            i = end;
            continue;
        }
        int extra = 0;
        char32_t cp = 0;
        char32_t min = 0;
        // The lead byte gives the number of continuation bytes and the first payload bits. min is
        // the smallest code point that needs this length, so the overlong C0 80, which decodes to
        // 0, is refused below.
        if ((b & 0xE0) == 0xC0) { extra = 1; cp = b & 0x1F; min = 0x80; }
        else if ((b & 0xF0) == 0xE0) { extra = 2; cp = b & 0x0F; min = 0x800; }
        else if ((b & 0xF8) == 0xF0) { extra = 3; cp = b & 0x07; min = 0x10000; }
        else { AppendCodePoint(out, kReplacement); ++i; continue; }
        std::size_t j = i + 1;
        int got = 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
        // sign.
        while (got < extra && j < in.size() && (static_cast<unsigned char>(in[j]) & 0xC0) == 0x80) {
            cp = (cp << 6) | (static_cast<unsigned char>(in[j]) & 0x3F);
            ++j;
            ++got;
        }
        if (got < extra || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            AppendCodePoint(out, kReplacement);
            // A sequence cut short resumes at the byte that broke it, so E2 82 41 gives one U+FFFD
            // and then "A". A complete but forbidden one is skipped whole and also gives a single
            // U+FFFD.
            i = got < extra ? j : i + 1 + extra;
            continue;
        }
        AppendCodePoint(out, cp);
        i = j;
    }
    return out;
}

std::string WideToUtf8(std::wstring_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        char32_t cp = static_cast<char32_t>(in[i]);
        // Pairs are joined even where wchar_t has 32 bits, so surrogates never reach the UTF-8
        // output. 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
        if (IsHighSurrogate(cp) && i + 1 < in.size() && IsLowSurrogate(static_cast<char32_t>(in[i + 1]))) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(in[i + 1]) - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(cp) || IsLowSurrogate(cp) || cp > 0x10FFFF) {
            // Values above U+10FFFF can occur only where wchar_t is wider than 16 bits.
            cp = kReplacement;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            // The reverse of the decoder's steps: 0x20AC splits into 0x2, 0x02 and 0x2C, giving E2
            // 82 AC.
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::wstring Utf16LeToWide(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size() / 2);
    // Builds each unit from its two bytes, low byte first, so the result does not depend on the
    // machine's byte order or on alignment.
    auto unit = [&](std::size_t k) {
        return static_cast<char32_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                     (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
    };
    // Rounds down, so an odd last byte is ignored: 5 bytes give 2 units.
    const std::size_t units = bytes.size() / 2;
    for (std::size_t k = 0; k < units; ++k) {
        char32_t c = unit(k);
        if (IsHighSurrogate(c) && k + 1 < units && IsLowSurrogate(unit(k + 1))) {
            // The pair becomes one code point here; AppendCodePoint splits it again where wchar_t
            // has 16 bits.
            AppendCodePoint(out, 0x10000 + ((c - 0xD800) << 10) + (unit(k + 1) - 0xDC00));
            ++k;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            AppendCodePoint(out, kReplacement);
        } else {
            AppendCodePoint(out, c);
        }
    }
    return out;
}


}  // namespace quenmarl
