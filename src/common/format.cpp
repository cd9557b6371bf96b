/*
 * Turns a printf-style wide format and a list of captured arguments into text. FormatArgs scans
 * the format once, reads each directive into a Directive, takes its arguments in order and picks a
 * converter from the conversion letter and the argument's captured kind. EmitInteger and
 * EmitDouble produce the digits and keep the sign apart from them, because Emit, which does the
 * padding for numbers and strings alike, may have to put zeros between the two.
 */
#include "common/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace quenmarl {
namespace {

struct Directive {
    bool left = false, plus = false, space = false, zero = false, alt = false;
    int width = 0;
    // Negative means no precision was given, which differs from 0: for the value 0, %d prints 0
    // and %.0d prints nothing.
    int precision = -1;
    wchar_t conv = 0;
};

// Pads the converted text (sign and prefix kept in front of zero padding) and appends it.
void Emit(std::wstring& out, const Directive& directive, std::string_view prefix, std::wstring_view body, bool numeric) {
    const std::size_t len = prefix.size() + body.size();
    const std::size_t pad = directive.width > 0 && static_cast<std::size_t>(directive.width) > len ? directive.width - len : 0;
    // At most one of the three paddings runs. For -42 in width 6 the pad is 3: spaces before the
    // sign, zeros between sign and digits, or spaces at the end. Left alignment overrides the zero
    // flag, and text is never padded with zeros.
    if (pad && !directive.left && !(directive.zero && numeric)) out.append(pad, L' ');
    for (char c : prefix) out.push_back(static_cast<wchar_t>(c));
    if (pad && !directive.left && directive.zero && numeric) out.append(pad, L'0');
    out.append(body);
    if (pad && directive.left) out.append(pad, L' ');
}

// Turns each byte into one wide character, which is enough for the ASCII digits, signs and letters
// passed here.
std::wstring Widen(std::string_view s) { return std::wstring(s.begin(), s.end()); }

// The directive is a copy, as a precision switches off its zero flag below.
void EmitInteger(std::wstring& out, Directive directive, bool negative, unsigned long long magnitude) {
    int base = 10;
    if (directive.conv == L'x' || directive.conv == L'X' || directive.conv == L'p') base = 16;
    if (directive.conv == L'o') base = 8;
    // Large enough for any result: 64 bits take at most 22 digits, in octal, so the conversion
    // can't run out of room.
    char digits[72];
    auto res = std::to_chars(digits, digits + sizeof digits, magnitude, base);
    std::string body(digits, res.ptr);
    if (directive.conv == L'X' || directive.conv == L'p') {
        for (char& c : body) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
    }
    if (directive.precision >= 0) {
        // A precision sets the number of digits and the width is then filled with spaces, as in
        // printf: %08.3d of 5 gives five spaces and 005.
        directive.zero = false;
        if (directive.precision == 0 && magnitude == 0) body.clear();
        if (body.size() < static_cast<std::size_t>(directive.precision)) body.insert(0, directive.precision - body.size(), '0');
    }
    std::string_view prefix;  // sign or radix mark: always a literal
    if (directive.conv == L'd' || directive.conv == L'i') {
        if (negative) prefix = "-";
        else if (directive.plus) prefix = "+";
        else if (directive.space) prefix = " ";
    }
    if (directive.alt && magnitude != 0) {
        if (directive.conv == L'x') prefix = "0x";
        if (directive.conv == L'X') prefix = "0X";
        // A nonzero magnitude has at least one digit, so front() is valid. If the precision
        // already put a zero in front, no second one is added.
        if (directive.conv == L'o' && body.front() != '0') body.insert(0, 1, '0');
    }
    Emit(out, directive, prefix, Widen(body), true);
}

void EmitDouble(std::wstring& out, const Directive& directive, double value) {
    std::string_view prefix;  // the sign: always a literal
    // The sign bit is tested rather than value < 0, so -0.0 keeps its minus; a NaN never shows
    // one.
    if (std::signbit(value) && !std::isnan(value)) prefix = "-";
    else if (directive.plus) prefix = "+";
    else if (directive.space) prefix = " ";
    const double magnitude = std::fabs(value);
    const bool upper = directive.conv == L'F' || directive.conv == L'E' || directive.conv == L'G';
    if (std::isnan(value) || std::isinf(value)) {
        Directive plain = directive;
        // Infinity and NaN are padded with spaces, since zeros in front of them would make no
        // sense.
        plain.zero = false;
        const std::string_view body = std::isnan(value) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        Emit(out, plain, prefix, Widen(body), true);
        return;
    }
    // The C runtime's conversion (correctly rounded in both builds, and in the C locale, which the
    // program never changes) rather than std::to_chars, whose shortest-form tables would make up
    // a fifth of the program's image for a few numbers with one decimal.
    const int precision = directive.precision < 0 ? 6 : directive.precision;
    // "%.*f", or "%#.*f" for the alternate form, with the directive's own conversion letter.
    std::string conversion = directive.alt ? "%#.*" : "%.*";
    conversion.push_back(static_cast<char>(directive.conv));
    char small[64];
    std::string large;
    char* buf = small;
    // Only the magnitude is converted; the sign is already in the prefix. The return value is the
    // full length even if the buffer was too small, and 64 characters already need 65 bytes with
    // the terminating zero, hence the >= test and the second run with length + 1.
    int length = std::snprintf(small, sizeof small, conversion.c_str(), precision, magnitude);
    if (length >= static_cast<int>(sizeof small)) {
        large.resize(static_cast<std::size_t>(length) + 1);
        buf = large.data();
        length = std::snprintf(buf, large.size(), conversion.c_str(), precision, magnitude);
    }
    if (length < 0) {
        Emit(out, directive, prefix, L"?", true);
        return;
    }
    const std::string_view body(buf, static_cast<std::size_t>(length));
    Emit(out, directive, prefix, Widen(body), true);
}

}  // namespace

