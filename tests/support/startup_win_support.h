// Windows test helpers for the start-at-logon code: names of a test's own Run value, task and keys,
// owners that clean them before and after, and a task registered with what every task service takes.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "common/unique_handle_win.h"
#include "common/utf.h"
#include "settings/admin_task_win.h"
#include "settings/run_value_win.h"

namespace quenmarl::testing {

inline bool RunningUnderWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// "QuenmarlTest.<suite>.<test>": a name no other test, and not the program, uses.
inline std::wstring TestUniqueName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return L"QuenmarlTest." + Utf8ToWide(info->test_suite_name()) + L"." + Utf8ToWide(info->name());
}

// A target of the test's own: Run value and task named after the test, the given program path.
inline StartupTarget TestTarget(std::wstring programPath = L"C:\\Test Folder\\quenmarl.exe") {
    StartupTarget t;
    t.programPath = std::move(programPath);
    t.runValueName = TestUniqueName();
    t.taskName = TestUniqueName();
    return t;
}

struct RawValue {
    DWORD type = 0;
    std::wstring text;  // the data as UTF-16, without the terminating null
    DWORD bytes = 0;    // the stored size, with the terminating null when it was written
};

inline std::optional<RawValue> ReadValue(HKEY root, const std::wstring& keyPath, const std::wstring& name) {
    UniqueRegKey key;
    if (RegOpenKeyExW(root, keyPath.c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return std::nullopt;
    RawValue v;
    if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &v.type, nullptr, &v.bytes) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring data(v.bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD bytes = v.bytes;
    if (RegQueryValueExW(key.get(), name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &bytes) !=
        ERROR_SUCCESS)
        return std::nullopt;
    data.resize(bytes / sizeof(wchar_t));
    while (!data.empty() && data.back() == L'\0') data.pop_back();
    v.text = std::move(data);
    return v;
}

inline std::optional<RawValue> ReadRunValue(const std::wstring& name) {
    return ReadValue(HKEY_CURRENT_USER, kRunKeyPath, name);
}

inline void WriteRunValueRaw(const std::wstring& name, DWORD type, const std::wstring& text) {
    UniqueRegKey key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kRunKeyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key.get(), name.c_str(), 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

// The Run values, task and keys a test touches, removed when it starts and when it ends.
class ScopedStartupState {
public:
    ScopedStartupState(std::initializer_list<std::wstring> runValues, std::initializer_list<std::wstring> tasks,
                       std::initializer_list<std::wstring> keys = {})
        : runValues_(runValues), tasks_(tasks), keys_(keys) {
        Clean();
    }
    ~ScopedStartupState() { Clean(); }
    ScopedStartupState(const ScopedStartupState&) = delete;
    ScopedStartupState& operator=(const ScopedStartupState&) = delete;

private:
    void Clean() {
        for (const auto& v : runValues_) RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKeyPath, v.c_str());
        for (const auto& t : tasks_) {
            StartupTarget target;
            target.taskName = t;
            RemoveAdminTask(target);
        }
        for (const auto& k : keys_) RegDeleteTreeW(HKEY_CURRENT_USER, k.c_str());
    }
    std::vector<std::wstring> runValues_, tasks_, keys_;
};

// Registers a task under the name that starts programPath, with only the properties every task
// service stores (no principal settings, no trigger): a stand-in for the program's task where the
// logon trigger cannot be had.
inline bool RegisterPlainTask(const std::wstring& name, const std::wstring& programPath = L"C:\\q.exe") {
    TaskRootFolder root;
    if (!root) return false;
    Microsoft::WRL::ComPtr<ITaskDefinition> definition;
    if (FAILED(root.service()->NewTask(0, &definition))) return false;
    ComTaskDefinitionWriter w(root.folder(), definition.Get());
    if (!w.Open(TaskPart::RegistrationInfo) || !w.Set(TaskProperty::Author, L"Quenmarl tests")) return false;
    if (!w.Open(TaskPart::ExecAction) || !w.Set(TaskProperty::ActionPath, programPath)) return false;
    return w.Register(name, kTaskCreateOrUpdate, kTaskLogonInteractiveToken, L"");
}

}  // namespace quenmarl::testing
