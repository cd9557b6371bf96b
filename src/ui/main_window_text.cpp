/*
 * Turns rules, settings and active alerts into the text a user sees, and typed text back into
 * values, working on its arguments and keeping no state. A rule is changed along two paths: a list
 * cell starts from RuleCellEditText and ends in CommitCellValue, which writes one field, while the
 * editor is filled by RuleEditorFieldsFor and read by ReadRuleEditorFields, which compares both
 * sets of texts. Both paths use ReadUnsignedField but treat refused text differently: a cell falls
 * back to ReadCellInteger, an editor field becomes 0. For the limits, 0 means unset and shows as a
 * dash or a blank.
 */
#include "ui/main_window_text.h"

#include <cmath>
#include <limits>

#include "common/c_chars.h"
#include "common/format.h"
#include "common/string_resources.h"
#include "resource.h"
#include "settings/app_settings.h"
#include "store/number_scan.h"
#include "store/rule_store.h"

namespace quenmarl {
namespace {

// Being 64 bits wide, this lifts a 32-bit count of megabytes to 64 bits before the product is
// formed: 4096 * 1048576 gives 4294967296, which would wrap to 0 in 32 bits.
constexpr std::uint64_t kBytesPerMegabyte = 1048576;

std::wstring NumberOrDash(std::uint64_t value) { return value == 0 ? std::wstring(L"-") : Format(L"%llu", value); }

// Any limit above 0 is rounded to a whole number, so 0.4 shows as "0" and not as the dash, which
// is kept for 0, negative and NaN values.
std::wstring CpuCellText(double percent) { return percent > 0 ? Format(L"%.0f", percent) : std::wstring(L"-"); }

wchar_t FoldAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool EqualIgnoringAsciiCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

std::wstring StringFormat(unsigned id) { return LoadStringResource(id); }

}  // namespace

std::wstring RuleCellText(const ThresholdRule& rule, int column) {
    switch (column) {
    case 0: return rule.enabled ? L"Yes" : L"No";
    case 1: {
        std::wstring text = rule.processPattern;
        // The mark goes on a copy made for display and must not find its way back into the rule,
        // which is why RuleCellEditText bypasses this function for column 1.
        if (HasLeakOrSpikeFields(rule)) text += kLeaksAndSpikesMark;
        return text;
    }
    case 2: return NumberOrDash(rule.maxHandles);
    case 3: return NumberOrDash(BytesToWholeMegabytes(rule.maxWorkingSetBytes));
    case 4: return NumberOrDash(BytesToWholeMegabytes(rule.maxPrivateBytes));
    case 5: return CpuCellText(rule.maxCPUPercent);
    case 6: return NumberOrDash(rule.maxThreads);
    case 7: return NumberOrDash(rule.maxGDIObjects);
    case 8: return NumberOrDash(rule.maxUSERObjects);
    default: return {};
    }
}

bool HasLeakOrSpikeFields(const ThresholdRule& rule) {
    // A new field without a column of its own has to join this test, or a rule using it looks like
    // a plain one in the list.
    return rule.sustainPolls != 0 || rule.maxHandlesGrowthPerHour != 0 || rule.maxPrivateBytesGrowthMBPerHour != 0 ||
           rule.maxGDIGrowthPerHour != 0 || rule.maxUSERGrowthPerHour != 0 || rule.growthWindowMinutes != 0 ||
           rule.maxGDIQuotaPercent != 0 || rule.maxUSERQuotaPercent != 0;
}

std::wstring RuleCellEditText(const ThresholdRule& rule, int column) {
    if (column == 1) return rule.processPattern;
    std::wstring text = RuleCellText(rule, column);
    return text == L"-" ? std::wstring() : text;
}

std::uint32_t ReadCellInteger(std::wstring_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    // Saturating at 2^31 in either direction keeps the sum small; the sign decides the final bound.
    constexpr std::int64_t kLimit = std::int64_t{1} << 31;
    std::int64_t value = 0;
    for (; i < text.size() && IsCDigit(text[i]); ++i) {
        // The sum never passes 10 * 2^31 + 9, far inside 64 bits, and once at the limit it stays
        // there however many digits follow.
        value = std::min<std::int64_t>(value * 10 + (text[i] - L'0'), kLimit);
    }
    // The bounds differ by sign: "-3000000000" becomes -2147483648 and "3000000000" becomes
    // 2147483647. Both fit the 32-bit cast below, where a negative value turns into its unsigned
    // pattern, 2147483648 for the first.
    const std::int64_t signedValue =
        negative ? -value : std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max());
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(signedValue));
}

