// A dark-mode platform of the test's choosing: a build, the entry points present, the app mode and
// high contrast, with every call it receives recorded.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/dark_mode.h"

namespace quenmarl {

class FakeDarkModePlatform : public DarkModePlatform {
public:
    std::optional<Version> version = Version{10, 0, 0xF0000000u | 19045};
    bool libraryLoads = true;
    std::set<Entry> entries = {kOpenNcTheme, kRefreshColourPolicy, kRefreshHighContrast, kShouldAppsUseDark,
                               kAllowDarkForWindow, kAppMode, kIsDarkAllowedForWindow};
    bool compositionSetter = true;
    bool appsUseDark = true;
    bool highContrast = false;
    bool redirectInstalls = true;

    std::vector<std::string> calls;               // in order, for the start-up sequence
    std::map<WindowRef, bool> allowed;            // ordinal 133's last word per window
    std::map<WindowRef, bool> titleBarProperty;   // the window property
    std::map<WindowRef, bool> titleBarAttribute;  // the composition attribute

    std::optional<Version> VersionNumbers() override { return version; }
    bool LoadThemeLibrary() override { calls.push_back("load"); return libraryLoads; }
    bool HasThemeEntryPoint(Entry ordinal) override { return entries.count(ordinal) != 0; }
    bool HasCompositionSetter() override { return compositionSetter; }
    void RefreshColourPolicy() override { calls.push_back("104"); }
    void RefreshHighContrast() override { calls.push_back("106"); }
    bool ShouldAppsUseDarkMode() override { return appsUseDark; }
    void AllowDarkModeForWindow(WindowRef window, bool allow) override { allowed[window] = allow; }
    void AllowDarkModeForApp(bool allow) override { calls.push_back(allow ? "135 allow app" : "135 forbid app"); }
    void SetPreferredAppMode(int mode) override { calls.push_back("135 mode " + std::to_string(mode)); }
    bool IsDarkModeAllowedForWindow(WindowRef window) override {
        const auto found = allowed.find(window);
        return found != allowed.end() && found->second;
    }
    void SetDarkColoursProperty(WindowRef window, bool dark) override { titleBarProperty[window] = dark; }
    void SetCompositionDarkColours(WindowRef window, bool dark) override { titleBarAttribute[window] = dark; }
    bool IsHighContrast() override { return highContrast; }
    bool InstallScrollBarRedirect() override { calls.push_back("redirect"); return redirectInstalls; }
};

}  // namespace quenmarl
