// What the main window and the rule editor show and read back, without any window: the cell texts
// of both lists, the in-place cell commit, the status line, the presets, the settings page's
// Apply, and the rule editor's fields. The windows only move these texts in and out of controls.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "engine/alert_sink.h"
#include "engine/rule.h"

namespace quenmarl {

class AppSettings;
class RuleStore;

// ---- Rules list ------------------------------------------------------------------------------
inline constexpr int kRuleColumnCount = 9;  // Enabled, Pattern, Handles, WS, PB, CPU, Threads, GDI, USER

// The text of one cell of a rule's row; empty for a column outside the table. The pattern cell of a
// rule with any leak or spike field set ends in kLeaksAndSpikesMark, as those fields have no column;
// `patternMark` (" (policy)" for a rule of the machine policy) stands right after the pattern.
std::wstring RuleCellText(const ThresholdRule& rule, int column, std::wstring_view patternMark = {});

inline constexpr std::wstring_view kLeaksAndSpikesMark = L"  [leak/spike]";

// Whether any field of the editor's "Leaks and spikes" group is set (not 0).
bool HasLeakOrSpikeFields(const ThresholdRule& rule);

// The text the in-place editor of a cell starts with: the cell's text without the mark, and empty
// for "-".
std::wstring RuleCellEditText(const ThresholdRule& rule, int column);

// A number typed into a cell: optional leading white space and sign, then decimal digits up to the
// first other character (0 without digits). The value saturates at the signed 32-bit range and its
// 32-bit pattern is taken as unsigned, so "-1" gives 4294967295.
std::uint32_t ReadCellInteger(std::wstring_view text);

// Changes the one field of `rule` that the column shows, from the typed text (column 0 toggles
// `enabled` and ignores the text), and returns the cell's new text. Nothing for a column above 8.
// A plain count takes the whole 32-bit range; other text reads as ReadCellInteger does. The window
// lets through only text that its checks accept (rule_checks.h).
std::optional<std::wstring> CommitCellValue(ThresholdRule& rule, int column, std::wstring_view text);

// ---- Recent alerts list and status line ------------------------------------------------------
inline constexpr std::size_t kRecentAlertRows = 20;

// "YYYY-MM-DD hh:mm:ss".
std::wstring AlertTimeText(const LocalDateTime& time);

// "No active alerts", or "<n> active alert(s): a, b, c +<k> more" with at most three distinct
// process names (compared ignoring ASCII case) and k the count of the further entries.
std::wstring StatusText(const ActiveAlertList& alerts);

// ---- Presets ---------------------------------------------------------------------------------
// The rules of preset command 40001 to 40006, each a new rule of the store (so each takes an id);
// empty for any other command.
RuleList PresetRules(unsigned command, RuleStore& store);

// ---- Settings page ---------------------------------------------------------------------------
// An unsigned number field as the platform's dialog-integer reader takes it: white space around
// decimal digits that fit 32 bits. Nothing for an empty field or any other text.
std::optional<std::uint32_t> ReadUnsignedField(std::wstring_view text);

// The settings page's controls as the user left them.
struct SettingsPage {
    std::wstring pollIntervalSec;
    std::wstring throttleSec;
    bool trayNotifications = false;
    bool logToFile = false;
    bool playSound = false;
    std::wstring logFilePath;
    std::wstring soundFilePath;
};

inline constexpr std::uint32_t kMaxPollIntervalSec = 86400;
inline constexpr std::uint32_t kMaxThrottleSec = 3600;

// The page's values as the settings hold them (poll interval in seconds of the engine's interval).
SettingsPage SettingsPageFor(const AppSettings& settings, std::uint32_t pollIntervalMs);

// Apply: a poll interval of 1 to 86400 s and a throttle of 1 to 3600 s are taken, other values keep
// the setting; the three check boxes make the whole `AlertActions`; the paths are taken as they
// stand (cut to a setting's length). Saving is the caller's.
void ApplySettingsPage(const SettingsPage& page, AppSettings& settings, std::atomic<std::uint32_t>& pollIntervalMs);

// ---- Rule editor -----------------------------------------------------------------------------
// The editor's number fields: the limits (handles, working set (MB), private bytes (MB), CPU %,
// threads, GDI, USER), the cooldown, and the "Leaks and spikes" group (polls in a row, growth per
// hour of handles, private bytes (MB), GDI and USER objects, the growth window in minutes, and the
// GDI and USER shares of their quota in percent).
inline constexpr std::size_t kEditorNumberFields = 16;
enum EditorField : std::size_t {
    kFieldHandles,
    kFieldWorkingSet,
    kFieldPrivateBytes,
    kFieldCpu,
    kFieldThreads,
    kFieldGdi,
    kFieldUser,
    kFieldCooldown,
    kFieldSustainPolls,
    kFieldHandlesGrowth,
    kFieldPrivateBytesGrowth,
    kFieldGdiGrowth,
    kFieldUserGrowth,
    kFieldGrowthWindow,
    kFieldGdiQuota,
    kFieldUserQuota,
};

struct RuleEditorFields {
    std::wstring pattern;
    bool enabled = true;
    std::array<std::wstring, kEditorNumberFields> numbers;
    std::uint32_t alertActions = kAlertBalloon | kAlertLogLine;  // only the check boxes' bits
};

inline constexpr std::size_t kMaxPatternChars = 255;

// The fields shown for a rule: limits and leak and spike fields of 0 stay blank, the cooldown is
// always shown, memory limits in whole MB, the CPU limit and the private bytes growth with their
// fraction when they have one ("95.5", "96").
RuleEditorFields RuleEditorFieldsFor(const ThresholdRule& rule);

// OK: writes the fields back into the rule. A number field whose text is what `shown` had keeps
// the rule's exact value (so a 1.5 MB or 0.4 % limit survives an OK that did not touch it); a
// changed field is read anew, blank or unreadable text giving 0 (for the private bytes growth also
// any value that is not a number above 0). The alert actions take the three check boxes' bits and
// keep any other bit the rule carried.
void ReadRuleEditorFields(const RuleEditorFields& shown, const RuleEditorFields& edited, ThresholdRule& rule);

}  // namespace quenmarl
