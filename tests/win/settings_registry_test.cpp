// The settings against the real registry key HKCU\Software\Quenmarl, read back with the values'
// own API and with reg.exe, as a user or the installer would see them.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "common/known_folders.h"
#include "common/unique_handle_win.h"
#include "common/utf.h"
#include "settings/app_settings.h"
#include "settings/elevation_win.h"

namespace quenmarl {
namespace {

// The raw helpers and the fixture's clean-up use this path below HKEY_CURRENT_USER. It has to name
// the key the store itself uses, or they would look at and delete a different one. RegQuery spells
// the path out again in its command line.
constexpr wchar_t kKey[] = L"Software\\Quenmarl";

// Type and data stay as the text reg.exe prints, undecoded: a stored 45 is "REG_DWORD" with
// "0x2d".
struct RegQueryValue {
    std::wstring type;
    std::wstring data;
};

// Runs `reg.exe query HKCU\Software\Quenmarl` and parses its lines "    name    type    data".
std::optional<std::map<std::wstring, RegQueryValue>> RegQuery() {
    // TRUE makes both pipe ends inheritable, so that the child can write to the pipe.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    UniqueKernelHandle readEnd, writeEnd;
    if (!CreatePipe(readEnd.put(), writeEnd.put(), &inherit, 0)) return std::nullopt;
    // Only the write end is meant for the child, so the read end is taken out of inheritance
    // again.
    SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    // Without this flag CreateProcessW ignores the three handles set below.
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd.get();
    // Error messages go into the same pipe, so they don't appear among the test's own output.
    si.hStdError = writeEnd.get();
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    // A string of its own and not a literal, because CreateProcessW may write into the command
    // line it is given.
    std::wstring command = L"reg.exe query HKCU\\Software\\Quenmarl";
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
        return std::nullopt;
    }
    // From here both handles are closed on every return path.
    UniqueKernelHandle process(pi.hProcess), thread(pi.hThread);
    writeEnd.reset();  // our copy; reading ends when reg.exe closes its own

    std::string output;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) output.append(buffer, got);
    // The wait comes after the pipe has been read to its end. The other way round, a child blocked
    // on a full pipe would never exit.
    WaitForSingleObject(process.get(), 30000);
    // Starting from 1 means that a failed query counts as a failed run. If the wait timed out, the
    // code is STILL_ACTIVE, which is not zero either, so the result is again nullopt. A missing
    // key ends here too, since reg.exe then reports failure.
    DWORD exitCode = 1;
    GetExitCodeProcess(process.get(), &exitCode);
    if (exitCode != 0) return std::nullopt;

    // reg.exe writes to a pipe in the OEM code page.
    std::wstring text(output.size(), L'\0');
    // The buffer starts with one wide character per byte read, and the returned count then cuts it
    // to the real length. With no output the call returns 0 and the text ends up empty.
    text.resize(MultiByteToWideChar(CP_OEMCP, 0, output.data(), static_cast<int>(output.size()), text.data(),
                                    static_cast<int>(text.size())));
    std::map<std::wstring, RegQueryValue> values;
    // Four blanks indent a value line and also separate its columns. The line that names the key
    // has no indent and is skipped below.
    const std::wstring sep = L"    ";
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find(L"\r\n", pos);
        // A last line without a line break runs to the end of the text. Adding 2 then puts pos
        // past the end, which stops the loop.
        if (end == std::wstring::npos) end = text.size();
        const std::wstring line = text.substr(pos, end - pos);
        pos = end + 2;
        if (!line.starts_with(sep)) continue;
        // The search starts behind the indent. For "    AlertActions    REG_DWORD    0x7" typeAt
        // is 4 + 12 = 16 and dataAt is 16 + 4 + 9 = 29, so the name is 12 characters from 4, the
        // type 29 - 16 - 4 = 9 characters from 20, and the data starts at 33.
        const std::size_t typeAt = line.find(sep, sep.size());
        if (typeAt == std::wstring::npos) continue;
        const std::size_t dataAt = line.find(sep, typeAt + sep.size());
        const std::wstring name = line.substr(sep.size(), typeAt - sep.size());
        const std::wstring type = line.substr(typeAt + sep.size(), dataAt == std::wstring::npos ? std::wstring::npos
                                                                                                 : dataAt - typeAt - sep.size());
        // Data is empty both when the line stops after the type and when it stops right after the
        // second separator, because substr accepts a start equal to the length.
        values[name] = {type, dataAt == std::wstring::npos ? L"" : line.substr(dataAt + sep.size())};
    }
    return values;
}

