// The program's one printf-style formatter. Every trace line, string-table text and file line goes
// through Format, which behaves identically in the Windows and the native build: %s is always a
// wide string, %zu and %llu are understood everywhere, and numbers use the C locale.
//
// A format is a FormatString. It is built implicitly only from a string literal; a text loaded from
// the string table becomes one through FormatString::Trusted. Outside text (process names, file
// contents) is only ever an argument, so it can never be read as a format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace quenmarl {

class FormatString {
public:
    template <std::size_t N>
    consteval FormatString(const wchar_t (&literal)[N]) : text_(literal, N - 1) {}

    // For the program's own formats that live outside the code (the string table).
    static FormatString Trusted(std::wstring_view text) { return FormatString(text, 0); }

    std::wstring_view view() const { return text_; }

private:
    constexpr FormatString(std::wstring_view text, int) : text_(text) {}
    std::wstring_view text_;
};

// One argument, captured by kind. Strings are referenced, not copied: a FormatArg lives only for
// the duration of one Format call.
struct FormatArg {
    enum class Kind { Signed, Unsigned, Double, WideString, Char, Pointer };
    Kind kind;
    union {
        long long s;
        unsigned long long u;
        double d;
        const void* p;
    };
    std::wstring_view str;
    unsigned char size = 8;  // bytes of the original integer type, for %u/%x of negative values

    FormatArg(bool v) : kind(Kind::Unsigned), u(v ? 1 : 0) {}
    FormatArg(wchar_t v) : kind(Kind::Char), u(static_cast<unsigned long long>(v)) {}
    template <typename T>
        requires(std::is_integral_v<T> && std::is_signed_v<T> && !std::is_same_v<T, wchar_t> &&
                 !std::is_same_v<T, bool>)
    FormatArg(T v) : kind(Kind::Signed), s(v), size(sizeof(T)) {}
    template <typename T>
        requires(std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, wchar_t> &&
                 !std::is_same_v<T, bool>)
    FormatArg(T v) : kind(Kind::Unsigned), u(v) {}
    template <typename T>
        requires std::is_enum_v<T>
    FormatArg(T v) : FormatArg(static_cast<std::underlying_type_t<T>>(v)) {}
    FormatArg(double v) : kind(Kind::Double), d(v) {}
    FormatArg(float v) : kind(Kind::Double), d(v) {}
    FormatArg(const wchar_t* v) : kind(Kind::WideString), u(0), str(v ? std::wstring_view(v) : std::wstring_view(L"(null)")) {}
    FormatArg(const std::wstring& v) : kind(Kind::WideString), u(0), str(v) {}
    FormatArg(std::wstring_view v) : kind(Kind::WideString), u(0), str(v) {}
    FormatArg(const void* v) : kind(Kind::Pointer), p(v) {}
};

std::wstring FormatArgs(FormatString format, const FormatArg* args, std::size_t count);

// Formats like swprintf with the conventions above. Conversions: d i u x X o c s f F e E g G p %,
// flags - + space 0 #, width and precision (also as *), length modifiers h hh l ll z j t I64 L
// (accepted and ignored: the argument's own type decides). A missing argument prints nothing;
// an argument of the wrong kind is converted sensibly (a number for %s prints as a number).
template <typename... Args>
std::wstring Format(FormatString format, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return FormatArgs(format, nullptr, 0);
    } else {
        const FormatArg list[] = {FormatArg(args)...};
        return FormatArgs(format, list, sizeof...(Args));
    }
}

// The text cut to at most maxChars characters, as it fits a fixed field of the platform.
inline std::wstring CutText(std::wstring text, std::size_t maxChars) {
    if (text.size() > maxChars) text.resize(maxChars);
    return text;
}

}  // namespace quenmarl
