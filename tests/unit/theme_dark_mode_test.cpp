// Dark mode's decisions over a fake platform: the version and entry-point gate, the application
// mode call, the title bar, the theme each control takes, the scroll-bar redirect and the patch of
// the common controls' delayed-import slot. Built natively and into the Windows tests.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/dark_mode.h"
#include "fake_dark_mode_platform.h"

namespace quenmarl {
namespace {

using Entry = DarkModePlatform::Entry;

// Starts each row from a fresh fake that one setUp function changes in a single respect, so a
// wrong result points at that condition. Supported says whether the platform has what dark mode
// needs; enabled also depends on the user's settings. Light app mode and high contrast therefore
// give true, false, while a failed requirement gives false, false.
TEST(DarkModeGate, SupportedAndEnabledFollowTheBuildTheEntryPointsAndHighContrast) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*setUp)(FakeDarkModePlatform&);
        bool supported, enabled;
    };
    // Some rows guard against a shortcut. With its flag bits left in, 0xF0000000 | 17762 would
    // compare far above 17763 and pass. The Windows 8.1 row carries build 22000, so the build
    // alone would let it through and the major version has to be looked at. A missing ordinal 106
    // or a redirect that doesn't install leaves dark mode on: neither is a requirement.
    const Case cases[] = {
        {"build 17763", [](FakeDarkModePlatform& p) { p.version = {{10, 0, 17763}}; }, true, true},
        {"build 17762", [](FakeDarkModePlatform& p) { p.version = {{10, 0, 17762}}; }, false, false},
        {"flag bits over 17762", [](FakeDarkModePlatform& p) { p.version = {{10, 0, 0xF0000000u | 17762}}; }, false, false},
        {"Windows 8.1", [](FakeDarkModePlatform& p) { p.version = {{6, 3, 22000}}; }, false, false},
        {"no version query", [](FakeDarkModePlatform& p) { p.version.reset(); }, false, false},
        {"no theme library", [](FakeDarkModePlatform& p) { p.libraryLoads = false; }, false, false},
        {"ordinal 106 missing", [](FakeDarkModePlatform& p) { p.entries.erase(Entry::kRefreshHighContrast); }, true, true},
        {"light app mode", [](FakeDarkModePlatform& p) { p.appsUseDark = false; }, true, false},
        {"high contrast", [](FakeDarkModePlatform& p) { p.highContrast = true; }, true, false},
        {"no scroll-bar redirect", [](FakeDarkModePlatform& p) { p.redirectInstalls = false; }, true, true},
    };
    for (const Case& c : cases) {
        FakeDarkModePlatform platform;
        c.setUp(platform);
        const DarkModeState state = InitDarkMode(platform);
        EXPECT_EQ(state.supported, c.supported) << c.what;
        EXPECT_EQ(state.enabled, c.enabled) << c.what;
        // An unsupported platform must leave no window marked in the fake's map; for supported
        // rows the test says nothing about that map.
        if (!c.supported) {
            EXPECT_EQ(platform.allowed.size(), 0u) << c.what;
        }
    }
    // These six entry points are required, unlike ordinal 106 above. Removing one at a time shows
    // that none of them is skipped by the check.
    for (const Entry needed : {Entry::kOpenNcTheme, Entry::kRefreshColourPolicy, Entry::kShouldAppsUseDark,
                               Entry::kAllowDarkForWindow, Entry::kAppMode, Entry::kIsDarkAllowedForWindow}) {
        FakeDarkModePlatform platform;
        platform.entries.erase(needed);
        const DarkModeState state = InitDarkMode(platform);
        EXPECT_FALSE(state.supported) << "ordinal " << needed;
        EXPECT_FALSE(state.enabled) << "ordinal " << needed;
        // The fake logs its calls in order, so a log holding just "load" proves that the entry
        // points are checked before the first of them is used.
        EXPECT_EQ(platform.calls, std::vector<std::string>{"load"}) << "nothing is called after a missing ordinal";
    }
}

