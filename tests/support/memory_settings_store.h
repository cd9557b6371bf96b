// An in-memory settings store for tests: one key of typed values, as the registry holds them.
// Value names compare without regard to ASCII case, like registry names. The key can be missing
// (the first run) and creating it can be made to fail; every write is logged by name, in order.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/settings_store.h"

namespace quenmarl {

// Keeps the values in a State that the store and the keys it hands out share through a shared_ptr,
// so a write through one key is seen at once by the others and by the test, and a key stays usable
// after the store is gone. Tests prepare and inspect that state directly, while code under test
// goes through OpenKey or CreateKey. Nothing is locked, so concurrent use from several threads
// needs locking by the caller.
class MemorySettingsStore final : public ISettingsStore {
public:
    struct State {
        struct NoCase {
            // Folds A to Z only: L"Theme" and L"THEME" are one name, while letters outside ASCII
            // stay distinct by case.
            static wchar_t Fold(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }
            bool operator()(const std::wstring& a, const std::wstring& b) const {
                return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                                    [](wchar_t x, wchar_t y) { return Fold(x) < Fold(y); });
            }
        };
        bool keyExists = false;
        bool failCreate = false;
        std::map<std::wstring, RawValue, NoCase> values;
        std::vector<std::wstring> writes;  // names of successful writes, in order
    };

    std::unique_ptr<ISettingsKey> OpenKey(KeyAccess) override {
        if (!state_->keyExists) return nullptr;
        return std::make_unique<Key>(state_);
    }
    std::unique_ptr<ISettingsKey> CreateKey() override {
        // Checked first, so creation fails even when the key is already there.
        if (state_->failCreate) return nullptr;
        state_->keyExists = true;
        return std::make_unique<Key>(state_);
    }

    // Test set-up and inspection.
    void Put(const std::wstring& name, ValueKind kind, std::vector<std::uint8_t> data) {
        state_->keyExists = true;
        // Not entered in writes, which keeps a test's set-up apart from what is written through a
        // key.
        state_->values[name] = RawValue{kind, std::move(data)};
    }
    void PutNumber(const std::wstring& name, std::uint32_t value) {
        // Least significant byte first, as Windows stores a registry DWORD: 258 becomes 2, 1, 0,
        // 0.
        Put(name, ValueKind::Number,
            {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
             static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)});
    }
    void PutString(const std::wstring& name, std::wstring_view text) { Put(name, ValueKind::String, EncodeString(text)); }
    bool Has(const std::wstring& name) const { return state_->values.count(name) != 0; }
    // The pointer leads into the map: a later write to the same name changes what it points at,
    // and deleting the value leaves it dangling.
    const RawValue* Get(const std::wstring& name) const {
        auto it = state_->values.find(name);
        return it == state_->values.end() ? nullptr : &it->second;
    }
    State& state() { return *state_; }

private:
    class Key final : public ISettingsKey {
    public:
        explicit Key(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::optional<ValueInfo> Query(std::wstring_view name) override {
            auto it = state_->values.find(std::wstring(name));
            if (it == state_->values.end()) return std::nullopt;
            return ValueInfo{it->second.kind, it->second.data.size()};
        }
        std::optional<RawValue> Read(std::wstring_view name, std::size_t maxBytes) override {
            auto it = state_->values.find(std::wstring(name));
            // A value larger than maxBytes reads like a missing one instead of being cut short;
            // one of exactly maxBytes still fits.
            if (it == state_->values.end() || it->second.data.size() > maxBytes) return std::nullopt;
            return it->second;
        }
        bool Write(std::wstring_view name, ValueKind kind, std::span<const std::uint8_t> data) override {
            // An existing entry keeps the spelling it was first stored under, while the log below
            // takes the spelling passed here.
            state_->values[std::wstring(name)] = RawValue{kind, std::vector<std::uint8_t>(data.begin(), data.end())};
            state_->writes.emplace_back(name);
            return true;
        }
        bool Delete(std::wstring_view name) override { return state_->values.erase(std::wstring(name)) != 0; }

    private:
        std::shared_ptr<State> state_;
    };

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quenmarl