// Type and byte size of a value as the registry reports them, independent of the store.
std::pair<DWORD, DWORD> RawInfo(const wchar_t* name) {
    // A null data pointer in the query asks for type and size only. A missing key and a missing
    // value both give {REG_NONE, 0}, which the tests read as "not there". The size is in bytes and
    // includes stored terminators.
    DWORD type = REG_NONE, size = 0;
    UniqueRegKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return {REG_NONE, 0};
    if (RegQueryValueExW(key.get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {REG_NONE, 0};
    return {type, size};
}

// Writes exactly the bytes given, without adding a terminator, so tests can store values the
// program would not write. It creates the key when it is missing. A failed assertion here leaves
// only this helper, not the calling test.
void RawSet(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    UniqueRegKey key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, key.put(), nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key.get(), name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
}

void RawSetNumber(const wchar_t* name, DWORD value) { RawSet(name, REG_DWORD, &value, sizeof value); }

// Opens and never creates, so asking does not change the answer.
bool KeyExists() {
    UniqueRegKey key;
    return RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

// Every test owns the real key: it is removed before and after, and other test processes that use
// it wait for the same named lock.
class RegistrySettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The mutex is created unowned, and the wait below takes it. Asking for ownership here
        // would not work when another process had already created it.
        lock_.reset(CreateMutexW(nullptr, FALSE, L"Local\\QuenmarlSettingsKeyTest"));
        ASSERT_TRUE(lock_);
        const DWORD wait = WaitForSingleObject(lock_.get(), 60000);
        // An abandoned mutex counts as taken: Windows passes ownership on when the earlier holder
        // ended without releasing it. Whatever that process left in the key is deleted next.
        ASSERT_TRUE(wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED);
        // The result is not checked, because a missing key is the usual case.
        RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
    }
    void TearDown() override {
        // The key goes while the lock is still held. After the release another test process may
        // already be writing to it.
        RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
        if (lock_) ReleaseMutex(lock_.get());
    }

    // Both members are handed over by reference, so what LoadSettings takes from the registry
    // shows up in them directly.
    EngineSettingsRef Engine() { return {pollIntervalMs, exclusions}; }

    std::unique_ptr<ISettingsStore> store = CreateRegistrySettingsStore();
    AppSettings settings;
    // The value before a load. It has to be still there after loading from a missing key.
    std::atomic<std::uint32_t> pollIntervalMs{30000};
    SharedSnapshot<ExclusionList> exclusions;

private:
    UniqueKernelHandle lock_;
};

// The expected path follows the folder of the account running the test, and is empty when that
// folder can't be found.
std::wstring ExpectedDefaultLog() {
    const auto folder = RoamingAppDataFolder();
    return folder ? *folder + L"\\Quenmarl\\alerts.log" : L"";
}

TEST_F(RegistrySettingsTest, MissingKeyGivesTheDefaultsAndStaysMissing) {
    LoadSettings(*store, settings, Engine());
    EXPECT_EQ(pollIntervalMs.load(), 30000u);
    EXPECT_EQ(settings.alertActions.load(), 3u);
    EXPECT_EQ(settings.notificationThrottleSec.load(), 30u);
    EXPECT_EQ(settings.updateCheckIntervalHours.load(), 24u);
    EXPECT_TRUE(settings.includeBetas.load());
    EXPECT_EQ(settings.SoundFilePath(), L"");
    EXPECT_EQ(settings.MainDialogPlacement(), WindowPlacement{});
    EXPECT_TRUE(exclusions.Get()->empty());
    // The fixed ending is checked as well because ExpectedDefaultLog asks for the folder through
    // RoamingAppDataFolder, so a wrong folder could otherwise agree with itself.
    EXPECT_TRUE(settings.LogFilePath().ends_with(L"\\AppData\\Roaming\\Quenmarl\\alerts.log")) << WideToUtf8(settings.LogFilePath());
    EXPECT_EQ(settings.LogFilePath(), ExpectedDefaultLog());
    // Loading only reads. Opening for reading must not create the key either, and gives null
    // instead.
    EXPECT_FALSE(KeyExists());
    EXPECT_EQ(store->OpenKey(KeyAccess::Read), nullptr);
}

TEST_F(RegistrySettingsTest, SavedValuesShowInRegQueryWithTheirTypesAndSizes) {
    // The registry holds whole seconds, so 1500 ms is cut to 1 and shows as 0x1.
    pollIntervalMs = 1500;
    settings.alertActions = 7;
    settings.notificationThrottleSec = 45;
    settings.updateCheckIntervalHours = 168;
    settings.includeBetas = false;
    settings.SetLogFilePath(L"C:\\logs\\alerts.log");
    // Four 32-bit numbers, low byte first: -10 is F6FFFFFF, 20 is 14000000, 790 (0x316) is
    // 16030000 and 620 (0x26C) is 6C020000.
    settings.SetMainDialogPlacement({-10, 20, 790, 620});
    exclusions.Set({L"chrome.exe", L"notepad.exe"});
    SaveSettings(*store, settings, Engine());

    const auto values = RegQuery();
    ASSERT_TRUE(values.has_value());
    const std::map<std::wstring, RegQueryValue> want = {
        {L"PollIntervalSec", {L"REG_DWORD", L"0x1"}},
        {L"AlertActions", {L"REG_DWORD", L"0x7"}},
        {L"NotificationThrottleSec", {L"REG_DWORD", L"0x2d"}},
        {L"UpdateCheckIntervalHours", {L"REG_DWORD", L"0xa8"}},
        {L"IncludeBetas", {L"REG_DWORD", L"0x0"}},
        {L"LogFilePath", {L"REG_SZ", L"C:\\logs\\alerts.log"}},
        {L"SoundFilePath", {L"REG_SZ", L""}},
        {L"Exclusions", {L"REG_MULTI_SZ", L"chrome.exe\\0notepad.exe"}},
        {L"MainDialogPlacement", {L"REG_BINARY", L"F6FFFFFF14000000160300006C020000"}},
    };
    // With equal sizes, and each wanted name found below, the key can't hold a value that is not
    // in the list.
    ASSERT_EQ(values->size(), want.size());
    for (const auto& [name, value] : want) {
        SCOPED_TRACE(WideToUtf8(name));
        auto it = values->find(name);
        ASSERT_NE(it, values->end());
        EXPECT_EQ(it->second.type, value.type);
        EXPECT_EQ(it->second.data, value.data);
    }
    EXPECT_EQ(RawInfo(L"AlertActions"), std::make_pair(DWORD{REG_DWORD}, DWORD{4}));
    // The path has 18 characters; with its NUL and two bytes each that makes 38 bytes.
    EXPECT_EQ(RawInfo(L"LogFilePath"), std::make_pair(DWORD{REG_SZ}, DWORD{(18 + 1) * 2}));
    // An empty string is still written, as its terminator alone.
    EXPECT_EQ(RawInfo(L"SoundFilePath"), std::make_pair(DWORD{REG_SZ}, DWORD{2}));
    // "chrome.exe" takes 11 characters with its NUL and "notepad.exe" 12. One more NUL ends the
    // list: 24 characters, 48 bytes.
    EXPECT_EQ(RawInfo(L"Exclusions"), std::make_pair(DWORD{REG_MULTI_SZ}, DWORD{(11 + 12 + 1) * 2}));
    EXPECT_EQ(RawInfo(L"MainDialogPlacement"), std::make_pair(DWORD{REG_BINARY}, DWORD{16}));

    // An empty list is a single NUL; the next start ignores it.
    exclusions.Set({});
    SaveSettings(*store, settings, Engine());
    EXPECT_EQ(RawInfo(L"Exclusions"), std::make_pair(DWORD{REG_MULTI_SZ}, DWORD{2}));
}

TEST_F(RegistrySettingsTest, EveryValueTypeRoundTrips) {
    // A whole number of seconds (86400), so nothing is lost on the way through the registry,
    // unlike the 1500 ms above.
    pollIntervalMs = 86400000;
    settings.alertActions = 0xFFFFFFFF;
    settings.notificationThrottleSec = 3600;
    settings.updateCheckIntervalHours = 72;
    settings.includeBetas = true;
    // Accented letters and a character outside the 16-bit range, stored as a surrogate pair, have
    // to survive unchanged.
    settings.SetLogFilePath(L"C:\\Users\\\u00e9t\u00e9\\\U0001F514\\alerts.log");
    settings.SetSoundFilePath(L"C:\\Windows\\Media\\chimes.wav");
    // Negative coordinates are valid: a window may stand on a monitor to the left of the main one.
    settings.SetMainDialogPlacement({-1920, -8, -100, 1040});
    exclusions.Set({L"a*.exe", L"\u30c6\u30b9\u30c8.exe", L"x?.exe"});
    SaveSettings(*store, settings, Engine());

    // The load goes into fresh objects that start from other values, so a match can't come from
    // what the fixture still holds.
    AppSettings loaded;
    std::atomic<std::uint32_t> poll{0};
    SharedSnapshot<ExclusionList> list;
    LoadSettings(*store, loaded, {poll, list});
    EXPECT_EQ(poll.load(), 86400000u);
    EXPECT_EQ(loaded.alertActions.load(), 0xFFFFFFFFu);
    EXPECT_EQ(loaded.notificationThrottleSec.load(), 3600u);
    EXPECT_EQ(loaded.updateCheckIntervalHours.load(), 72u);
    EXPECT_TRUE(loaded.includeBetas.load());
    EXPECT_EQ(loaded.LogFilePath(), settings.LogFilePath());
    EXPECT_EQ(loaded.SoundFilePath(), settings.SoundFilePath());
    EXPECT_EQ(loaded.MainDialogPlacement(), settings.MainDialogPlacement());
    // Both sides are dereferenced to compare the lists' contents and order, not the snapshots'
    // addresses.
    EXPECT_EQ(*list.Get(), *exclusions.Get());

    // The store's raw operations on their own.
    auto key = store->OpenKey(KeyAccess::ReadWrite);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->Query(L"Exclusions")->kind, ValueKind::MultiString);
    EXPECT_EQ(key->Query(L"Missing"), std::nullopt);
    EXPECT_TRUE(key->WriteBytes(L"Raw", std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(key->ReadBytes(L"Raw", 3), (std::vector<std::uint8_t>{1, 2, 3}));
    // With a limit below the stored 3 bytes the read gives nothing at all, not the first 2 bytes.
    EXPECT_EQ(key->ReadBytes(L"Raw", 2), std::nullopt);
    EXPECT_TRUE(key->Delete(L"Raw"));
    EXPECT_FALSE(key->Delete(L"Raw"));
}

TEST_F(RegistrySettingsTest, ValuesTooLargeOrOfTheWrongShapeKeepTheDefaults) {
    const std::wstring longPath(300, L'x');
    // 301 characters with the NUL, 602 bytes. The load has to fall back to the default and not cut
    // the path short.
    RawSet(L"LogFilePath", REG_SZ, longPath.c_str(), static_cast<DWORD>((longPath.size() + 1) * 2));
    const std::wstring path260(260, L'y');  // 520 bytes and no NUL: no room for the terminator
    RawSet(L"SoundFilePath", REG_SZ, path260.c_str(), static_cast<DWORD>(path260.size() * 2));
    const ULONGLONG wide = 5;
    // The number 5 would fit, but the type is wrong: 8 bytes where a REG_DWORD is expected.
    RawSet(L"AlertActions", REG_QWORD, &wide, sizeof wide);
    // 22 bytes are the 10 characters and a NUL, so the text itself is well formed; only the type
    // is not REG_MULTI_SZ.
    RawSet(L"Exclusions", REG_SZ, L"chrome.exe", 22);
    // Three numbers make 12 bytes, where a placement needs 16.
    const std::int32_t rect[3] = {0, 0, 100};
    RawSet(L"MainDialogPlacement", REG_BINARY, rect, sizeof rect);
    // An interval of 0 seconds is refused, which lets the 5000 ms written next take effect.
    RawSetNumber(L"PollIntervalSec", 0);
    RawSetNumber(L"PollIntervalMs", 5000);
    // A well-formed number that is still not accepted: the setting stays at 24, while the 72 of
    // the round trip above loads.
    RawSetNumber(L"UpdateCheckIntervalHours", 48);

    // Set before the load to show that an unusable value leaves the current list alone and does
    // not clear it.
    exclusions.Set({L"kept.exe"});
    LoadSettings(*store, settings, Engine());
    EXPECT_EQ(settings.LogFilePath(), ExpectedDefaultLog());
    EXPECT_EQ(settings.SoundFilePath(), L"");
    EXPECT_EQ(settings.alertActions.load(), 3u);
    EXPECT_EQ(*exclusions.Get(), ExclusionList{L"kept.exe"});
    EXPECT_EQ(settings.MainDialogPlacement(), WindowPlacement{});
    EXPECT_EQ(settings.updateCheckIntervalHours.load(), 24u);
    // The legacy interval was taken and removed from the key.
    EXPECT_EQ(pollIntervalMs.load(), 5000u);
    EXPECT_EQ(RawInfo(L"PollIntervalMs").first, DWORD{REG_NONE});
    const auto values = RegQuery();
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(values->count(L"PollIntervalMs"), 0u);
    // Loading does not repair the refused value; the 0 is still in the key.
    EXPECT_EQ(values->at(L"PollIntervalSec").data, L"0x0");
}

// Not run by itself: the child process of the next test. Its exit handler is registered before the
// program's store is first used, so it runs after everything the store's first use set up has been
// torn down, as a window thread still saving while the process ends would.
TEST(SettingsStoreAtExitChild, DISABLED_SavesFromAnExitHandler) {
    // The handler captures nothing, since atexit takes a plain function pointer. Exit handlers run
    // in reverse order of registration, so the first one registered runs last.
    std::atexit([] {
        if (const auto key = UserSettingsStore().CreateKey()) key->WriteString(L"SavedAtExit", L"still there");
    });
    ASSERT_TRUE(UserSettingsStore().CreateKey());
}

TEST_F(RegistrySettingsTest, TheProgramsStoreOutlivesTheEndOfTheProcess) {
    const auto self = OwnProgramPath();
    ASSERT_TRUE(self);
    // The path is quoted because it may hold blanks, and a disabled test runs only with the extra
    // flag. The child is a plain TEST without the fixture: it neither waits for the lock this test
    // is holding nor deletes the key when it ends.
    std::wstring line = L"\"" + *self +
                        L"\" --gtest_also_run_disabled_tests --gtest_filter=SettingsStoreAtExitChild.DISABLED_SavesFromAnExitHandler";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(self->c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &si, &pi));
    UniqueKernelHandle process(pi.hProcess), thread(pi.hThread);
    ASSERT_EQ(WaitForSingleObject(process.get(), 60000), WAIT_OBJECT_0);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.get(), &exitCode);
    EXPECT_EQ(exitCode, 0u);

    auto key = store->OpenKey(KeyAccess::Read);
    ASSERT_TRUE(key);
    // This value is the real proof. The handler runs after the child's test has finished, so a
    // failed write there would not show in the exit code.
    EXPECT_EQ(key->ReadString(L"SavedAtExit", 100), L"still there");
}

}  // namespace
}  // namespace quenmarl