namespace {

// A plain count (as the window's checks let through) takes the whole 32-bit range; any other text
// reads as a typed integer.
std::uint32_t CellCount(std::wstring_view text) { return ReadUnsignedField(text).value_or(ReadCellInteger(text)); }

}  // namespace

std::optional<std::wstring> CommitCellValue(ThresholdRule& rule, int column, std::wstring_view text) {
    switch (column) {
    case 0: rule.enabled = !rule.enabled; break;
    case 1: rule.processPattern.assign(text); break;
    // CellCount accepts "3000000000" as it stands, reads "12abc" as 12, and turns "5000000000",
    // too large for a plain count, into 2147483647 through the signed fallback.
    case 2: rule.maxHandles = CellCount(text); break;
    case 3:
    case 4: {
        const std::uint32_t megabytes = CellCount(text);
        (column == 3 ? rule.maxWorkingSetBytes : rule.maxPrivateBytes) = megabytes * kBytesPerMegabyte;
        return NumberOrDash(megabytes);
    }
    case 5: rule.maxCPUPercent = ReadCDouble(text).value; break;
    case 6: rule.maxThreads = CellCount(text); break;
    case 7: rule.maxGDIObjects = CellCount(text); break;
    case 8: rule.maxUSERObjects = CellCount(text); break;
    default: return std::nullopt;
    }
    return RuleCellText(rule, column);
}

