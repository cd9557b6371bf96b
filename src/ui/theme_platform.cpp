/*
 * Implements DarkModePlatform with the system's own functions, looked up at run time.
 * LoadThemeLibrary has to run first, since it fills the pointers the other methods use; with a
 * pointer missing, a setter does nothing and a query answers false. InstallScrollBarRedirect goes
 * further and points the common controls' import of the theme-opening function at
 * RedirectedOpenNcThemeData, which can swap the class list while dark mode is on. One process-wide
 * instance holds it all.
 */
#include "ui/theme_platform.h"

#include <windows.h>
#include <uxtheme.h>

#include "common/system_library_win.h"
#include "ui/common_controls.h"
#include "ui/theme.h"

namespace quenmarl {

namespace {

using OpenNcThemeDataFn = HTHEME(WINAPI*)(HWND, LPCWSTR);                  // 49
using VoidFn = void(WINAPI*)();                                             // 104
using FlushFn = void(WINAPI*)(BOOL);                                        // 106
using ShouldUseDarkFn = bool(WINAPI*)();                                    // 132
using AllowForWindowFn = bool(WINAPI*)(HWND, bool);                         // 133
using AllowForAppFn = bool(WINAPI*)(bool);                                  // 135 below 18362
using SetModeFn = int(WINAPI*)(int);                                        // 135 from 18362
using IsAllowedFn = bool(WINAPI*)(HWND);                                    // 137

// Passed to the system by address, so the order and types of the fields are fixed. In a 64-bit
// build the pointer follows four bytes of padding and the whole takes 24 bytes.
struct CompositionData {
    DWORD attribute;
    PVOID data;
    SIZE_T size;
};
using SetCompositionFn = BOOL(WINAPI*)(HWND, CompositionData*);
using VersionNumbersFn = void(WINAPI*)(DWORD*, DWORD*, DWORD*);

constexpr DWORD kUseDarkColoursAttribute = 26;

// Read by the redirect, which the common controls may call on any thread.
OpenNcThemeDataFn g_openNcThemeData = nullptr;

// Compares pointers, not text: ScrollBarClassList has to hand back the very pointer it was given
// when nothing is to change. With a replaced list the window is left out of the call; otherwise
// both arguments pass through untouched.
HTHEME WINAPI RedirectedOpenNcThemeData(HWND window, LPCWSTR classList) {
    const wchar_t* redirected = ScrollBarClassList(DarkModeEnabled(), classList);
    return g_openNcThemeData(redirected == classList ? window : nullptr, redirected);
}

// These functions are looked up by number, not by name. The macro packs the number into the name
// argument, the form in which the system's lookup accepts it.
template <typename F>
F Ordinal(HMODULE module, WORD ordinal) {
    return ModuleFunction<F>(module, MAKEINTRESOURCEA(ordinal));
}

// Lends PatchDelayImportSlot the means to write to a protected slot and put the protection back
// afterwards.
class VirtualProtection final : public SlotProtection {
public:
    // The value returned is the former protection and must be given back to Restore. Empty means
    // the page could not be changed, so the slot must not be written.
    std::optional<std::uint32_t> MakeWritable(void* slot, std::size_t size) override {
        DWORD former = 0;
        if (!VirtualProtect(slot, size, PAGE_READWRITE, &former)) return std::nullopt;
        return former;
    }
    void Restore(void* slot, std::size_t size, std::uint32_t former) override {
        // VirtualProtect fails without a place for the old protection, even when nobody needs it.
        DWORD ignored = 0;
        VirtualProtect(slot, size, former, &ignored);
    }
};

class SystemPlatform final : public DarkModePlatform {
public:
    std::optional<Version> VersionNumbers() override {
        // ntdll is in every process: no load.
        const auto query = ModuleFunction<VersionNumbersFn>(GetModuleHandleW(L"ntdll.dll"), "RtlGetNtVersionNumbers");
        if (!query) return std::nullopt;
        Version version;
        DWORD major = 0, minor = 0, build = 0;
        query(&major, &minor, &build);
        version.major = major;
        version.minor = minor;
        version.build = build;
        return version;
    }

    // True says only that the library is loaded. An ordinal that was not found leaves its pointer
    // null, and HasThemeEntryPoint reports on each one.
    bool LoadThemeLibrary() override {
        // Already in the process with the common controls 6; this only takes a reference.
        const HMODULE uxtheme = LoadSystemLibrary(L"uxtheme.dll");
        if (!uxtheme) return false;
        openNcThemeData_ = Ordinal<OpenNcThemeDataFn>(uxtheme, 49);
        refreshPolicy_ = Ordinal<VoidFn>(uxtheme, 104);
        flush_ = Ordinal<FlushFn>(uxtheme, 106);
        shouldUseDark_ = Ordinal<ShouldUseDarkFn>(uxtheme, 132);
        allowForWindow_ = Ordinal<AllowForWindowFn>(uxtheme, 133);
        // Kept without a type because the same ordinal takes a bool below build 18362 and an int
        // from there on. AllowDarkModeForApp and SetPreferredAppMode each cast it to their own
        // form.
        appMode_ = Ordinal<void*>(uxtheme, 135);
        isAllowed_ = Ordinal<IsAllowedFn>(uxtheme, 137);
        setComposition_ =
            ModuleFunction<SetCompositionFn>(GetModuleHandleW(L"user32.dll"), "SetWindowCompositionAttribute");
        return true;
    }

