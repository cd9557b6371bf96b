// The per-user settings store: one key of named values, each a 32-bit number, a string, a list of
// strings or raw bytes. On Windows it is the registry key HKCU\Software\Quenmarl; tests use an
// in-memory store. Settings, start-up and the update check all keep their values here, by name.
//
// A store implementation only moves typed bytes (ISettingsKey's raw operations); how numbers,
// strings and string lists are laid out in those bytes is decided once, below, so every store
// reads and writes the registry's own layout:
//   Number       4 bytes, little-endian (REG_DWORD)
//   String       UTF-16LE with its terminating NUL, (length + 1) x 2 bytes (REG_SZ)
//   MultiString  UTF-16LE, every entry followed by a NUL, then one more NUL (REG_MULTI_SZ)
//   Binary       the bytes as given (REG_BINARY)
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quenmarl {

// The key every setting of the program lives in, under the current user.
inline constexpr std::wstring_view kSettingsKeyPath = L"Software\\Quenmarl";

enum class ValueKind : std::uint8_t { Number, String, MultiString, Binary, Other };

struct ValueInfo {
    ValueKind kind = ValueKind::Other;
    std::size_t byteSize = 0;
};

struct RawValue {
    ValueKind kind = ValueKind::Other;
    std::vector<std::uint8_t> data;
};

// One open key. Every read is bounded: a value larger than the caller's limit is not read at all.
class ISettingsKey {
public:
    virtual ~ISettingsKey() = default;

    // Raw operations, the whole of what a store implements.
    // Type and byte size of a value, without its data; nothing when the value is missing.
    virtual std::optional<ValueInfo> Query(std::wstring_view name) = 0;
    // The value's type and data when it holds at most maxBytes bytes; nothing when missing or larger.
    virtual std::optional<RawValue> Read(std::wstring_view name, std::size_t maxBytes) = 0;
    virtual bool Write(std::wstring_view name, ValueKind kind, std::span<const std::uint8_t> data) = 0;
    // False when the value could not be deleted (a missing value included).
    virtual bool Delete(std::wstring_view name) = 0;

    // Typed reads. A value that is missing, of another type or larger than its buffer reads as nothing.
    // A number is any value whose data fits in 4 bytes, whatever its stored type (shorter data is
    // zero-extended).
    std::optional<std::uint32_t> ReadNumber(std::wstring_view name);
    // A string value of at most maxChars characters and its NUL (a buffer of maxChars + 1). The text
    // ends at the first NUL; data without one is taken whole if it still fits the limit.
    std::optional<std::wstring> ReadString(std::wstring_view name, std::size_t maxChars);
    // A string-list value, split at its NULs from the start until an empty entry or the end of the data.
    std::optional<std::vector<std::wstring>> ReadMultiString(std::wstring_view name);
    // The data of a value of any type, when it holds at most maxBytes bytes.
    std::optional<std::vector<std::uint8_t>> ReadBytes(std::wstring_view name, std::size_t maxBytes);

    bool WriteNumber(std::wstring_view name, std::uint32_t value);
    bool WriteString(std::wstring_view name, std::wstring_view value);
    bool WriteMultiString(std::wstring_view name, std::span<const std::wstring> entries);
    bool WriteBytes(std::wstring_view name, std::span<const std::uint8_t> data);
};

enum class KeyAccess : std::uint8_t { Read, ReadWrite };

class ISettingsStore {
public:
    virtual ~ISettingsStore() = default;
    // The key when it exists, or nothing (for example on the first run).
    virtual std::unique_ptr<ISettingsKey> OpenKey(KeyAccess access = KeyAccess::ReadWrite) = 0;
    // The key, created when missing, for reading and writing; nothing when it cannot be created.
    virtual std::unique_ptr<ISettingsKey> CreateKey() = 0;
};

// The byte layouts above, shared by the typed operations and by tests that build odd values.
std::vector<std::uint8_t> EncodeString(std::wstring_view text);  // with its NUL
std::vector<std::uint8_t> EncodeMultiString(std::span<const std::wstring> entries);
std::vector<std::wstring> DecodeMultiString(std::span<const std::uint8_t> data);

#ifdef _WIN32
// The current user's registry key HKCU\<subKey>.
std::unique_ptr<ISettingsStore> CreateRegistrySettingsStore(std::wstring subKey = std::wstring(kSettingsKeyPath));
// The program's store, HKCU\Software\Quenmarl, for the whole process.
ISettingsStore& UserSettingsStore();
// The machine's key HKLM\<subKey>, opened for reading only: CreateKey gives nothing and writes fail.
std::unique_ptr<ISettingsStore> CreateMachinePolicyStore(std::wstring subKey);
// The machine policy's key, HKLM\SOFTWARE\Policies\Quenmarl, for the whole process.
ISettingsStore& MachinePolicyStore();
#endif

}  // namespace quenmarl