// Tests the two builds on either side of the switch, 18361 and 18362. The whole call log is
// compared, so the order counts too: the library is loaded, ordinal 135 sets up the application,
// then 104 is called, and the scroll-bar redirect comes last.
TEST(DarkModeGate, Ordinal135AllowsTheAppBelow18362AndSetsItsModeFromThere) {
    FakeDarkModePlatform before;
    before.version = {{10, 0, 18361}};
    EXPECT_EQ(InitDarkMode(before).build, 18361u);
    EXPECT_EQ(before.calls, (std::vector<std::string>{"load", "135 allow app", "104", "redirect"}));

    FakeDarkModePlatform from;
    // The flag bits are set here as well, since state.build is what later code compares with
    // limits such as 18362 and 22000; an uncleared value would lie above them all.
    from.version = {{10, 0, 0xF0000000u | 18362}};
    EXPECT_EQ(InitDarkMode(from).build, 18362u) << "the flag bits are cleared";
    EXPECT_EQ(from.calls, (std::vector<std::string>{"load", "135 mode 1", "104", "redirect"}));
}

TEST(DarkModeTitleBar, PropertyBelow18362AttributeFromThereReadLive) {
    // The address of a local variable serves as the window: the test needs no more than a distinct
    // value to use as a key in the fake's maps.
    int window = 0;
    const WindowRef w = &window;
    for (const std::uint32_t build : {17763u, 18361u, 18362u, 22631u}) {
        FakeDarkModePlatform platform;
        platform.version = {{10, 0, build}};
        const DarkModeState state = InitDarkMode(platform);
        // The title bar goes dark when the window is allowed, apps use dark mode and high contrast
        // is off. The steps below take away one of the three at a time.
        platform.allowed[w] = true;
        RefreshTitleBarTheme(platform, state, w);
        const bool viaProperty = build < 18362;
        // Counting comes before the lookup with chosen[w], because operator[] would add a missing
        // window with the value false and hide that nothing had been set.
        EXPECT_EQ(platform.titleBarProperty.count(w), viaProperty ? 1u : 0u) << build;
        EXPECT_EQ(platform.titleBarAttribute.count(w), viaProperty ? 0u : 1u) << build;
        // A reference, not a copy, so the checks after later refreshes see the new value.
        auto& chosen = viaProperty ? platform.titleBarProperty : platform.titleBarAttribute;
        EXPECT_TRUE(chosen[w]) << build;

        // The state from InitDarkMode still says enabled, so a refresh that relied on it would
        // leave the title bar dark.
        platform.appsUseDark = false;  // switched to light while running: read now, not at start
        RefreshTitleBarTheme(platform, state, w);
        EXPECT_FALSE(chosen[w]) << build;
        // Put back first, so that high contrast alone accounts for the light title bar that
        // follows.
        platform.appsUseDark = true;
        platform.highContrast = true;
        RefreshTitleBarTheme(platform, state, w);
        EXPECT_FALSE(chosen[w]) << build;
        platform.highContrast = false;
        platform.allowed[w] = false;
        RefreshTitleBarTheme(platform, state, w);
        EXPECT_FALSE(chosen[w]) << build;
    }
    // Without the composition setter the refresh has to return quietly and record nothing by
    // either route.
    FakeDarkModePlatform noSetter;
    noSetter.compositionSetter = false;
    RefreshTitleBarTheme(noSetter, InitDarkMode(noSetter), w);
    EXPECT_TRUE(noSetter.titleBarAttribute.empty() && noSetter.titleBarProperty.empty());

    FakeDarkModePlatform old;
    old.version = {{10, 0, 17134}};
    RefreshTitleBarTheme(old, InitDarkMode(old), w);
    EXPECT_TRUE(old.titleBarAttribute.empty() && old.titleBarProperty.empty()) << "unsupported: no call at all";
}

