// Loading, saving and resetting the global settings over the in-memory store, and the store's
// byte layouts.
#include <gtest/gtest.h>

#include <functional>

#include "test_paths.h"
#include "common/known_folders.h"
#include "common/utf.h"
#include "memory_settings_store.h"
#include "settings/app_settings.h"

namespace quenmarl {
namespace {

// The fixture makes this the application-data folder, and kDefaultLog is the same path with
// \Quenmarl\alerts.log appended, so the two constants have to change together.
const std::wstring kRoaming = L"C:\\Users\\ann\\AppData\\Roaming";
const std::wstring kDefaultLog = L"C:\\Users\\ann\\AppData\\Roaming\\Quenmarl\\alerts.log";

// Takes ints so that literals such as 0x88 need no cast at the call; each is cut to its low 8
// bits.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// Builds the 16 bytes of a stored rectangle: left, top, right, bottom, each 32 bits with the low
// byte first. The cast to unsigned before the shift keeps the bit pattern of negative coordinates,
// so -5 (0xFFFFFFFB) becomes FB FF FF FF.
std::vector<std::uint8_t> Placement(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
    std::vector<std::uint8_t> out;
    for (std::int32_t v : {l, t, r, b}) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
    }
    return out;
}

// Every setting as one comparable record.
struct Values {
    // These initializers are the defaults the tests expect: Values{} is compared directly with the
    // state after a first run, and other tests start from it and change just the fields they care
    // about. A default changed in the program has to change here too.
    std::uint32_t pollIntervalMs = 30000;
    std::uint32_t alertActions = 3;
    std::uint32_t throttleSec = 30;
    std::uint32_t updateHours = 24;
    bool includeBetas = true;
    std::wstring logFilePath = kDefaultLog;
    std::wstring soundFilePath;
    WindowPlacement placement;
    ExclusionList exclusions;

    // Compares all members, so a new field takes part at once. It must also be added to ValuesOf,
    // or it would hold its initializer there and compare equal whatever the settings contain.
    friend bool operator==(const Values&, const Values&) = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it when a comparison fails. The wide
// paths are shown by length and the exclusions by count, since a narrow stream does not print wide
// strings; two different paths of equal length therefore look the same in the message.
void PrintTo(const Values& v, std::ostream* os) {
    *os << "poll " << v.pollIntervalMs << " actions " << v.alertActions << " throttle " << v.throttleSec << " hours "
        << v.updateHours << " betas " << v.includeBetas << " log len " << v.logFilePath.size() << " sound len "
        << v.soundFilePath.size() << " placement " << v.placement.left << "," << v.placement.top << ","
        << v.placement.right << "," << v.placement.bottom << " exclusions " << v.exclusions.size();
}

// Gathers the settings from the three places they live: AppSettings, the poll interval and the
// exclusion list, the last two being kept outside it. The braces fill Values by position, so their
// order must follow its field order.
Values ValuesOf(const AppSettings& s, const std::atomic<std::uint32_t>& poll, const SharedSnapshot<ExclusionList>& list) {
    return {poll.load(),
            s.alertActions.load(),
            s.notificationThrottleSec.load(),
            s.updateCheckIntervalHours.load(),
            s.includeBetas.load(),
            s.LogFilePath(),
            s.SoundFilePath(),
            s.MainDialogPlacement(),
            *list.Get()};
}

class SettingsTest : public ::testing::Test {
protected:
    // Set before a test body runs, so that the default log path does not depend on the account
    // running the tests. The destructor takes the override away again, also after a test that
    // replaced it with nullopt.
    SettingsTest() { SetRoamingAppDataFolderForTesting(WidePath(kRoaming)); }
    ~SettingsTest() override { ResetRoamingAppDataFolderForTesting(); }

