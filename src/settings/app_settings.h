// AppSettings: the program's global settings, their defaults, and how they are loaded from and saved
// to the settings store. The poll interval and the exclusion list live in the monitor engine; the
// others are process-wide values read by alert notification, the alert log, the update check and the
// main window on their own threads: numbers are atomics, strings and the window rectangle sit behind
// a small lock and are handed out as copies.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "common/snapshot.h"
#include "engine/monitor_engine.h"
#include "engine/rule.h"
#include "settings/settings_store.h"

namespace quenmarl {

inline constexpr std::uint32_t kDefaultPollIntervalMs = 30000;
inline constexpr std::uint32_t kDefaultAlertActions = kAlertBalloon | kAlertLogLine;
inline constexpr std::uint32_t kDefaultNotificationThrottleSec = 30;
inline constexpr std::uint32_t kDefaultUpdateCheckIntervalHours = 24;
inline constexpr std::uint32_t kDefaultMaxDumpsPerDay = 10;
inline constexpr std::uint32_t kDefaultDumpFolderLimitMB = 2048;
// Paths are stored with at most this many characters (a 260-character buffer with its NUL).
inline constexpr std::size_t kMaxSettingPathChars = 259;

// The main window's rectangle in screen coordinates; all 0 until the window has been placed.
struct WindowPlacement {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    bool HasArea() const { return right > left && bottom > top; }
    friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

class AppSettings {
public:
    AppSettings() = default;
    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;

    std::atomic<std::uint32_t> alertActions{kDefaultAlertActions};  // fallback bits for alerts of removed rules
    std::atomic<std::uint32_t> notificationThrottleSec{kDefaultNotificationThrottleSec};
    std::atomic<std::uint32_t> updateCheckIntervalHours{kDefaultUpdateCheckIntervalHours};
    std::atomic<bool> includeBetas{true};
    // The dumps' bounds: dumps a day across all rules, and the size of the dumps folder. Set in the
    // registry only (no field in the window), so saving and resetting leave them alone.
    std::atomic<std::uint32_t> maxDumpsPerDay{kDefaultMaxDumpsPerDay};
    std::atomic<std::uint32_t> dumpFolderLimitMB{kDefaultDumpFolderLimitMB};

    std::wstring LogFilePath() const;  // empty: no alert log file
    void SetLogFilePath(std::wstring path);
    std::wstring SoundFilePath() const;  // empty: no sound
    void SetSoundFilePath(std::wstring path);
    // Set in the registry only (no field in the window), so saving and resetting leave it alone.
    std::wstring MetricsFolder() const;  // empty: no metrics file
    void SetMetricsFolder(std::wstring path);
    WindowPlacement MainDialogPlacement() const;
    void SetMainDialogPlacement(WindowPlacement placement);

private:
    mutable std::mutex mutex_;
    std::wstring logFilePath_;
    std::wstring soundFilePath_;
    std::wstring metricsFolder_;
    WindowPlacement mainDialogPlacement_;
};

// The program's settings, one set for the whole process.
AppSettings& GlobalSettings();

// The two settings the monitor engine holds.
struct EngineSettingsRef {
    std::atomic<std::uint32_t>& pollIntervalMs;
    SharedSnapshot<ExclusionList>& exclusions;
};

inline EngineSettingsRef EngineSettingsOf(MonitorEngine& engine) { return {engine.pollIntervalMs, engine.exclusions}; }

// "<roaming application data>\Quenmarl\alerts.log", or nothing when the folder is unknown.
std::optional<std::wstring> DefaultLogFilePath();

// Reads every setting from the store's key; a value that is missing, unreadable or out of range
// leaves its setting as it was. Then, when no log path is set, the default path is taken.
void LoadSettings(ISettingsStore& store, AppSettings& settings, EngineSettingsRef engine);
// Writes every setting to the key (created when missing); nothing happens when it cannot be created.
void SaveSettings(ISettingsStore& store, const AppSettings& settings, EngineSettingsRef engine);
// Puts every setting but the window rectangle back to its default, then saves.
void ResetSettings(ISettingsStore& store, AppSettings& settings, EngineSettingsRef engine);

inline void LoadSettings(ISettingsStore& store, AppSettings& settings, MonitorEngine& engine) {
    LoadSettings(store, settings, EngineSettingsOf(engine));
}
inline void SaveSettings(ISettingsStore& store, const AppSettings& settings, MonitorEngine& engine) {
    SaveSettings(store, settings, EngineSettingsOf(engine));
}
inline void ResetSettings(ISettingsStore& store, AppSettings& settings, MonitorEngine& engine) {
    ResetSettings(store, settings, EngineSettingsOf(engine));
}

}  // namespace quenmarl
