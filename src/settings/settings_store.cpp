/*
 * Converts between typed values and the byte layouts, so that a store needs no knowledge of
 * either. Typed reads fetch a bounded number of raw bytes, check the kind where it matters and
 * decode them; typed writes encode first and pass the bytes to Write with their kind. Units and
 * numbers are put together by shifts, which keeps the layout little-endian whatever the host's
 * byte order.
 */
#include "settings/settings_store.h"

#include "common/utf.h"

namespace quenmarl {
namespace {

// UTF-16LE code units to text. On Windows the units are the text, unpaired surrogates included.
std::wstring DecodeUnits(std::span<const std::uint8_t> bytes) {
    // The division drops an odd last byte, so the loop below never reads past the data.
    const std::size_t units = bytes.size() / 2;
    if constexpr (sizeof(wchar_t) == 2) {
        std::wstring text(units, L'\0');
        for (std::size_t i = 0; i < units; ++i) {
            text[i] = static_cast<wchar_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        }
        return text;
    } else {
        return Utf16LeToWide(std::string_view(reinterpret_cast<const char*>(bytes.data()), units * 2));
    }
}

void AppendUnit(std::vector<std::uint8_t>& out, std::uint32_t unit) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

// Text to UTF-16LE code units (no NUL added).
void AppendUnits(std::vector<std::uint8_t>& out, std::wstring_view text) {
    for (wchar_t c : text) {
        const auto cp = static_cast<std::uint32_t>(c);
        // Only a wchar_t wider than 16 bits can hold such a code point, which is split into a
        // surrogate pair: 0x1F600 less 0x10000 is 0xF600, giving 0xD83D from the upper bits and
        // 0xDE00 from the lower ten.
        if (sizeof(wchar_t) > 2 && cp >= 0x10000 && cp <= 0x10FFFF) {
            AppendUnit(out, 0xD800 + ((cp - 0x10000) >> 10));
            AppendUnit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else if (cp > 0xFFFF) {
            // Above 0x10FFFF UTF-16 has no form for the value, so the replacement character is
            // written.
            AppendUnit(out, 0xFFFD);
        } else {
            AppendUnit(out, cp);
        }
    }
}

// The caller must keep unit below data.size() / 2: both bytes are read without a check.
bool IsNulUnit(std::span<const std::uint8_t> data, std::size_t unit) {
    return data[2 * unit] == 0 && data[2 * unit + 1] == 0;
}

}  // namespace

std::vector<std::uint8_t> EncodeString(std::wstring_view text) {
    std::vector<std::uint8_t> out;
    out.reserve((text.size() + 1) * 2);
    AppendUnits(out, text);
    AppendUnit(out, 0);
    return out;
}

std::vector<std::uint8_t> EncodeMultiString(std::span<const std::wstring> entries) {
    std::vector<std::uint8_t> out;
    for (const std::wstring& entry : entries) {
        AppendUnits(out, entry);
        AppendUnit(out, 0);
    }
    // Ends the list: "a" and "b" become a, NUL, b, NUL, NUL, and an empty list is a single NUL.
    // Entries have to be non-empty and free of NULs to come back unchanged from DecodeMultiString.
    AppendUnit(out, 0);
    return out;
}

std::vector<std::wstring> DecodeMultiString(std::span<const std::uint8_t> data) {
    std::vector<std::wstring> entries;
    const std::size_t units = data.size() / 2;  // an odd last byte is not part of any character
    std::size_t start = 0;
    // Running out of data ends the list as an empty entry does, so a last entry without its NULs
    // is still returned.
    while (start < units && !IsNulUnit(data, start)) {
        std::size_t end = start;
        while (end < units && !IsNulUnit(data, end)) ++end;
        entries.push_back(DecodeUnits(data.subspan(2 * start, 2 * (end - start))));
        start = end + 1;
    }
    return entries;
}

std::optional<std::uint32_t> ISettingsKey::ReadNumber(std::wstring_view name) {
    const std::optional<RawValue> raw = Read(name, sizeof(std::uint32_t));
    if (!raw) return std::nullopt;
    std::uint32_t value = 0;
    // Read has capped the data at 4 bytes, so the shift is at most 24. The bytes 34 12 give
    // 0x1234, and a value without data gives 0.
    for (std::size_t i = 0; i < raw->data.size(); ++i) value |= static_cast<std::uint32_t>(raw->data[i]) << (8 * i);
    return value;
}

std::optional<std::wstring> ISettingsKey::ReadString(std::wstring_view name, std::size_t maxChars) {
    // The limit in bytes, with room for the NUL: 259 characters allow 520 bytes.
    const std::optional<RawValue> raw = Read(name, (maxChars + 1) * 2);
    if (!raw || raw->kind != ValueKind::String) return std::nullopt;
    const std::span<const std::uint8_t> data(raw->data);
    const std::size_t units = data.size() / 2;
    std::size_t length = 0;
    while (length < units && !IsNulUnit(data, length)) ++length;
    // Without a NUL in the data the text must leave room for one, as in a buffer of maxChars + 1.
    if (length > maxChars) return std::nullopt;
    return DecodeUnits(data.first(2 * length));
}

std::optional<std::vector<std::wstring>> ISettingsKey::ReadMultiString(std::wstring_view name) {
    const std::optional<ValueInfo> info = Query(name);
    if (!info || info->kind != ValueKind::MultiString) return std::nullopt;
    // Bounded by the size just learned: a value that grew in between is not read.
    const std::optional<RawValue> raw = Read(name, info->byteSize);
    // The kind is tested again because the value may have been replaced by one of another type
    // since Query.
    if (!raw || raw->kind != ValueKind::MultiString) return std::nullopt;
    return DecodeMultiString(raw->data);
}

std::optional<std::vector<std::uint8_t>> ISettingsKey::ReadBytes(std::wstring_view name, std::size_t maxBytes) {
    std::optional<RawValue> raw = Read(name, maxBytes);
    if (!raw) return std::nullopt;
    return std::move(raw->data);
}

bool ISettingsKey::WriteNumber(std::wstring_view name, std::uint32_t value) {
    const std::uint8_t data[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                  static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return Write(name, ValueKind::Number, data);
}

bool ISettingsKey::WriteString(std::wstring_view name, std::wstring_view value) {
    // The encoded bytes are a temporary that lives until Write returns, so a store must copy them
    // if it keeps them.
    return Write(name, ValueKind::String, EncodeString(value));
}

bool ISettingsKey::WriteMultiString(std::wstring_view name, std::span<const std::wstring> entries) {
    return Write(name, ValueKind::MultiString, EncodeMultiString(entries));
}

bool ISettingsKey::WriteBytes(std::wstring_view name, std::span<const std::uint8_t> data) {
    return Write(name, ValueKind::Binary, data);
}

}  // namespace quenmarl