TEST(DarkModeControls, EachClassAndButtonTypeGetsItsTheme) {
    constexpr auto E = ControlTheme::kExplorer, C = ControlTheme::kClassic, U = ControlTheme::kUnchanged;
    struct Case {
        const wchar_t* className;
        std::uint32_t style;
        // The three columns hold the expected theme for the four calls in the loop; the last
        // column serves two of them, because from build 22000 the enabled flag no longer changes
        // the result.
        ControlTheme enabledOld, disabledOld, from22000;  // below build 22000 enabled, disabled; from 22000
    };
    // Class names match in any letter case, and the button type comes from the low bits of the
    // style: 0x50010007 still counts as type 7, a group box. The type matters for buttons alone,
    // so a Static with 0x7 stays unchanged and a ComboBox with 0x3 is classic whether enabled or
    // not.
    const Case cases[] = {
        {L"Button", 0x0 /* push */, E, E, E},
        {L"button", 0x1 /* default push */, E, E, E},
        {L"BUTTON", 0x8 /* user */, E, E, E},
        {L"Button", 0x2 /* check box */, C, E, E},
        {L"Button", 0x3 /* auto check box */, C, E, E},
        {L"Button", 0x6 /* auto three-state */, C, E, E},
        {L"Button", 0x4 /* radio */, C, C, C},
        {L"Button", 0x5 /* three-state */, C, C, C},
        {L"Button", 0x9 /* auto radio */, C, C, C},
        {L"Button", 0x7 /* group box */, C, C, C},
        {L"Button", 0x7 | 0x50010000 /* group box with window styles */, C, C, C},
        {L"ComboBox", 0x3, C, C, C},
        {L"combobox", 0x0, C, C, C},
        {L"Edit", 0x0, U, U, U},
        {L"SysListView32", 0x0, U, U, U},
        {L"Static", 0x7, U, U, U},
    };
    for (const Case& c : cases) {
        const std::wstring name = c.className;
        const std::string what(name.begin(), name.end());
        // Builds 21999 and 22000 pin the limit from both sides. A check box (0x2) is classic when
        // enabled on 19045, but "Explorer" when disabled on 21999 and in both calls from 22000 on.
        EXPECT_EQ(ChildControlTheme(c.className, c.style, true, 19045), c.enabledOld) << what << " " << c.style;
        EXPECT_EQ(ChildControlTheme(c.className, c.style, false, 21999), c.disabledOld) << what << " " << c.style;
        EXPECT_EQ(ChildControlTheme(c.className, c.style, true, 22000), c.from22000) << what << " " << c.style;
        EXPECT_EQ(ChildControlTheme(c.className, c.style, false, 22631), c.from22000) << what << " " << c.style;
    }
    // At a theme change, a dialog's listed controls: push buttons "Explorer", all else classic.
    EXPECT_EQ(ListedControlTheme(L"Button", 0x0), E);
    EXPECT_EQ(ListedControlTheme(L"button", 0x1), E);
    EXPECT_EQ(ListedControlTheme(L"Button", 0x3), C);
    // Differs from ChildControlTheme, where a user button (0x8) gets "Explorer" and an Edit is
    // left unchanged; here both become classic.
    EXPECT_EQ(ListedControlTheme(L"Button", 0x8), C);
    EXPECT_EQ(ListedControlTheme(L"Edit", 0x0), C);
}

TEST(DarkModeControls, ScrollBarsRedirectOnlyInDarkMode) {
    const wchar_t* scrollBar = L"ScrollBar";
    // Compares the text, since the redirected list is a different string. The checks below compare
    // pointers: in the other cases the caller's own pointer has to come back, null included.
    EXPECT_STREQ(ScrollBarClassList(true, scrollBar), L"Explorer::ScrollBar");
    EXPECT_EQ(ScrollBarClassList(false, scrollBar), scrollBar);
    // The match is exact, in letter case and over the whole list, so neither "scrollbar" nor
    // "ScrollBar;Window" is redirected.
    for (const wchar_t* other : {L"scrollbar", L"Button", L"ScrollBar;Window", L""}) {
        EXPECT_EQ(ScrollBarClassList(true, other), other);
    }
    EXPECT_EQ(ScrollBarClassList(true, nullptr), nullptr);
}

TEST(DarkModeControls, MenuBarItemStatesAndTheAppModeSetting) {
    // When several flags are set the higher state wins: selected (2) beats inactive (1), and
    // grayed (3) beats hot (2).
    EXPECT_EQ(MenuBarItemState(0), 0);
    EXPECT_EQ(MenuBarItemState(kItemInactive), 1);
    EXPECT_EQ(MenuBarItemState(kItemDefault), 1);
    EXPECT_EQ(MenuBarItemState(kItemHotLight), 2);
    EXPECT_EQ(MenuBarItemState(kItemSelected | kItemInactive), 2);
    EXPECT_EQ(MenuBarItemState(kItemGrayed | kItemHotLight), 3);
    EXPECT_EQ(MenuBarItemState(kItemDisabled), 3);

    EXPECT_TRUE(IsAppModeSetting(L"ImmersiveColorSet"));
    EXPECT_TRUE(IsAppModeSetting(L"immersivecolorset"));
    // The whole name has to match, in any letter case; a mere prefix match would accept this one.
    EXPECT_FALSE(IsAppModeSetting(L"ImmersiveColorSetX"));
    EXPECT_FALSE(IsAppModeSetting(L"WindowMetrics"));
    EXPECT_FALSE(IsAppModeSetting(nullptr));
}

