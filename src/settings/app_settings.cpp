/*
 * Carries the program's settings between the settings store and memory, where they are split
 * between an AppSettings object and the poll interval and exclusion list of the monitor engine.
 * Loading changes a setting only when the stored value can be read and passes its test, so what
 * memory held before is the fallback. Saving copies memory into locals and then writes value by
 * value; resetting changes memory first and ends in a save. Strings and the window rectangle share
 * one mutex, so each is read whole, but a save is not one snapshot of all settings.
 */
#include "settings/app_settings.h"

#include <array>

#include "common/format.h"
#include "common/known_folders.h"
#include "common/utf.h"

namespace quenmarl {
namespace {

constexpr wchar_t kPollIntervalSec[] = L"PollIntervalSec";
// Read but not written here: loading takes it only when the value in seconds is missing or out of
// range.
constexpr wchar_t kLegacyPollIntervalMs[] = L"PollIntervalMs";
constexpr wchar_t kAlertActions[] = L"AlertActions";
constexpr wchar_t kNotificationThrottleSec[] = L"NotificationThrottleSec";
constexpr wchar_t kUpdateCheckIntervalHours[] = L"UpdateCheckIntervalHours";
constexpr wchar_t kIncludeBetas[] = L"IncludeBetas";
constexpr wchar_t kLogFilePath[] = L"LogFilePath";
constexpr wchar_t kSoundFilePath[] = L"SoundFilePath";
constexpr wchar_t kMetricsFolder[] = L"MetricsFolder";
constexpr wchar_t kMaxDumpsPerDay[] = L"MaxDumpsPerDay";
constexpr wchar_t kDumpFolderLimitMB[] = L"DumpFolderLimitMB";
constexpr wchar_t kMainDialogPlacement[] = L"MainDialogPlacement";
constexpr wchar_t kExclusions[] = L"Exclusions";

constexpr std::size_t kPlacementBytes = 16;

bool InRange(std::uint32_t value, std::uint32_t low, std::uint32_t high) { return value >= low && value <= high; }

// Left, top, right, bottom: four signed 32-bit little-endian integers.
std::array<std::uint8_t, kPlacementBytes> EncodePlacement(const WindowPlacement& p) {
    std::array<std::uint8_t, kPlacementBytes> out{};
    const std::int32_t fields[4] = {p.left, p.top, p.right, p.bottom};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto u = static_cast<std::uint32_t>(fields[i]);
        // Lowest byte first, whatever the machine's own byte order: -8 is 0xFFFFFFF8 as unsigned
        // and is stored as F8 FF FF FF.
        for (std::size_t b = 0; b < 4; ++b) out[4 * i + b] = static_cast<std::uint8_t>(u >> (8 * b));
    }
    return out;
}

WindowPlacement DecodePlacement(const std::vector<std::uint8_t>& data) {
    std::int32_t fields[4] = {};
    for (std::size_t i = 0; i < 4; ++i) {
        std::uint32_t u = 0;
        // Widened before the shift, so a byte of 0x80 or more cannot reach an int's sign bit; F8
        // FF FF FF comes back as -8.
        for (std::size_t b = 0; b < 4; ++b) u |= static_cast<std::uint32_t>(data[4 * i + b]) << (8 * b);
        fields[i] = static_cast<std::int32_t>(u);
    }
    return {fields[0], fields[1], fields[2], fields[3]};
}

void ReadSettingsFrom(ISettingsKey& key, AppSettings& settings, EngineSettingsRef engine) {
    // The poll interval in seconds; failing that, the older value in milliseconds, converted once.
    if (auto sec = key.ReadNumber(kPollIntervalSec); sec && InRange(*sec, 1, 86400)) {
        // The range test comes first and keeps the product within 32 bits: 86400 * 1000 is
        // 86,400,000.
        engine.pollIntervalMs.store(*sec * 1000);
    } else if (auto ms = key.ReadNumber(kLegacyPollIntervalMs); ms && InRange(*ms, 1000, 86400000)) {
        // Kept to the millisecond until the next save, which stores whole seconds: 1500 runs as
        // 1500 ms, is saved as 1 and then loads as 1000. The lower limit of 1000 keeps that
        // quotient from becoming 0.
        engine.pollIntervalMs.store(*ms);
        key.Delete(kLegacyPollIntervalMs);
    }
    // A set of bits, so any 32-bit value is taken without a range test.
    if (auto v = key.ReadNumber(kAlertActions)) settings.alertActions.store(*v);
    if (auto v = key.ReadNumber(kNotificationThrottleSec); v && InRange(*v, 1, 3600)) {
        settings.notificationThrottleSec.store(*v);
    }
    // One, three or seven days in hours; a value between them, such as 48, is ignored rather than
    // rounded.
    if (auto v = key.ReadNumber(kUpdateCheckIntervalHours); v && (*v == 24 || *v == 72 || *v == 168)) {
        settings.updateCheckIntervalHours.store(*v);
    }
    if (auto v = key.ReadNumber(kIncludeBetas)) settings.includeBetas.store(*v != 0);
    if (auto v = key.ReadNumber(kMaxDumpsPerDay); v && InRange(*v, 1, 1000)) settings.maxDumpsPerDay.store(*v);
    if (auto v = key.ReadNumber(kDumpFolderLimitMB); v && InRange(*v, 1, 1048576)) settings.dumpFolderLimitMB.store(*v);
    if (auto v = key.ReadString(kLogFilePath, kMaxSettingPathChars)) settings.SetLogFilePath(std::move(*v));
    if (auto v = key.ReadString(kSoundFilePath, kMaxSettingPathChars)) settings.SetSoundFilePath(std::move(*v));
    if (auto v = key.ReadString(kMetricsFolder, kMaxSettingPathChars)) settings.SetMetricsFolder(std::move(*v));
    // The exact size is tested because the decoder indexes all 16 bytes unchecked and would read
    // past the end of a shorter value.
    if (auto data = key.ReadBytes(kMainDialogPlacement, kPlacementBytes); data && data->size() == kPlacementBytes) {
        const WindowPlacement placement = DecodePlacement(*data);
        // An empty or inverted rectangle, such as left 100 with right 100, leaves the placement as
        // it was.
        if (placement.HasArea()) settings.SetMainDialogPlacement(placement);
    }
    // A list of a single NUL (2 bytes) is what saving an empty list writes; it changes nothing.
    if (auto info = key.Query(kExclusions); info && info->kind == ValueKind::MultiString && info->byteSize > 2) {
        if (auto list = key.ReadMultiString(kExclusions)) engine.exclusions.Set(std::move(*list));
    }
}

}  // namespace

