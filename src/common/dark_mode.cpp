/*
 * Decides whether dark mode can be used and which theme a control gets, and redirects a delayed
 * import in a loaded image. InitDarkMode comes first: its result carries the build and the
 * supported flag that RefreshTitleBarTheme goes by, while the current dark setting is asked of the
 * platform again at each refresh. The choices for controls, menu items and scroll bars depend on
 * their arguments alone. The import code walks the image's tables through bounds-checked reads,
 * and PatchDelayImportSlot makes the one write.
 */
#include "common/dark_mode.h"

#include <cstring>
#include <cwctype>

namespace quenmarl {

namespace {

bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    }
    return true;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds ASCII letters only, so matching a DLL name doesn't depend on the locale.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

bool ReadDarkModeEnabled(DarkModePlatform& platform) {
    return platform.ShouldAppsUseDarkMode() && !platform.IsHighContrast();
}

DarkModeState InitDarkMode(DarkModePlatform& platform) {
    DarkModeState state;
    const auto version = platform.VersionNumbers();
    if (!version) return state;
    // Clears the four flag bits, which would spoil the comparisons below: 0xF00047BA becomes
    // 0x47BA, build 18362. The build is filled in even when dark mode turns out unsupported.
    state.build = version->build & 0x0FFFFFFF;
    if (version->major != 10 || version->minor != 0 || state.build < kFirstDarkBuild) return state;
    if (!platform.LoadThemeLibrary()) return state;
    using E = DarkModePlatform::Entry;
    // All six must be present before the first of them is called; one gap leaves supported false.
    for (const E needed : {E::kOpenNcTheme, E::kRefreshColourPolicy, E::kShouldAppsUseDark, E::kAllowDarkForWindow,
                           E::kIsDarkAllowedForWindow, E::kAppMode}) {
        if (!platform.HasThemeEntryPoint(needed)) return state;
    }
    state.supported = true;
    // Ordinal 135 takes a bool in older builds and a mode number in later ones, so the build has
    // to pick the call.
    if (state.build < kFirstPreferredModeBuild) {
        platform.AllowDarkModeForApp(true);
    } else {
        platform.SetPreferredAppMode(1);  // allow dark
    }
    platform.RefreshColourPolicy();
    state.enabled = ReadDarkModeEnabled(platform);
    // The result isn't used: dark mode stays supported and enabled without the redirect.
    platform.InstallScrollBarRedirect();
    return state;
}

void RefreshTitleBarTheme(DarkModePlatform& platform, const DarkModeState& state, WindowRef window) {
    if (!state.supported) return;
    const bool dark = platform.IsDarkModeAllowedForWindow(window) && ReadDarkModeEnabled(platform);
    if (state.build < kFirstPreferredModeBuild) {
        platform.SetDarkColoursProperty(window, dark);
    } else if (platform.HasCompositionSetter()) {
        platform.SetCompositionDarkColours(window, dark);
    }
}

ControlTheme ChildControlTheme(std::wstring_view className, std::uint32_t style, bool enabled, std::uint32_t build) {
    if (EqualsIgnoringCase(className, L"ComboBox")) return ControlTheme::kClassic;
    if (!EqualsIgnoringCase(className, L"Button")) return ControlTheme::kUnchanged;
    // The button type is a number in the low bits, not a set of flags, so the order of these tests
    // matters: 7 also contains bits 2 and 4 and would pass for a check box further down.
    if ((style & 7) == 7) return ControlTheme::kClassic;  // group box
    // Types 2, 3 and 6 land here. Before build 22000 an enabled one is drawn classic and a
    // disabled one keeps the Explorer theme.
    if ((style & 2) || (style & 3) == 3) {                 // check boxes
        if (build >= kFirstNewCheckBoxBuild) return ControlTheme::kExplorer;
        return enabled ? ControlTheme::kClassic : ControlTheme::kExplorer;
    }
    if ((style & 4) || (style & 9) == 9) return ControlTheme::kClassic;  // radio buttons, three-state
    return ControlTheme::kExplorer;                                       // push buttons
}

ControlTheme ListedControlTheme(std::wstring_view className, std::uint32_t style) {
    // Here four bits are compared, so type 9, an automatic radio button, isn't taken for type 1.
    // Classes other than Button become classic, where ChildControlTheme leaves most of them
    // unchanged.
    const bool pushButton = EqualsIgnoringCase(className, L"Button") && (style & 0xF) <= 1;
    return pushButton ? ControlTheme::kExplorer : ControlTheme::kClassic;
}

const wchar_t* ScrollBarClassList(bool darkEnabled, const wchar_t* classList) {
    // The match is exact, case included; a null list is handed back as null.
    if (darkEnabled && classList && std::wstring_view(classList) == L"ScrollBar") return L"Explorer::ScrollBar";
    return classList;
}

int MenuBarItemState(std::uint32_t itemState) {
    // The first match wins, so a grayed item that is also selected (0x3) gives 3, not 2.
    if (itemState & (kItemDisabled | kItemGrayed)) return 3;
    if (itemState & (kItemSelected | kItemHotLight)) return 2;
    if (itemState & (kItemInactive | kItemDefault)) return 1;
    return 0;
}

bool IsAppModeSetting(const wchar_t* setting) {
    return setting && EqualsIgnoringCase(std::wstring_view(setting), L"ImmersiveColorSet");
}

// ---- The delayed-import slot -----------------------------------------------------------------

namespace {

// Offsets in a 64-bit portable executable as loaded in memory.
constexpr std::size_t kNewHeaderOffset = 0x3C;     // in the DOS header: where "PE\0\0" is
constexpr std::size_t kOptionalHeader = 4 + 20;    // after the signature and the file header
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::size_t kDataDirectories = 112;      // in the 64-bit optional header
constexpr std::size_t kDirectoryCountAt = 108;
constexpr std::uint32_t kDelayImportDirectory = 13;
constexpr std::size_t kDelayDescriptorSize = 32;   // attributes, name, module, IAT, INT, bound, unload, time
constexpr std::uint64_t kByOrdinal = 1ull << 63;

template <typename T>
std::optional<T> Read(std::span<const std::byte> image, std::size_t offset) {
    // Compares by subtraction, as offset + sizeof(T) could wrap around. With 10 bytes and offset
    // 8, 2 remain and a 4-byte read is refused.
    if (offset > image.size() || image.size() - offset < sizeof(T)) return std::nullopt;
    T value;
    // Copied because the offset need not be aligned for T.
    std::memcpy(&value, image.data() + offset, sizeof(T));
    return value;
}

std::optional<std::string_view> NameAt(std::span<const std::byte> image, std::uint32_t rva) {
    if (rva == 0 || rva >= image.size()) return std::nullopt;
    const char* start = reinterpret_cast<const char*>(image.data() + rva);
    const std::size_t room = image.size() - rva;
    // The terminating zero must lie inside the image, or the view would run past its end.
    const void* end = std::memchr(start, 0, room);
    if (!end) return std::nullopt;
    return std::string_view(start, static_cast<std::size_t>(static_cast<const char*>(end) - start));
}

}  // namespace

std::uint64_t* FindDelayImportSlot(std::span<std::byte> image, std::string_view dll, std::uint16_t ordinal) {
    const auto header = Read<std::uint32_t>(image, kNewHeaderOffset);
    if (!header || Read<std::uint32_t>(image, *header) != 0x00004550u) return nullptr;
    const std::size_t optional = std::size_t{*header} + kOptionalHeader;
    if (Read<std::uint16_t>(image, optional) != kPe32PlusMagic) return nullptr;
    const auto count = Read<std::uint32_t>(image, optional + kDirectoryCountAt);
    // Directory 13 exists only if the count is at least 14.
    if (!count || *count <= kDelayImportDirectory) return nullptr;
    // Each directory entry is 8 bytes and starts with its address, so this one is at 112 + 8 * 13
    // = 216 in the optional header. As the image is laid out as loaded, relative addresses serve
    // as offsets into it.
    const auto directory = Read<std::uint32_t>(image, optional + kDataDirectories + 8 * kDelayImportDirectory);
    if (!directory || *directory == 0) return nullptr;

    for (std::size_t descriptor = *directory;; descriptor += kDelayDescriptorSize) {
        const auto nameRva = Read<std::uint32_t>(image, descriptor + 4);
        const auto iatRva = Read<std::uint32_t>(image, descriptor + 12);
        const auto intRva = Read<std::uint32_t>(image, descriptor + 16);
        if (!nameRva || !iatRva || !intRva || *nameRva == 0) return nullptr;  // the table's end, or cut short
        const auto name = NameAt(image, *nameRva);
        // The first descriptor with this name settles the search: if it lacks the ordinal, the
        // result is null.
        if (!name || !EqualsIgnoringCase(*name, dll)) continue;
        for (std::size_t i = 0;; ++i) {
            // The name table is searched because address slots are overwritten once imports are
            // resolved. Both tables run in parallel, so entry i belongs to slot i: with the
            // address table at 0x2000, entry 2 has its slot at 0x2010.
            const auto thunk = Read<std::uint64_t>(image, *intRva + 8 * i);
            if (!thunk || *thunk == 0) return nullptr;
            // The top bit marks an import by ordinal; entries by name are passed over.
            // 0x8000000000000031 matches ordinal 49.
            if ((*thunk & kByOrdinal) && (*thunk & 0xFFFF) == ordinal) {
                const std::size_t slot = *iatRva + 8 * i;
                if (!Read<std::uint64_t>(image, slot)) return nullptr;
                return reinterpret_cast<std::uint64_t*>(image.data() + slot);
            }
        }
    }
}

bool PatchDelayImportSlot(std::span<std::byte> image, std::string_view dll, std::uint16_t ordinal,
                          std::uint64_t value, SlotProtection& protection) {
    std::uint64_t* slot = FindDelayImportSlot(image, dll, ordinal);
    if (!slot) return false;
    const auto former = protection.MakeWritable(slot, sizeof(*slot));
    // Nothing has been written yet, so there is no protection to restore.
    if (!former) return false;
    std::memcpy(slot, &value, sizeof(value));
    protection.Restore(slot, sizeof(*slot), *former);
    return true;
}

}  // namespace quenmarl