std::wstring FormatArgs(FormatString format, const FormatArg* args, std::size_t count) {
    const std::wstring_view f = format.view();
    std::wstring out;
    out.reserve(f.size() + 16 * count);
    std::size_t next = 0;
    // Yields null once the arguments run out, and the callers then leave the value out or keep
    // their default.
    auto take = [&]() -> const FormatArg* { return next < count ? &args[next++] : nullptr; };
    auto takeInt = [&](int& target) {
        if (const FormatArg* a = take()) {
            target = a->kind == FormatArg::Kind::Signed ? static_cast<int>(a->s) : static_cast<int>(a->u);
        }
    };

    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] != L'%') {
            out.push_back(f[i]);
            continue;
        }
        // A lone percent sign at the end of the format prints nothing.
        if (++i >= f.size()) break;
        if (f[i] == L'%') {
            out.push_back(L'%');
            continue;
        }
        Directive directive;
        for (; i < f.size(); ++i) {
            const wchar_t c = f[i];
            if (c == L'-') directive.left = true;
            else if (c == L'+') directive.plus = true;
            else if (c == L' ') directive.space = true;
            else if (c == L'0') directive.zero = true;
            else if (c == L'#') directive.alt = true;
            else break;
        }
        if (i < f.size() && f[i] == L'*') {
            takeInt(directive.width);
            // A negative width argument asks for left alignment, as in printf: -8 becomes width 8
            // with left set.
            if (directive.width < 0) {
                directive.left = true;
                directive.width = -directive.width;
            }
            ++i;
        } else {
            for (; i < f.size() && f[i] >= L'0' && f[i] <= L'9'; ++i) directive.width = directive.width * 10 + (f[i] - L'0');
        }
        if (i < f.size() && f[i] == L'.') {
            ++i;
            directive.precision = 0;
            if (i < f.size() && f[i] == L'*') {
                // A negative argument stays negative and so counts as no precision; a missing one
                // leaves the 0 set above.
                takeInt(directive.precision);
                ++i;
            } else {
                for (; i < f.size() && f[i] >= L'0' && f[i] <= L'9'; ++i) directive.precision = directive.precision * 10 + (f[i] - L'0');
            }
        }
        // Length modifiers: the argument's captured type already says how wide it is.
        while (i < f.size()) {
            const wchar_t c = f[i];
            if (c == L'h' || c == L'l' || c == L'z' || c == L'j' || c == L't' || c == L'L' || c == L'w') {
                ++i;
            } else if (c == L'I' && f.substr(i, 3) == L"I64") {
                i += 3;
            } else if (c == L'I' && f.substr(i, 3) == L"I32") {
                i += 3;
            } else {
                break;
            }
        }
        if (i >= f.size()) break;
        directive.conv = f[i];
        // Caps how much padding or how many digits a single directive can produce.
        if (directive.width > 4096) directive.width = 4096;
        if (directive.precision > 4096) directive.precision = 4096;
        // Taken after any * arguments, which come before the value as in printf.
        const FormatArg* a = take();
        if (!a) continue;

        switch (directive.conv) {
        case L'd': case L'i': case L'u': case L'x': case L'X': case L'o': case L'p': {
            bool negative = false;
            unsigned long long magnitude = 0;
            if (a->kind == FormatArg::Kind::Signed) {
                negative = a->s < 0;
                // Negated in unsigned arithmetic, since the lowest long long has no positive
                // counterpart in its own type.
                magnitude = negative ? 0ULL - static_cast<unsigned long long>(a->s) : static_cast<unsigned long long>(a->s);
                if (directive.conv != L'd' && directive.conv != L'i' && negative) {
                    // Unsigned conversions of a negative value show its two's complement, as printf does.
                    magnitude = static_cast<unsigned long long>(a->s);
                    // Cuts the value to its original size: -1 from a 4-byte int prints ffffffff
                    // with %x, not sixteen f's. Eight bytes are left out because a shift by 64 is
                    // undefined.
                    if (a->size < 8) magnitude &= (1ULL << (8 * a->size)) - 1;
                    negative = false;
                }
            } else if (a->kind == FormatArg::Kind::Double) {
                // A double for an integer conversion: truncated, NaN as 0, out of range saturated.
                const double m = std::fabs(a->d);
                negative = a->d < 0;
                // NaN and the range are tested before the cast, which is undefined for a double
                // that doesn't fit.
                magnitude = std::isnan(m) ? 0 : m >= 18446744073709551615.0 ? ~0ULL : static_cast<unsigned long long>(m);
            } else if (a->kind == FormatArg::Kind::WideString) {
                // Text given to a number conversion is printed whole. The break leaves the switch,
                // so EmitInteger isn't reached.
                Emit(out, directive, "", a->str, false);
                break;
            } else if (a->kind == FormatArg::Kind::Pointer) {
                magnitude = reinterpret_cast<std::uintptr_t>(a->p);
            } else {
                magnitude = a->u;
            }
            if (directive.conv == L'p') {
                // Replaces any given precision, so a pointer shows all its digits: 16 where
                // pointers have 8 bytes.
                directive.precision = static_cast<int>(2 * sizeof(void*));
            }
            EmitInteger(out, directive, negative, magnitude);
            break;
        }
        case L'f': case L'F': case L'e': case L'E': case L'g': case L'G': {
            double value = a->d;
            // Integers and characters are converted by value; a string or a pointer prints as
            // zero.
            if (a->kind == FormatArg::Kind::Signed) value = static_cast<double>(a->s);
            else if (a->kind == FormatArg::Kind::Unsigned || a->kind == FormatArg::Kind::Char) value = static_cast<double>(a->u);
            else if (a->kind != FormatArg::Kind::Double) value = 0.0;
            EmitDouble(out, directive, value);
            break;
        }
        case L'c': case L'C': {
            const wchar_t ch = static_cast<wchar_t>(a->kind == FormatArg::Kind::Signed ? a->s : static_cast<long long>(a->u));
            Directive plain = directive;
            plain.precision = -1;
            // Passed as text, so even with the zero flag the padding is spaces.
            Emit(out, plain, "", std::wstring_view(&ch, 1), false);
            break;
        }
        case L's': case L'S': {
            if (a->kind != FormatArg::Kind::WideString) {
                // A number where a string was expected: show the number rather than nothing.
                Directive asNumber = directive;
                // The letter is replaced because EmitInteger and EmitDouble choose base and sign
                // by it, and s means nothing to them.
                asNumber.conv = a->kind == FormatArg::Kind::Signed ? L'd' : L'u';
                if (a->kind == FormatArg::Kind::Double) {
                    asNumber.conv = L'g';
                    EmitDouble(out, asNumber, a->d);
                } else {
                    EmitInteger(out, asNumber, a->kind == FormatArg::Kind::Signed && a->s < 0,
                                a->kind == FormatArg::Kind::Signed && a->s < 0 ? 0ULL - static_cast<unsigned long long>(a->s) : a->u);
                }
                break;
            }
            std::wstring_view s = a->str;
            // The precision is an upper limit on the characters taken: %.3s of abcdef gives abc.
            if (directive.precision >= 0 && static_cast<std::size_t>(directive.precision) < s.size()) s = s.substr(0, directive.precision);
            Emit(out, directive, "", s, false);
            break;
        }
        default:
            // Unknown conversion: print it as written, and give the argument back.
            --next;
            // Only the percent sign and the letter are written, so %5y comes out as %y. The
            // argument was taken just before, so stepping back is valid and the next directive
            // gets it; * arguments stay used up.
            out.push_back(L'%');
            out.push_back(directive.conv);
            break;
        }
    }
    return out;
}

}  // namespace quenmarl