std::wstring AppSettings::LogFilePath() const {
    std::lock_guard lock(mutex_);
    // The copy is made before the lock is released, so a later setter does not affect the caller's
    // string.
    return logFilePath_;
}

void AppSettings::SetLogFilePath(std::wstring path) {
    std::lock_guard lock(mutex_);
    // Swapping keeps the locked part short: the old text moves into the parameter, which is
    // destroyed after the lock is released.
    logFilePath_.swap(path);
}

std::wstring AppSettings::SoundFilePath() const {
    std::lock_guard lock(mutex_);
    return soundFilePath_;
}

void AppSettings::SetSoundFilePath(std::wstring path) {
    std::lock_guard lock(mutex_);
    soundFilePath_.swap(path);
}

std::wstring AppSettings::MetricsFolder() const {
    std::lock_guard lock(mutex_);
    return metricsFolder_;
}

void AppSettings::SetMetricsFolder(std::wstring path) {
    std::lock_guard lock(mutex_);
    metricsFolder_.swap(path);
}

WindowPlacement AppSettings::MainDialogPlacement() const {
    std::lock_guard lock(mutex_);
    return mainDialogPlacement_;
}

void AppSettings::SetMainDialogPlacement(WindowPlacement placement) {
    std::lock_guard lock(mutex_);
    mainDialogPlacement_ = placement;
}