// ---- The delayed-import slot -----------------------------------------------------------------

// A 64-bit image as loaded, with a delayed-import table of the given DLLs, each importing the
// given ordinals (0 stands for an import by name).
class FakeImage {
public:
    struct Dll {
        std::string name;
        std::vector<std::uint16_t> ordinals;
    };
    // Writes just the header fields a lookup needs: the header offset at 0x3C, the signature, the
    // 64-bit magic, the directory count, and directory 13 pointing to the descriptors at 0x400.
    // The buffer starts zeroed, which also supplies the empty entries that end the descriptor list
    // and each table.
    explicit FakeImage(const std::vector<Dll>& dlls) : bytes_(0x2000) {
        Put<std::uint32_t>(0x3C, 0x40);
        Put<std::uint32_t>(0x40, 0x00004550);
        const std::size_t optional = 0x40 + 24;
        Put<std::uint16_t>(optional, 0x20B);
        Put<std::uint32_t>(optional + 108, 16);
        const std::uint32_t descriptors = 0x400;
        Put<std::uint32_t>(optional + 112 + 8 * 13, descriptors);
        // Each DLL takes 0x40 bytes for its name and 0x200 for two tables of 0x100. The first has
        // its name at 0x800, its import names at 0x840 and its slots at 0x940; the second starts
        // at 0xA40. A table holds 31 imports plus the closing zero, and ten DLLs fit below 0x1F00.
        std::uint32_t free = 0x800;
        for (std::size_t d = 0; d < dlls.size(); ++d) {
            const std::size_t at = descriptors + 32 * d;
            std::memcpy(bytes_.data() + free, dlls[d].name.c_str(), dlls[d].name.size() + 1);
            Put<std::uint32_t>(at + 4, free);
            free += 0x40;
            const std::uint32_t names = free, slots = free + 0x100;
            for (std::size_t i = 0; i < dlls[d].ordinals.size(); ++i) {
                const std::uint16_t ordinal = dlls[d].ordinals[i];
                // Bit 63 marks an import by ordinal, so 49 is stored as 0x8000000000000031.
                // Without that bit the value is the offset of a name, here a spot in the zeroed
                // tail.
                Put<std::uint64_t>(names + 8 * i, ordinal ? (1ull << 63) | ordinal : 0x1F00);
                // Gives the slots of one DLL distinct values, so a test can tell which one was
                // overwritten.
                Put<std::uint64_t>(slots + 8 * i, 0xAAAA0000 + i);
            }
            Put<std::uint32_t>(at + 12, slots);
            Put<std::uint32_t>(at + 16, names);
            free += 0x200;
        }
    }
    std::span<std::byte> Span() { return {bytes_.data(), bytes_.size()}; }
    // Finds the slot through the descriptor's own table offset rather than repeating the layout
    // arithmetic. The pointer goes into bytes_, which is never resized, so it is valid as long as
    // the image lives.
    std::uint64_t* SlotOf(std::size_t dll, std::size_t index) {
        std::uint32_t slots = 0;
        std::memcpy(&slots, bytes_.data() + 0x400 + 32 * dll + 12, 4);
        return reinterpret_cast<std::uint64_t*>(bytes_.data() + slots + 8 * index);
    }
    // Public so that a test can spoil a finished header. It doesn't check bounds: offset plus
    // sizeof(T) has to stay within the 0x2000 bytes.
    template <typename T>
    void Put(std::size_t offset, T value) { std::memcpy(bytes_.data() + offset, &value, sizeof(T)); }

private:
    std::vector<std::byte> bytes_;
};

// Stands in for changing page protection: it logs the calls, remembers the slot address and can
// refuse access through grant. Restore must be given the address that MakeWritable received.
class RecordingProtection final : public SlotProtection {
public:
    bool grant = true;
    std::vector<std::string> calls;
    void* slot = nullptr;
    std::optional<std::uint32_t> MakeWritable(void* s, std::size_t size) override {
        calls.push_back("writable " + std::to_string(size));
        slot = s;
        if (!grant) return std::nullopt;
        return 0x02;  // read-only
    }
    void Restore(void* s, std::size_t size, std::uint32_t former) override {
        EXPECT_EQ(s, slot);
        calls.push_back("restore " + std::to_string(size) + " " + std::to_string(former));
    }
};

