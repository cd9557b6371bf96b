#include "settings/run_value_win.h"

#include <string>

#include "common/unique_handle_win.h"
#include "settings/admin_task_win.h"
#include "settings/elevation_win.h"
#include "settings/run_value.h"

namespace quenmarl {
namespace {

bool DeleteValueIfPresent(HKEY key, const std::wstring& name) {
    const LSTATUS status = RegDeleteValueW(key, name.c_str());
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

}  // namespace

UniqueRegKey OpenRunKey(REGSAM access) {
    UniqueRegKey key;
    // A failed open leaves nothing to close, whatever it wrote into the slot.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKeyPath, 0, access, key.put()) != ERROR_SUCCESS) key.release();
    return key;
}

bool HasValue(HKEY key, const std::wstring& name) {
    return RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool WriteRunValue(HKEY runKey, std::wstring_view name, std::wstring_view programPath) {
    const std::wstring text = FormatRunValue(programPath);
    const std::wstring valueName(name);
    const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));  // with the null
    return RegSetValueExW(runKey, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes) ==
           ERROR_SUCCESS;
}

bool IsRunValuePresent(const StartupTarget& target) {
    UniqueRegKey key = OpenRunKey(KEY_QUERY_VALUE);
    return key && HasValue(key.get(), target.runValueName);
}

bool SetRunValue(bool enable, const StartupTarget& target) {
    UniqueRegKey key = OpenRunKey(KEY_SET_VALUE);
    if (!key) return false;
    if (!enable) return RegDeleteValueW(key.get(), target.runValueName.c_str()) == ERROR_SUCCESS;
    const auto path = ProgramPathOf(target);
    return path && WriteRunValue(key.get(), target.runValueName, *path);
}

bool DeleteRunValue(const StartupTarget& target) {
    UniqueRegKey key = OpenRunKey(KEY_SET_VALUE);
    return key && DeleteValueIfPresent(key.get(), target.runValueName);
}

void RepairRunValue(const StartupTarget& target) {
    UniqueRegKey key = OpenRunKey(KEY_QUERY_VALUE | KEY_SET_VALUE);
    if (!key) return;
    // Without a Run value there is nothing to delete or rewrite, and no need to ask the task
    // service (whose COM libraries would otherwise load at every start).
    wchar_t text[1024] = {};
    DWORD type = 0;
    DWORD bytes = sizeof text - sizeof(wchar_t);  // room for the terminating null in any case
    const LSTATUS read = RegQueryValueExW(key.get(), target.runValueName.c_str(), nullptr, &type,
                                          reinterpret_cast<BYTE*>(text), &bytes);
    if (read == ERROR_FILE_NOT_FOUND) return;
    if (AdminTaskExists(target)) {
        DeleteValueIfPresent(key.get(), target.runValueName);
        return;
    }
    if (read != ERROR_SUCCESS || type != REG_SZ) return;
    if (HasTraySwitch(text)) return;

    if (const auto path = ProgramPathOf(target)) WriteRunValue(key.get(), target.runValueName, *path);
}

}  // namespace quenmarl