AppSettings& GlobalSettings() {
    // Never destroyed: dialog threads still running when the process ends may use it.
    static AppSettings* const settings = new AppSettings;
    return *settings;
}

std::optional<std::wstring> DefaultLogFilePath() {
    const std::optional<std::wstring> folder = RoamingAppDataFolder();
    if (!folder) return std::nullopt;
    return Format(L"%s\\Quenmarl\\alerts.log", PathText(*folder));
}

void LoadSettings(ISettingsStore& store, AppSettings& settings, EngineSettingsRef engine) {
    if (std::unique_ptr<ISettingsKey> key = store.OpenKey(KeyAccess::ReadWrite)) {
        ReadSettingsFrom(*key, settings, engine);
    }
    // Runs also when the key could not be opened, so a start without stored settings still gets a
    // log path if the folder is known.
    if (settings.LogFilePath().empty()) {
        if (std::optional<std::wstring> path = DefaultLogFilePath()) settings.SetLogFilePath(std::move(*path));
    }
}

void SaveSettings(ISettingsStore& store, const AppSettings& settings, EngineSettingsRef engine) {
    // Everything is gathered before the key is touched, so the writes follow one another directly.
    const std::uint32_t pollIntervalSec = engine.pollIntervalMs.load() / 1000;
    const std::uint32_t alertActions = settings.alertActions.load();
    const std::uint32_t throttleSec = settings.notificationThrottleSec.load();
    const std::uint32_t updateHours = settings.updateCheckIntervalHours.load();
    const std::uint32_t includeBetas = settings.includeBetas.load() ? 1 : 0;
    const std::wstring logFilePath = settings.LogFilePath();
    const std::wstring soundFilePath = settings.SoundFilePath();
    // Shared ownership keeps this list alive for the write below, even if the engine gets a new
    // one meanwhile.
    const std::shared_ptr<const ExclusionList> exclusions = engine.exclusions.Get();
    const WindowPlacement placement = settings.MainDialogPlacement();

    std::unique_ptr<ISettingsKey> key = store.CreateKey();
    if (!key) return;
    // Single writes that fail are ignored: the other values are still worth keeping.
    key->WriteNumber(kPollIntervalSec, pollIntervalSec);
    key->WriteNumber(kAlertActions, alertActions);
    key->WriteNumber(kNotificationThrottleSec, throttleSec);
    key->WriteNumber(kUpdateCheckIntervalHours, updateHours);
    key->WriteNumber(kIncludeBetas, includeBetas);
    key->WriteString(kLogFilePath, logFilePath);
    key->WriteString(kSoundFilePath, soundFilePath);
    key->WriteMultiString(kExclusions, *exclusions);
    // Without an area nothing is written, so a rectangle already in the store stays there.
    if (placement.HasArea()) key->WriteBytes(kMainDialogPlacement, EncodePlacement(placement));
}

void ResetSettings(ISettingsStore& store, AppSettings& settings, EngineSettingsRef engine) {
    settings.alertActions.store(kDefaultAlertActions);
    settings.notificationThrottleSec.store(kDefaultNotificationThrottleSec);
    settings.updateCheckIntervalHours.store(kDefaultUpdateCheckIntervalHours);
    settings.includeBetas.store(true);
    engine.pollIntervalMs.store(kDefaultPollIntervalMs);
    engine.exclusions.Set({});
    // When the folder is unknown, the current log path stays and is saved again.
    if (std::optional<std::wstring> path = DefaultLogFilePath()) settings.SetLogFilePath(std::move(*path));
    settings.SetSoundFilePath({});
    SaveSettings(store, settings, engine);
}

}  // namespace quenmarl
