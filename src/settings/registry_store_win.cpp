// The settings store on Windows: one key under HKEY_CURRENT_USER, or the machine policy's key under
// HKEY_LOCAL_MACHINE, which is only ever read.
#include <windows.h>

#include "common/unique_handle_win.h"
#include "settings/policy_values.h"
#include "settings/settings_store.h"

namespace quenmarl {
namespace {

// Types without a kind of their own, such as REG_EXPAND_SZ, become Other. ReadString then refuses
// them, while ReadNumber and ReadBytes, which ignore the kind, can still take their data.
ValueKind KindOf(DWORD type) {
    switch (type) {
        case REG_DWORD: return ValueKind::Number;
        case REG_SZ: return ValueKind::String;
        case REG_MULTI_SZ: return ValueKind::MultiString;
        case REG_BINARY: return ValueKind::Binary;
        default: return ValueKind::Other;
    }
}

// Other has no single registry type to go back to, so it is stored as REG_BINARY and reads back as
// Binary.
DWORD TypeOf(ValueKind kind) {
    switch (kind) {
        case ValueKind::Number: return REG_DWORD;
        case ValueKind::String: return REG_SZ;
        case ValueKind::MultiString: return REG_MULTI_SZ;
        case ValueKind::Binary:
        case ValueKind::Other: break;
    }
    return REG_BINARY;
}

// One open registry key that moves raw bytes; the typed methods it inherits do the encoding. Its
// rights were fixed when the store opened the handle, so on a key opened with KEY_READ both Write
// and Delete return false.
class RegistrySettingsKey final : public ISettingsKey {
public:
    explicit RegistrySettingsKey(UniqueRegKey key) : key_(std::move(key)) {}

    std::optional<ValueInfo> Query(std::wstring_view name) override {
        // A string_view need not end in a NUL, which the registry call relies on, hence the copy.
        const std::wstring valueName(name);
        DWORD type = REG_NONE;
        DWORD size = 0;
        if (RegQueryValueExW(key_.get(), valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        return ValueInfo{KindOf(type), size};
    }

    std::optional<RawValue> Read(std::wstring_view name, std::size_t maxBytes) override {
        // Learn type and size first, then read into a buffer of exactly that size; a value that
        // grew meanwhile (ERROR_MORE_DATA) or exceeds the caller's bound is not read.
        const std::optional<ValueInfo> info = Query(name);
        // Refused before anything is allocated: with a limit of 4, a REG_QWORD of 8 bytes stops
        // here.
        if (!info || info->byteSize > maxBytes) return std::nullopt;
        RawValue value{info->kind, std::vector<std::uint8_t>(info->byteSize)};
        // An empty vector may give a null data pointer, which the call would take as a query for
        // the size. An empty value is complete without a second call.
        if (info->byteSize > 0) {
            const std::wstring valueName(name);
            DWORD type = REG_NONE;
            DWORD size = static_cast<DWORD>(info->byteSize);
            if (RegQueryValueExW(key_.get(), valueName.c_str(), nullptr, &type, value.data.data(), &size) !=
                ERROR_SUCCESS) {
                return std::nullopt;
            }
            // The value may have shrunk or changed its type since Query, so the second call's
            // answer counts: 10 bytes announced and 6 read leave 6.
            value.data.resize(size);
            value.kind = KindOf(type);
        }
        return value;
    }

    bool Write(std::wstring_view name, ValueKind kind, std::span<const std::uint8_t> data) override {
        const std::wstring valueName(name);
        return RegSetValueExW(key_.get(), valueName.c_str(), 0, TypeOf(kind), data.data(),
                              static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
    }

    bool Delete(std::wstring_view name) override {
        const std::wstring valueName(name);
        return RegDeleteValueW(key_.get(), valueName.c_str()) == ERROR_SUCCESS;
    }

private:
    UniqueRegKey key_;
};

// Holds a path and no open handle. Each OpenKey looks the key up afresh, so one created or deleted
// in the meantime is noticed, and a returned key does not depend on the store staying alive.
class RegistrySettingsStore final : public ISettingsStore {
public:
    explicit RegistrySettingsStore(std::wstring subKey, HKEY root = HKEY_CURRENT_USER, bool readOnly = false)
        : subKey_(std::move(subKey)), root_(root), readOnly_(readOnly) {}

    std::unique_ptr<ISettingsKey> OpenKey(KeyAccess access) override {
        // readOnly_ outranks the requested access: OpenKey's default of ReadWrite would otherwise
        // ask for write rights under HKEY_LOCAL_MACHINE, which an ordinary user normally lacks,
        // and the open would fail.
        const REGSAM sam = access == KeyAccess::Read || readOnly_ ? KEY_READ : KEY_READ | KEY_WRITE;
        UniqueRegKey key;
        if (RegOpenKeyExW(root_, subKey_.c_str(), 0, sam, key.put()) != ERROR_SUCCESS) return nullptr;
        return std::make_unique<RegistrySettingsKey>(std::move(key));
    }

    std::unique_ptr<ISettingsKey> CreateKey() override {
        if (readOnly_) return nullptr;  // a key opened for reading has nothing to create
        UniqueRegKey key;
        // Opens the key if it exists already, and creates missing parent keys along the path. The
        // root can be fixed here because the stores made with another root are read-only and have
        // returned above.
        if (RegCreateKeyExW(HKEY_CURRENT_USER, subKey_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_READ | KEY_WRITE, nullptr, key.put(), nullptr) != ERROR_SUCCESS) {
            return nullptr;
        }
        return std::make_unique<RegistrySettingsKey>(std::move(key));
    }

private:
    std::wstring subKey_;
    HKEY root_;
    bool readOnly_;
};

}  // namespace

std::unique_ptr<ISettingsStore> CreateRegistrySettingsStore(std::wstring subKey) {
    return std::make_unique<RegistrySettingsStore>(std::move(subKey));
}

std::unique_ptr<ISettingsStore> CreateMachinePolicyStore(std::wstring subKey) {
    return std::make_unique<RegistrySettingsStore>(std::move(subKey), HKEY_LOCAL_MACHINE, true);
}

ISettingsStore& MachinePolicyStore() {
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static RegistrySettingsStore* const store =
        new RegistrySettingsStore{std::wstring(kPolicyKeyPath), HKEY_LOCAL_MACHINE, true};
    return *store;
}

ISettingsStore& UserSettingsStore() {
    // Never destroyed: window threads still saving when the process ends may use it.
    static RegistrySettingsStore* const store = new RegistrySettingsStore{std::wstring(kSettingsKeyPath)};
    return *store;
}

}  // namespace quenmarl
