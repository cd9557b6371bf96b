// Dark mode for the program's windows: when the platform offers it, whether it is on, which theme
// each control takes, and the redirection of the common controls' scroll bars. The platform's
// undocumented theme entry points sit behind DarkModePlatform, so every decision here runs against
// a fake as well as on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quenmarl {

using WindowRef = void*;  // a window handle, opaque to the decisions

// The platform's entry points. The theme library's ordinal functions are only called once
// HasThemeEntryPoint reported them present.
class DarkModePlatform {
public:
    struct Version {
        std::uint32_t major = 0, minor = 0, build = 0;  // build as read: its top four bits are flags
    };
    enum Entry { kOpenNcTheme = 49, kRefreshColourPolicy = 104, kRefreshHighContrast = 106,
                 kShouldAppsUseDark = 132, kAllowDarkForWindow = 133, kAppMode = 135,
                 kIsDarkAllowedForWindow = 137 };

    virtual ~DarkModePlatform() = default;
    virtual std::optional<Version> VersionNumbers() = 0;  // empty when the query is missing
    // Loads the theme library and looks up its entry points and the composition setter; false
    // when the library cannot be loaded.
    virtual bool LoadThemeLibrary() = 0;
    virtual bool HasThemeEntryPoint(Entry ordinal) = 0;
    virtual bool HasCompositionSetter() = 0;

    virtual void RefreshColourPolicy() = 0;                       // 104
    virtual void RefreshHighContrast() = 0;                       // 106, called with 1
    virtual bool ShouldAppsUseDarkMode() = 0;                     // 132
    virtual void AllowDarkModeForWindow(WindowRef, bool) = 0;     // 133
    virtual void AllowDarkModeForApp(bool) = 0;                   // 135 below build 18362
    virtual void SetPreferredAppMode(int mode) = 0;               // 135 from build 18362
    virtual bool IsDarkModeAllowedForWindow(WindowRef) = 0;       // 137

    virtual void SetDarkColoursProperty(WindowRef, bool dark) = 0;     // "UseImmersiveDarkModeColors"
    virtual void SetCompositionDarkColours(WindowRef, bool dark) = 0;  // attribute 26
    virtual bool IsHighContrast() = 0;
    // Points the common controls' delayed import of ordinal 49 at the scroll-bar redirect; false
    // when any piece is missing (nothing is changed then).
    virtual bool InstallScrollBarRedirect() = 0;
};

constexpr std::uint32_t kDarkText = 0xE0E0E0;        // 0x00BBGGRR
constexpr std::uint32_t kDarkBackground = 0x202020;
constexpr std::uint32_t kFirstPreferredModeBuild = 18362;
constexpr std::uint32_t kFirstDarkBuild = 17763;
constexpr std::uint32_t kFirstNewCheckBoxBuild = 22000;

struct DarkModeState {
    bool supported = false;
    bool enabled = false;
    std::uint32_t build = 0;  // the low 28 bits
};

// Decides and prepares dark mode once: the version gate, the entry points, the application mode,
// whether dark is on, and the scroll-bar redirection.
DarkModeState InitDarkMode(DarkModePlatform& platform);

// Whether applications are asked for dark colours now, with high contrast off; read live.
bool ReadDarkModeEnabled(DarkModePlatform& platform);

// Makes the title bar of a top-level window dark or light, from what the platform says now.
void RefreshTitleBarTheme(DarkModePlatform& platform, const DarkModeState& state, WindowRef window);

// The theme a control is given: its own (unchanged), the "Explorer" theme, or none at all (classic
// drawing, so the dialog's colour answers decide its colours).
enum class ControlTheme { kUnchanged, kExplorer, kClassic };

// The per-child choice for a dark dialog, by window class and style.
ControlTheme ChildControlTheme(std::wstring_view className, std::uint32_t style, bool enabled, std::uint32_t build);

// The choice for a control of a dialog's table at a theme change.
ControlTheme ListedControlTheme(std::wstring_view className, std::uint32_t style);

// The class list ordinal 49 is given for `classList`: the dark scroll bars while dark is on.
const wchar_t* ScrollBarClassList(bool darkEnabled, const wchar_t* classList);

// The popup-item state for a menu-bar item from its owner-draw state flags.
enum MenuItemFlags : std::uint32_t {
    kItemSelected = 0x1, kItemGrayed = 0x2, kItemDisabled = 0x4, kItemHotLight = 0x40,
    kItemInactive = 0x80, kItemDefault = 0x20,
};
int MenuBarItemState(std::uint32_t itemState);

// Whether a WM_SETTINGCHANGE names the app-mode change.
bool IsAppModeSetting(const wchar_t* setting);

// The controls of each dialog that are re-themed at every theme change.
namespace theme_ids {
inline constexpr int kMain[] = {1001, 1002, 1003, 1052, 1050, 1051, 1004, 1005, 1006, 1007, 1008, 1009, 1070, 1069, 1, 2};
inline constexpr int kRuleEditor[] = {1020, 1029, 1021, 1022, 1023, 1024, 1025, 1026, 1027, 1081, 1086, 1082,
                                      1083, 1084, 1085, 1087, 1088, 1028, 1, 2};
inline constexpr int kAlertLog[] = {1110, 1041, 1042, 1111, 1, 2};
inline constexpr int kProgress[] = {1062, 2};
inline constexpr int kAbout[] = {1064, 1065, 1066, 1};
inline constexpr int kExclusions[] = {1068, 1, 2};
}  // namespace theme_ids

// ---- The delayed-import slot -----------------------------------------------------------------

// Changes the protection of a few bytes of a loaded image, and puts it back.
class SlotProtection {
public:
    virtual ~SlotProtection() = default;
    virtual std::optional<std::uint32_t> MakeWritable(void* slot, std::size_t size) = 0;  // the former protection
    virtual void Restore(void* slot, std::size_t size, std::uint32_t former) = 0;
};

// The 8-byte delayed import address slot of `image` (a 64-bit image as loaded, `image.size()` its
// size in memory) that `dll` is imported from by `ordinal`; null when the descriptor, the entry or
// any table is missing or lies outside the image.
std::uint64_t* FindDelayImportSlot(std::span<std::byte> image, std::string_view dll, std::uint16_t ordinal);

// Stores `value` in that slot with the slot made writable for the store; false when nothing was
// changed.
bool PatchDelayImportSlot(std::span<std::byte> image, std::string_view dll, std::uint16_t ordinal,
                          std::uint64_t value, SlotProtection& protection);

}  // namespace quenmarl