    bool HasThemeEntryPoint(Entry ordinal) override {
        switch (ordinal) {
        case kOpenNcTheme: return openNcThemeData_;
        case kRefreshColourPolicy: return refreshPolicy_;
        case kRefreshHighContrast: return flush_;
        case kShouldAppsUseDark: return shouldUseDark_;
        case kAllowDarkForWindow: return allowForWindow_;
        case kAppMode: return appMode_;
        case kIsDarkAllowedForWindow: return isAllowed_;
        }
        // Reached only with a value that matches no case above.
        return false;
    }
    bool HasCompositionSetter() override { return setComposition_; }

    void RefreshColourPolicy() override { if (refreshPolicy_) refreshPolicy_(); }
    void RefreshHighContrast() override { if (flush_) flush_(TRUE); }
    bool ShouldAppsUseDarkMode() override { return shouldUseDark_ && shouldUseDark_(); }
    void AllowDarkModeForWindow(WindowRef window, bool allow) override {
        if (allowForWindow_) allowForWindow_(static_cast<HWND>(window), allow);
    }
    // Calls the same address as SetPreferredAppMode with a different signature and does not check
    // the build: the caller must choose this one below 18362 and the other from 18362.
    void AllowDarkModeForApp(bool allow) override {
        if (appMode_) reinterpret_cast<AllowForAppFn>(appMode_)(allow);
    }
    void SetPreferredAppMode(int mode) override {
        if (appMode_) reinterpret_cast<SetModeFn>(appMode_)(mode);
    }
    bool IsDarkModeAllowedForWindow(WindowRef window) override {
        return isAllowed_ && isAllowed_(static_cast<HWND>(window));
    }

    void SetDarkColoursProperty(WindowRef window, bool dark) override {
        // The property holds a value, not a handle: nothing to free with the window.
        SetPropW(static_cast<HWND>(window), L"UseImmersiveDarkModeColors",
                 reinterpret_cast<HANDLE>(static_cast<INT_PTR>(dark ? 1 : 0)));
    }
    void SetCompositionDarkColours(WindowRef window, bool dark) override {
        if (!setComposition_) return;
        // A four-byte BOOL and not a C++ bool, because the call receives the value's address
        // together with its size.
        BOOL value = dark ? TRUE : FALSE;
        CompositionData data{kUseDarkColoursAttribute, &value, sizeof(value)};
        setComposition_(static_cast<HWND>(window), &data);
    }
    bool IsHighContrast() override {
        HIGHCONTRASTW contrast{};
        // The system reads the structure's size from this field, so it has to be set before the
        // call. A failed query counts as no high contrast.
        contrast.cbSize = sizeof(contrast);
        return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0) &&
               (contrast.dwFlags & HCF_HIGHCONTRASTON);
    }

    bool InstallScrollBarRedirect() override {
        // A second call reports success without patching again. If the slot were patched twice,
        // the import could no longer be told from the redirect.
        if (!openNcThemeData_ || g_openNcThemeData) return g_openNcThemeData != nullptr;
        // The common controls the windows are drawn with: version 6, side by side, as the
        // program's manifest selects them.
        const HMODULE comctl = EnsureCommonControls().module;
        if (!comctl) return false;
        auto* base = reinterpret_cast<std::byte*>(comctl);
        // A loaded module starts with its DOS header, whose e_lfanew is the offset of the NT
        // headers: with the base at 0x180000000 and an offset of 0xF8, they lie at 0x1800000F8.
        // Each signature is checked before the fields behind it are used.
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        if (dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
        if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) return false;
        g_openNcThemeData = openNcThemeData_;  // before the slot can lead to the redirect
        VirtualProtection protection;
        // The image's full size goes along as the bounds of the search for ordinal 49 of
        // uxtheme.dll.
        const bool patched = PatchDelayImportSlot({base, nt->OptionalHeader.SizeOfImage}, "uxtheme.dll", 49,
                                                  reinterpret_cast<std::uint64_t>(&RedirectedOpenNcThemeData),
                                                  protection);
        // Cleared so that a later call tries again; left set, the check at the top would report a
        // redirect that is not there.
        if (!patched) g_openNcThemeData = nullptr;
        return patched;
    }

private:
    // Null in each of these means not loaded yet or not offered by this system.
    OpenNcThemeDataFn openNcThemeData_ = nullptr;
    VoidFn refreshPolicy_ = nullptr;
    FlushFn flush_ = nullptr;
    ShouldUseDarkFn shouldUseDark_ = nullptr;
    AllowForWindowFn allowForWindow_ = nullptr;
    void* appMode_ = nullptr;  // its signature depends on the build
    IsAllowedFn isAllowed_ = nullptr;
    SetCompositionFn setComposition_ = nullptr;
};

}  // namespace

// Created at the first call and kept until the program ends, so the pointer that EnsureDarkMode
// stores stays valid.
DarkModePlatform& SystemDarkModePlatform() {
    static SystemPlatform platform;
    return platform;
}

}  // namespace quenmarl