TEST(DarkModeImportSlot, TheOrdinalsSlotOfTheNamedDllIsPatchedAndItsProtectionRestored) {
    // The first DLL also imports ordinal 49, as a decoy. In the second, 49 comes third, after an
    // import by name that still takes up a slot, so the expected slot is (1, 2). "UxTheme.DLL" has
    // to match "uxtheme.dll" despite the letter case.
    FakeImage image({{"KERNEL32.dll", {49}}, {"UxTheme.DLL", {0, 48, 49, 50}}});
    RecordingProtection protection;
    ASSERT_TRUE(PatchDelayImportSlot(image.Span(), "uxtheme.dll", 49, 0x1234, protection));
    EXPECT_EQ(protection.slot, image.SlotOf(1, 2));
    EXPECT_EQ(*image.SlotOf(1, 2), 0x1234u);
    EXPECT_EQ(*image.SlotOf(1, 1), 0xAAAA0001u) << "the neighbours are untouched";
    EXPECT_EQ(*image.SlotOf(0, 0), 0xAAAA0000u) << "another DLL's ordinal 49 is not it";
    // The slot is eight bytes wide, and the former protection that MakeWritable returned, 2, has
    // to reach Restore.
    EXPECT_EQ(protection.calls, (std::vector<std::string>{"writable 8", "restore 8 2"}));
}

// Where the DLL or the ordinal is absent, the empty call log shows that protection isn't touched
// before a slot has been found.
TEST(DarkModeImportSlot, NothingChangesWhenAPieceIsMissing) {
    {
        FakeImage image({{"KERNEL32.dll", {49}}, {"comdlg32.dll", {49}}});
        RecordingProtection protection;
        EXPECT_FALSE(PatchDelayImportSlot(image.Span(), "uxtheme.dll", 49, 0x1234, protection)) << "no descriptor";
        EXPECT_TRUE(protection.calls.empty());
    }
    {
        FakeImage image({{"uxtheme.dll", {0, 48}}});
        RecordingProtection protection;
        EXPECT_FALSE(PatchDelayImportSlot(image.Span(), "uxtheme.dll", 49, 0x1234, protection)) << "no ordinal 49";
        EXPECT_TRUE(protection.calls.empty());
    }
    {
        FakeImage image({{"uxtheme.dll", {49}}});
        RecordingProtection protection;
        protection.grant = false;
        EXPECT_FALSE(PatchDelayImportSlot(image.Span(), "uxtheme.dll", 49, 0x1234, protection));
        EXPECT_EQ(*image.SlotOf(0, 0), 0xAAAA0000u) << "not written without write access";
    }
    {
        FakeImage image({{"uxtheme.dll", {49}}});
        image.Put<std::uint32_t>(0x40 + 24 + 112 + 8 * 13, 0);  // no delayed imports
        EXPECT_EQ(FindDelayImportSlot(image.Span(), "uxtheme.dll", 49), nullptr);
    }
    {
        FakeImage image({{"uxtheme.dll", {49}}});
        image.Put<std::uint16_t>(0x40 + 24, 0x10B);  // a 32-bit image
        EXPECT_EQ(FindDelayImportSlot(image.Span(), "uxtheme.dll", 49), nullptr);
    }
    {
        FakeImage image({{"uxtheme.dll", {49}}});
        // The first 0x500 bytes still contain the descriptors at 0x400, but the DLL's name lies at
        // 0x800, so offsets read from a descriptor need their own bounds check.
        EXPECT_EQ(FindDelayImportSlot(image.Span().first(0x500), "uxtheme.dll", 49), nullptr) << "tables past the end";
        // An offset this large would wrap in 32-bit arithmetic: 0xFFFFFFF0 + 24 gives 8, which
        // looks like a place inside the image.
        image.Put<std::uint32_t>(0x3C, 0xFFFFFFF0);
        EXPECT_EQ(FindDelayImportSlot(image.Span(), "uxtheme.dll", 49), nullptr) << "header past the end";
    }
}

}  // namespace
}  // namespace quenmarl