    // Refers to the fixture's own interval and list, so a Load writes into the same two members
    // that Current() reads afterwards.
    EngineSettingsRef Engine() { return {pollIntervalMs, exclusions}; }
    void Load() { LoadSettings(store, settings, Engine()); }
    void Save() { SaveSettings(store, settings, Engine()); }

    Values Current() const { return ValuesOf(settings, pollIntervalMs, exclusions); }

    MemorySettingsStore store;
    AppSettings settings;
    // Starts at the default of Values. Loading from a store without an interval leaves the number
    // as it is, so a first run compares equal to Values{}.
    std::atomic<std::uint32_t> pollIntervalMs{30000};
    SharedSnapshot<ExclusionList> exclusions;
};

TEST_F(SettingsTest, FirstRunKeepsTheDefaultsAndCreatesNothing) {
    Load();
    EXPECT_EQ(Current(), Values{});
    // Loading must not create the settings key as a side effect; a program that is started but
    // never saves leaves no trace in the store.
    EXPECT_FALSE(store.state().keyExists);

    // Without a known application-data folder there is no alert log at all.
    AppSettings other;
    SetRoamingAppDataFolderForTesting(std::nullopt);
    LoadSettings(store, other, Engine());
    EXPECT_EQ(other.LogFilePath(), L"");
}

TEST_F(SettingsTest, LoadAcceptsOnlyWhatItsRangesAllow) {
    // One row of the table: stored puts raw values into an empty store, expected edits a record
    // that already holds the defaults. An empty expected function therefore means that the stored
    // value is refused and the default stands.
    struct Case {
        const char* what;
        std::function<void(MemorySettingsStore&)> stored;
        std::function<void(Values&)> expected;
    };
    // The two sides of the length limit: 259 characters plus the NUL make 260 units and are
    // accepted, 260 characters are refused and the default log path is used instead.
    const std::wstring path259(259, L'p');
    const std::wstring path260(260, L'p');
    const Case cases[] = {
        {"seconds taken", [](auto& s) { s.PutNumber(L"PollIntervalSec", 45); }, [](auto& v) { v.pollIntervalMs = 45000; }},
        {"largest seconds", [](auto& s) { s.PutNumber(L"PollIntervalSec", 86400); },
         [](auto& v) { v.pollIntervalMs = 86400000; }},
        {"90000 s too long", [](auto& s) { s.PutNumber(L"PollIntervalSec", 90000); }, [](auto&) {}},
        {"0 s falls back to the legacy ms",
         [](auto& s) {
             // 0 seconds is out of range, so the interval in milliseconds is tried next and 5000
             // is taken.
             s.PutNumber(L"PollIntervalSec", 0);
             s.PutNumber(L"PollIntervalMs", 5000);
         },
         [](auto& v) { v.pollIntervalMs = 5000; }},
        {"legacy ms of 500 ignored",
         [](auto& s) {
             // Both values are refused here, 0 s and 500 ms, so the interval stays at 30000.
             s.PutNumber(L"PollIntervalSec", 0);
             s.PutNumber(L"PollIntervalMs", 500);
         },
         [](auto&) {}},
        {"legacy ms unused when seconds are good",
         [](auto& s) {
             // 2 seconds is in range and gives 2 * 1000 = 2000 ms; the 5000 is not looked at.
             s.PutNumber(L"PollIntervalSec", 2);
             s.PutNumber(L"PollIntervalMs", 5000);
         },
         [](auto& v) { v.pollIntervalMs = 2000; }},
        {"any AlertActions", [](auto& s) { s.PutNumber(L"AlertActions", 0); }, [](auto& v) { v.alertActions = 0; }},
        {"throttle 0", [](auto& s) { s.PutNumber(L"NotificationThrottleSec", 0); }, [](auto&) {}},
        {"throttle 3601", [](auto& s) { s.PutNumber(L"NotificationThrottleSec", 3601); }, [](auto&) {}},
        {"throttle 3600", [](auto& s) { s.PutNumber(L"NotificationThrottleSec", 3600); },
         [](auto& v) { v.throttleSec = 3600; }},
        {"throttle 1", [](auto& s) { s.PutNumber(L"NotificationThrottleSec", 1); }, [](auto& v) { v.throttleSec = 1; }},
        {"update every 48 h", [](auto& s) { s.PutNumber(L"UpdateCheckIntervalHours", 48); }, [](auto&) {}},
        {"update every 72 h", [](auto& s) { s.PutNumber(L"UpdateCheckIntervalHours", 72); },
         [](auto& v) { v.updateHours = 72; }},
        {"update weekly", [](auto& s) { s.PutNumber(L"UpdateCheckIntervalHours", 168); },
         [](auto& v) { v.updateHours = 168; }},
        {"betas 0", [](auto& s) { s.PutNumber(L"IncludeBetas", 0); }, [](auto& v) { v.includeBetas = false; }},
        {"betas 7", [](auto& s) { s.PutNumber(L"IncludeBetas", 7); }, [](auto& v) { v.includeBetas = true; }},
        {"number type not examined",
         [](auto& s) { s.Put(L"AlertActions", ValueKind::Binary, Bytes({5, 0, 0, 0})); },
         [](auto& v) { v.alertActions = 5; }},
        {"8-byte number not read",
         [](auto& s) { s.Put(L"AlertActions", ValueKind::Other, Bytes({5, 0, 0, 0, 0, 0, 0, 0})); }, [](auto&) {}},
        {"sound path", [](auto& s) { s.PutString(L"SoundFilePath", L"C:\\ding.wav"); },
         [](auto& v) { v.soundFilePath = L"C:\\ding.wav"; }},
        {"259-character log path", [&](auto& s) { s.PutString(L"LogFilePath", path259); },
         [&](auto& v) { v.logFilePath = path259; }},
        {"260-character log path", [&](auto& s) { s.PutString(L"LogFilePath", path260); }, [](auto&) {}},
        {"300-character log path", [](auto& s) { s.PutString(L"LogFilePath", std::wstring(300, L'x')); },
         [](auto&) {}},
        {"260 characters without a NUL",
         [&](auto& s) {
             // Encoded with its NUL the path takes 261 * 2 = 522 bytes, and the resize to 520 cuts
             // off exactly that NUL. The result has the same byte size as the accepted
             // 259-character path, so the characters have to be counted, not just the bytes.
             auto data = EncodeString(path260);
             data.resize(520);
             s.Put(L"LogFilePath", ValueKind::String, data);
         },
         [](auto&) {}},
        {"unterminated path that fits",
         [](auto& s) { s.Put(L"SoundFilePath", ValueKind::String, Bytes({'a', 0, 'b', 0})); },
         [](auto& v) { v.soundFilePath = L"ab"; }},
        {"empty log path gets the default", [](auto& s) { s.PutString(L"LogFilePath", L""); }, [](auto&) {}},
        {"log path of another type", [](auto& s) { s.PutNumber(L"LogFilePath", 7); }, [](auto&) {}},
        {"placement", [](auto& s) { s.Put(L"MainDialogPlacement", ValueKind::Binary, Placement(-1200, 40, -200, 700)); },
         [](auto& v) { v.placement = {-1200, 40, -200, 700}; }},
        {"placement of 12 bytes",
         [](auto& s) {
             // Drops the last four bytes, the bottom edge. The rectangle is refused as a whole;
             // the three edges that are present are not used.
             auto data = Placement(10, 10, 500, 400);
             data.resize(12);
             s.Put(L"MainDialogPlacement", ValueKind::Binary, data);
         },
         [](auto&) {}},
        {"placement without width",
         [](auto& s) { s.Put(L"MainDialogPlacement", ValueKind::Binary, Placement(10, 10, 10, 400)); }, [](auto&) {}},
        {"placement without height",
         [](auto& s) { s.Put(L"MainDialogPlacement", ValueKind::Binary, Placement(10, 10, 500, 9)); }, [](auto&) {}},
        {"exclusions in order",
         [](auto& s) {
             // The spaces around the second name are there on purpose: entries come back as
             // stored, untrimmed and in order.
             const std::wstring list[] = {L"chrome.exe", L" notepad.exe "};
             s.Put(L"Exclusions", ValueKind::MultiString, EncodeMultiString(list));
         },
         [](auto& v) { v.exclusions = {L"chrome.exe", L" notepad.exe "}; }},
        {"exclusions stop at an empty entry",
         [](auto& s) { s.Put(L"Exclusions", ValueKind::MultiString, Bytes({'a', 0, 0, 0, 0, 0, 'b', 0, 0, 0, 0, 0})); },
         [](auto& v) { v.exclusions = {L"a"}; }},
        {"exclusions without their final NULs and with an odd byte",
         [](auto& s) { s.Put(L"Exclusions", ValueKind::MultiString, Bytes({'a', 0, 0, 0, 'b', 0, 'c'})); },
         [](auto& v) { v.exclusions = {L"a", L"b"}; }},
        {"exclusions as a plain string", [](auto& s) { s.PutString(L"Exclusions", L"chrome.exe"); }, [](auto& v) {
             // The list the loop starts with, so this row expects no change. Two zero bytes also
             // leave it alone, while four zero bytes count as a list without entries and clear it.
             v.exclusions = {L"kept.exe"};
         }},
        {"exclusions of a single NUL", [](auto& s) { s.Put(L"Exclusions", ValueKind::MultiString, Bytes({0, 0})); },
         [](auto& v) { v.exclusions = {L"kept.exe"}; }},
        {"exclusions that are all NULs replace the list",
         [](auto& s) { s.Put(L"Exclusions", ValueKind::MultiString, Bytes({0, 0, 0, 0})); },
         [](auto& v) { v.exclusions.clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets its own store, settings, interval and list, so no value carries over from
        // one row to the next.
        MemorySettingsStore caseStore;
        c.stored(caseStore);
        AppSettings caseSettings;
        std::atomic<std::uint32_t> poll{30000};
        // Starts with an entry rather than empty, because otherwise a refused value and one that
        // clears the list would give the same result.
        SharedSnapshot<ExclusionList> list(ExclusionList{L"kept.exe"});
        LoadSettings(caseStore, caseSettings, {poll, list});

        Values want;
        want.exclusions = {L"kept.exe"};
        c.expected(want);
        const Values got = ValuesOf(caseSettings, poll, list);
        EXPECT_EQ(got, want);
    }
}

TEST_F(SettingsTest, LegacyIntervalIsDeletedOnlyWhenTakenAndSavedInSeconds) {
    store.PutNumber(L"PollIntervalSec", 0);
    store.PutNumber(L"PollIntervalMs", 5000);
    Load();
    EXPECT_EQ(pollIntervalMs.load(), 5000u);
    // The old value is gone after Load, before Save has run; Save then stores 5000 ms as 5 seconds
    // and must not bring it back.
    EXPECT_FALSE(store.Has(L"PollIntervalMs"));
    Save();
    EXPECT_EQ(store.Get(L"PollIntervalSec")->data, Bytes({5, 0, 0, 0}));
    EXPECT_FALSE(store.Has(L"PollIntervalMs"));

    MemorySettingsStore rejected;
    // 500 ms is refused, and a value that was not taken has to stay in the store.
    rejected.PutNumber(L"PollIntervalMs", 500);
    LoadSettings(rejected, settings, Engine());
    EXPECT_TRUE(rejected.Has(L"PollIntervalMs"));
}

TEST_F(SettingsTest, SaveWritesEveryValueInOrderWithItsTypeAndSize) {
    // The Load below finds an empty store and leaves this interval alone, so Save sees 1500 ms and
    // stores 1 whole second; the remaining 500 ms are dropped.
    pollIntervalMs = 1500;
    settings.includeBetas = true;
    settings.SetSoundFilePath(L"");
    Load();  // only fills the default log path
    Save();
    const std::vector<std::wstring> order = {L"PollIntervalSec",          L"AlertActions", L"NotificationThrottleSec",
                                             L"UpdateCheckIntervalHours", L"IncludeBetas", L"LogFilePath",
                                             L"SoundFilePath",            L"Exclusions"};
    EXPECT_EQ(store.state().writes, order);  // no placement while the window has none
    EXPECT_EQ(store.Get(L"PollIntervalSec")->data, Bytes({1, 0, 0, 0}));
    EXPECT_EQ(store.Get(L"IncludeBetas")->data, Bytes({1, 0, 0, 0}));
    EXPECT_EQ(store.Get(L"AlertActions")->kind, ValueKind::Number);
    EXPECT_EQ(store.Get(L"LogFilePath")->kind, ValueKind::String);
    // Two bytes for each UTF-16 unit, with the terminating NUL counted. The default path is plain
    // ASCII, so its characters and units are equal in number.
    EXPECT_EQ(store.Get(L"LogFilePath")->data.size(), (kDefaultLog.size() + 1) * 2);
    // An empty path is still written, as a lone NUL, so that clearing it replaces an older path in
    // the store.
    EXPECT_EQ(store.Get(L"SoundFilePath")->data, Bytes({0, 0}));
    EXPECT_EQ(store.Get(L"Exclusions")->kind, ValueKind::MultiString);
    // An empty list is stored as a single NUL. Loading those two bytes leaves the list in memory
    // as it is, so a start that begins with an empty list ends with one.
    EXPECT_EQ(store.Get(L"Exclusions")->data, Bytes({0, 0}));

    // IncludeBetas read as 7 goes back as 1; a placed window adds the rectangle last.
    store.PutNumber(L"IncludeBetas", 7);
    Load();
    settings.SetMainDialogPlacement({-5, 0, 795, 600});
    // Forgets the eight writes of the first Save, so that the count of 9 below belongs to the next
    // one alone.
    store.state().writes.clear();
    Save();
    EXPECT_EQ(store.Get(L"IncludeBetas")->data, Bytes({1, 0, 0, 0}));
    ASSERT_EQ(store.state().writes.size(), 9u);
    EXPECT_EQ(store.state().writes.back(), L"MainDialogPlacement");
    EXPECT_EQ(store.Get(L"MainDialogPlacement")->kind, ValueKind::Binary);
    EXPECT_EQ(store.Get(L"MainDialogPlacement")->data, Placement(-5, 0, 795, 600));

    // A key that cannot be created gets nothing.
    MemorySettingsStore locked;
    locked.state().failCreate = true;
    SaveSettings(locked, settings, Engine());
    EXPECT_TRUE(locked.state().values.empty());
}

TEST_F(SettingsTest, SavedSettingsLoadBackUnchanged) {
    // Every setting here differs from its default, so one that was not saved or not loaded shows
    // up in the comparison. The interval is in whole seconds because a fraction would not survive
    // the save.
    pollIntervalMs = 12000;
    settings.alertActions = 5;
    settings.notificationThrottleSec = 90;
    settings.updateCheckIntervalHours = 168;
    settings.includeBetas = false;
    settings.SetLogFilePath(L"D:\\logs\\quenmarl.log");
    // The path has 18 characters. The bell is a surrogate pair in UTF-16, so the store needs 19
    // units plus the NUL, 40 bytes. A 16-bit wchar_t already counts the pair as two; a wider one
    // counts it once, which is why the size check below adds one there.
    settings.SetSoundFilePath(L"C:\\Media\\\u00e9t\u00e9 \U0001F514.wav");  // a character beyond 16 bits too
    settings.SetMainDialogPlacement({-1920, -10, -1000, 900});
    exclusions.Set({L"svchost.exe", L"\u30c6\u30b9\u30c8*.exe", L"a?c.exe"});
    Save();
    const Values saved = Current();
    // Stored as UTF-16 with its NUL: the bell takes two units.
    EXPECT_EQ(store.Get(L"SoundFilePath")->data.size(), (settings.SoundFilePath().size() + 1 + (sizeof(wchar_t) > 2)) * 2);

    // Fresh objects play the part of the next program start: the store is all that links them to
    // the saved values.
    AppSettings restarted;
    std::atomic<std::uint32_t> poll{30000};
    SharedSnapshot<ExclusionList> list;
    LoadSettings(store, restarted, {poll, list});
    const Values loaded = ValuesOf(restarted, poll, list);
    EXPECT_EQ(loaded, saved);

    // A sound path cleared and saved is still empty after the next start.
    settings.SetSoundFilePath(L"");
    Save();
    AppSettings again;
    LoadSettings(store, again, {poll, list});
    // Unlike an empty log path, which is replaced by the default on loading, an empty sound path
    // is a valid choice and stays.
    EXPECT_EQ(again.SoundFilePath(), L"");
}

TEST_F(SettingsTest, ResetRestoresDefaultsButKeepsTheWindowRectangle) {
    pollIntervalMs = 5000;
    settings.alertActions = 0;
    settings.notificationThrottleSec = 600;
    settings.updateCheckIntervalHours = 72;
    settings.includeBetas = false;
    settings.SetLogFilePath(L"D:\\elsewhere.log");
    settings.SetSoundFilePath(L"C:\\ding.wav");
    settings.SetMainDialogPlacement({1, 2, 300, 400});
    exclusions.Set({L"x.exe"});
    // Puts the changed values into the store first, so that the reset has something to overwrite
    // there and not just in memory.
    Save();

    ResetSettings(store, settings, Engine());
    Values want;
    want.placement = {1, 2, 300, 400};
    EXPECT_EQ(Current(), want);
    // ... and saved: a fresh start reads the same.
    AppSettings reloaded;
    // Starts at 1 rather than 30000: a reset that did not save the interval would not give the
    // wanted 30000 after this load.
    std::atomic<std::uint32_t> poll{1};
    SharedSnapshot<ExclusionList> list;
    LoadSettings(store, reloaded, {poll, list});
    const Values loaded = ValuesOf(reloaded, poll, list);
    EXPECT_EQ(loaded, want);
    // The reloaded list began empty and would compare equal either way, so the bytes themselves
    // have to show that x.exe has left the store.
    EXPECT_EQ(store.Get(L"Exclusions")->data, Bytes({0, 0}));

    // Without a known application-data folder the log path stays as it was.
    SetRoamingAppDataFolderForTesting(std::nullopt);
    settings.SetLogFilePath(L"D:\\mine.log");
    ResetSettings(store, settings, Engine());
    EXPECT_EQ(settings.LogFilePath(), L"D:\\mine.log");
}

TEST_F(SettingsTest, DumpBoundsAreReadInRangeAndNeitherSavedNorReset) {
    struct Case {
        std::uint32_t stored;
        std::uint32_t perDay;
        std::uint32_t folderMB;
    };
    // Each number is stored under both names to probe both ranges at once: 1 to 1000 dumps a day,
    // otherwise 10, and 1 to 1048576 MB, otherwise 2048. For 1001 the daily count falls back to 10
    // while the folder limit takes 1001; 1048577 is too large for both.
    for (const Case& c : {Case{0, 10, 2048}, Case{1, 1, 1}, Case{1000, 1000, 1000}, Case{1001, 10, 1001},
                          Case{1048576, 10, 1048576}, Case{1048577, 10, 2048}}) {
        SCOPED_TRACE(c.stored);
        MemorySettingsStore caseStore;
        caseStore.PutNumber(L"MaxDumpsPerDay", c.stored);
        caseStore.PutNumber(L"DumpFolderLimitMB", c.stored);
        AppSettings caseSettings;
        LoadSettings(caseStore, caseSettings, Engine());
        EXPECT_EQ(caseSettings.maxDumpsPerDay.load(), c.perDay);
        EXPECT_EQ(caseSettings.dumpFolderLimitMB.load(), c.folderMB);
    }

    // Set by hand in the registry, they stay there as they are: the program writes neither.
    store.PutNumber(L"MaxDumpsPerDay", 2);
    store.PutNumber(L"DumpFolderLimitMB", 5000);
    Load();
    Save();
    ResetSettings(store, settings, Engine());
    // Still the loaded numbers and not the defaults 10 and 2048: the reset leaves these two alone
    // in memory as well.
    EXPECT_EQ(settings.maxDumpsPerDay.load(), 2u);
    EXPECT_EQ(settings.dumpFolderLimitMB.load(), 5000u);
    EXPECT_EQ(store.Get(L"MaxDumpsPerDay")->data, Bytes({2, 0, 0, 0}));
    // 5000 is 0x1388, stored low byte first.
    EXPECT_EQ(store.Get(L"DumpFolderLimitMB")->data, Bytes({0x88, 0x13, 0, 0}));
    // Equal bytes alone would not reveal that the same number had been written back, so the names
    // written by Save and by the reset are checked too.
    for (const std::wstring& written : store.state().writes) {
        EXPECT_NE(written, L"MaxDumpsPerDay");
        EXPECT_NE(written, L"DumpFolderLimitMB");
    }
}

TEST(SettingsStore, TypedReadsOverRawValues) {
    MemorySettingsStore store;
    // Fewer than four bytes still make a number: 34 12 is read low byte first as 0x1234. Five
    // bytes are too many and give no number.
    store.Put(L"Short", ValueKind::Binary, Bytes({0x34, 0x12}));
    store.Put(L"Five", ValueKind::Binary, Bytes({1, 2, 3, 4, 5}));
    store.Put(L"Multi", ValueKind::MultiString, EncodeMultiString(std::vector<std::wstring>{L"one", L"two"}));
    store.PutString(L"Text", L"abc");
    auto key = store.OpenKey(KeyAccess::Read);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->ReadNumber(L"short"), 0x1234u);  // names ignore case, as in the registry
    EXPECT_EQ(key->ReadNumber(L"Five"), std::nullopt);
    // A value longer than the limit yields nothing at all, not its first four bytes.
    EXPECT_EQ(key->ReadBytes(L"Five", 4), std::nullopt);
    EXPECT_EQ(key->ReadBytes(L"Five", 5), Bytes({1, 2, 3, 4, 5}));
    // The limit counts characters without the NUL, so "abc" passes at 3 although four units are
    // stored.
    EXPECT_EQ(key->ReadString(L"Text", 3), L"abc");
    EXPECT_EQ(key->ReadString(L"Text", 2), std::nullopt);
    // String reads do check the type, in both directions: a list is not read as a string whatever
    // the limit, nor a string as a list. Number reads do not, as the binary value above shows.
    EXPECT_EQ(key->ReadString(L"Multi", 100), std::nullopt);
    EXPECT_EQ(key->ReadMultiString(L"Text"), std::nullopt);
    EXPECT_EQ(key->ReadMultiString(L"Multi"), (std::vector<std::wstring>{L"one", L"two"}));
    EXPECT_EQ(key->ReadNumber(L"Missing"), std::nullopt);
    EXPECT_TRUE(key->Delete(L"Text"));
    // The result tells whether there was a value to delete, so the second call on the same name
    // fails.
    EXPECT_FALSE(key->Delete(L"Text"));
}

}  // namespace
}  // namespace quenmarl