std::wstring AlertTimeText(const LocalDateTime& t) {
    return Format(L"%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

std::wstring StatusText(const ActiveAlertList& alerts) {
    if (alerts.empty()) return StringFormat(IDS_STATUS_NO_ALERTS);
    constexpr std::size_t kNamesShown = 3;
    std::wstring_view names[kNamesShown];
    std::size_t collected = 0;
    std::uint32_t more = 0;
    // For the names a, b, A, c, d, d the third entry is dropped as known, a, b and c are kept, and
    // `more` ends at 2, because d is never remembered and so counts each time.
    for (const ActiveAlert& alert : alerts) {
        bool known = false;
        for (std::size_t i = 0; i < collected && !known; ++i) known = EqualIgnoringAsciiCase(names[i], alert.processName);
        if (known) continue;
        if (collected < kNamesShown) {
            names[collected++] = alert.processName;
        } else {
            ++more;  // entries, not distinct names
        }
    }
    std::wstring joined;
    for (std::size_t i = 0; i < collected; ++i) {
        if (i > 0) joined += L", ";
        joined += names[i];
    }
    if (more != 0) joined += Format(FormatString::Trusted(StringFormat(IDS_STATUS_MORE)), more);
    // The count covers all entries, repeated names included, so it can exceed the names shown plus
    // `more`. The resource text must take a 32-bit number first and a string second.
    return Format(FormatString::Trusted(StringFormat(IDS_STATUS_ACTIVE_ALERTS)), static_cast<std::uint32_t>(alerts.size()),
                  joined);
}

RuleList PresetRules(unsigned command, RuleStore& store) {
    constexpr std::uint64_t k4GiB = std::uint64_t{4} << 30;
    // Takes a new rule from the store, sets the pattern and cooldown, and lets `set` write the
    // limits last. Fields not touched here keep what NewRule gave them.
    auto make = [&store](std::wstring_view pattern, std::uint32_t cooldown, auto&& set) {
        ThresholdRule rule = store.NewRule();
        rule.processPattern.assign(pattern);
        rule.cooldownSeconds = cooldown;
        set(rule);
        return rule;
    };
    RuleList rules;
    switch (command) {
    case IDM_PRESET_BROWSER:
        for (const wchar_t* browser : {L"chrome.exe", L"firefox.exe", L"msedge.exe"}) {
            rules.push_back(make(browser, 120, [&](ThresholdRule& r) {
                r.maxHandles = 5000;
                r.maxWorkingSetBytes = r.maxPrivateBytes = k4GiB;
            }));
        }
        break;
    case IDM_PRESET_CPU:
        rules.push_back(make(L"*", 300, [](ThresholdRule& r) { r.maxCPUPercent = 95.0; }));
        break;
    case IDM_PRESET_HANDLES:
        rules.push_back(make(L"*", 120, [](ThresholdRule& r) { r.maxHandles = 20000; }));
        break;
    case IDM_PRESET_MEMORY:
        rules.push_back(make(L"*", 120, [&](ThresholdRule& r) { r.maxWorkingSetBytes = r.maxPrivateBytes = k4GiB; }));
        break;
    case IDM_PRESET_GDI:
        rules.push_back(make(L"*", 120, [](ThresholdRule& r) { r.maxGDIObjects = 8000; }));
        break;
    case IDM_PRESET_THREADS:
        rules.push_back(make(L"*", 60, [](ThresholdRule& r) { r.maxThreads = 500; }));
        break;
    default:
        break;
    }
    return rules;
}

std::optional<std::uint32_t> ReadUnsignedField(std::wstring_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i])) ++i;
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; i < text.size() && IsCDigit(text[i]); ++i, ++digits) {
        value = value * 10 + static_cast<std::uint64_t>(text[i] - L'0');
        // Checked after each digit, so `value` is at most 4294967295 before the next
        // multiplication and the 64-bit sum cannot overflow. "4294967295" passes, "4294967296" is
        // refused.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    while (i < text.size() && IsCSpace(text[i])) ++i;
    // `digits` refuses blank text, and the position test refuses anything after the number: " 42 "
    // gives 42, while "4 2", "+5" and "12x" give nothing.
    if (digits == 0 || i != text.size()) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

SettingsPage SettingsPageFor(const AppSettings& settings, std::uint32_t pollIntervalMs) {
    const std::uint32_t actions = settings.alertActions.load();
    SettingsPage page;
    // Part seconds are cut off: 1500 ms shows as "1". An interval under a second shows as "0",
    // which ApplySettingsPage refuses, so that interval stays.
    page.pollIntervalSec = Format(L"%u", pollIntervalMs / 1000);
    page.throttleSec = Format(L"%u", settings.notificationThrottleSec.load());
    page.trayNotifications = (actions & kAlertBalloon) != 0;
    page.logToFile = (actions & kAlertLogLine) != 0;
    page.playSound = (actions & kAlertSound) != 0;
    page.logFilePath = settings.LogFilePath();
    page.soundFilePath = settings.SoundFilePath();
    return page;
}

void ApplySettingsPage(const SettingsPage& page, AppSettings& settings, std::atomic<std::uint32_t>& pollIntervalMs) {
    // Each field stands on its own: a refused interval does not keep the rest of the page from
    // being applied. The upper bound also keeps the product within 32 bits, 86400 * 1000 being
    // 86400000.
    if (const std::optional<std::uint32_t> seconds = ReadUnsignedField(page.pollIntervalSec);
        seconds && *seconds >= 1 && *seconds <= kMaxPollIntervalSec) {
        pollIntervalMs.store(*seconds * 1000);
    }
    if (const std::optional<std::uint32_t> seconds = ReadUnsignedField(page.throttleSec);
        seconds && *seconds >= 1 && *seconds <= kMaxThrottleSec) {
        settings.notificationThrottleSec.store(*seconds);
    }
    // The page has boxes for three actions; the others (a dump, the event log) set in the registry stay.
    std::uint32_t actions = settings.alertActions.load() & ~(kAlertBalloon | kAlertLogLine | kAlertSound);
    if (page.trayNotifications) actions |= kAlertBalloon;
    if (page.logToFile) actions |= kAlertLogLine;
    if (page.playSound) actions |= kAlertSound;
    // The mask is finished in a local and stored in one go, so no reader sees the three bits
    // cleared for a moment.
    settings.alertActions.store(actions);
    settings.SetLogFilePath(CutText(page.logFilePath, kMaxSettingPathChars));
    settings.SetSoundFilePath(CutText(page.soundFilePath, kMaxSettingPathChars));
}

namespace {

// The same mask filters the bits on the way into the fields and back. A new action box needs its
// bit here, or its state is dropped in both directions.
constexpr std::uint32_t kEditorActionBits = kAlertBalloon | kAlertLogLine | kAlertSound | kAlertDump | kAlertEventLog;

std::wstring BlankOrNumber(std::uint64_t value) { return value == 0 ? std::wstring() : Format(L"%llu", value); }

// The MB a field shows for a byte limit: whole MB, cut to 32 bits as the field reads them back.
std::wstring MegabyteField(std::uint64_t bytes) {
    return BlankOrNumber(static_cast<std::uint32_t>(BytesToWholeMegabytes(bytes)));
}

// A CPU limit or a growth in MB per hour: blank when off, whole values as before ("96"), a fraction
// kept ("95.5", "0.4") instead of rounded away.
std::wstring DecimalField(double value) {
    // Written as a negated test so that NaN, which is not greater than anything, also gives a
    // blank field.
    if (!(value > 0)) return {};
    return value == std::floor(value) ? Format(L"%.0f", value) : Format(L"%.15g", value);
}

// Unlike in a list cell there is no saturation: "5000000000" and "12x" both give 0, the same as a
// blank field.
std::uint32_t FieldNumber(const std::wstring& text) { return ReadUnsignedField(text).value_or(0); }

// A growth limit in MB per hour: anything but a finite number above 0 is no limit, and stored as 0.
double GrowthMegabytesField(const std::wstring& text) {
    const double value = ReadCDouble(text).value;
    return value > 0 && std::isfinite(value) ? value : 0.0;
}

}  // namespace

RuleEditorFields RuleEditorFieldsFor(const ThresholdRule& rule) {
    RuleEditorFields fields;
    fields.pattern = rule.processPattern;
    fields.enabled = rule.enabled;
    fields.numbers[kFieldHandles] = BlankOrNumber(rule.maxHandles);
    fields.numbers[kFieldWorkingSet] = MegabyteField(rule.maxWorkingSetBytes);
    fields.numbers[kFieldPrivateBytes] = MegabyteField(rule.maxPrivateBytes);
    fields.numbers[kFieldCpu] = DecimalField(rule.maxCPUPercent);
    fields.numbers[kFieldThreads] = BlankOrNumber(rule.maxThreads);
    fields.numbers[kFieldGdi] = BlankOrNumber(rule.maxGDIObjects);
    fields.numbers[kFieldUser] = BlankOrNumber(rule.maxUSERObjects);
    // Formatted directly, so a cooldown of 0 reads "0" where the other number fields would be
    // blank.
    fields.numbers[kFieldCooldown] = Format(L"%u", rule.cooldownSeconds);
    fields.numbers[kFieldSustainPolls] = BlankOrNumber(rule.sustainPolls);
    fields.numbers[kFieldHandlesGrowth] = BlankOrNumber(rule.maxHandlesGrowthPerHour);
    fields.numbers[kFieldPrivateBytesGrowth] = DecimalField(rule.maxPrivateBytesGrowthMBPerHour);
    fields.numbers[kFieldGdiGrowth] = BlankOrNumber(rule.maxGDIGrowthPerHour);
    fields.numbers[kFieldUserGrowth] = BlankOrNumber(rule.maxUSERGrowthPerHour);
    fields.numbers[kFieldGrowthWindow] = BlankOrNumber(rule.growthWindowMinutes);
    fields.numbers[kFieldGdiQuota] = BlankOrNumber(rule.maxGDIQuotaPercent);
    fields.numbers[kFieldUserQuota] = BlankOrNumber(rule.maxUSERQuotaPercent);
    fields.alertActions = rule.alertActions & kEditorActionBits;
    return fields;
}

// `shown` has to be what RuleEditorFieldsFor made from this same rule, because unchanged number
// fields are recognised by their text alone and keep the rule's current value. The pattern and
// `enabled` are written back each time.
void ReadRuleEditorFields(const RuleEditorFields& shown, const RuleEditorFields& edited, ThresholdRule& rule) {
    rule.processPattern = CutText(edited.pattern, kMaxPatternChars);
    rule.enabled = edited.enabled;
    const auto changed = [&](EditorField field) { return edited.numbers[field] != shown.numbers[field]; };
    const auto& text = edited.numbers;
    if (changed(kFieldHandles)) rule.maxHandles = FieldNumber(text[kFieldHandles]);
    if (changed(kFieldWorkingSet)) rule.maxWorkingSetBytes = FieldNumber(text[kFieldWorkingSet]) * kBytesPerMegabyte;
    if (changed(kFieldPrivateBytes)) rule.maxPrivateBytes = FieldNumber(text[kFieldPrivateBytes]) * kBytesPerMegabyte;
    if (changed(kFieldCpu)) rule.maxCPUPercent = ReadCDouble(text[kFieldCpu]).value;
    if (changed(kFieldThreads)) rule.maxThreads = FieldNumber(text[kFieldThreads]);
    if (changed(kFieldGdi)) rule.maxGDIObjects = FieldNumber(text[kFieldGdi]);
    if (changed(kFieldUser)) rule.maxUSERObjects = FieldNumber(text[kFieldUser]);
    if (changed(kFieldCooldown)) rule.cooldownSeconds = FieldNumber(text[kFieldCooldown]);
    if (changed(kFieldSustainPolls)) rule.sustainPolls = FieldNumber(text[kFieldSustainPolls]);
    if (changed(kFieldHandlesGrowth)) rule.maxHandlesGrowthPerHour = FieldNumber(text[kFieldHandlesGrowth]);
    if (changed(kFieldPrivateBytesGrowth)) {
        rule.maxPrivateBytesGrowthMBPerHour = GrowthMegabytesField(text[kFieldPrivateBytesGrowth]);
    }
    if (changed(kFieldGdiGrowth)) rule.maxGDIGrowthPerHour = FieldNumber(text[kFieldGdiGrowth]);
    if (changed(kFieldUserGrowth)) rule.maxUSERGrowthPerHour = FieldNumber(text[kFieldUserGrowth]);
    if (changed(kFieldGrowthWindow)) rule.growthWindowMinutes = FieldNumber(text[kFieldGrowthWindow]);
    if (changed(kFieldGdiQuota)) rule.maxGDIQuotaPercent = FieldNumber(text[kFieldGdiQuota]);
    if (changed(kFieldUserQuota)) rule.maxUSERQuotaPercent = FieldNumber(text[kFieldUserQuota]);
    // The left part keeps the rule's bits outside the mask, the right part drops any such bit from
    // `edited`; together they replace just the editor's own.
    rule.alertActions = (rule.alertActions & ~kEditorActionBits) | (edited.alertActions & kEditorActionBits);
}

}  // namespace quenmarl
