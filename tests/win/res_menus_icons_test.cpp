// Menus 129 and 133, icons 107, 108 and 137, and the application manifest, as linked into the
// executable.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "resource.h"
#include "ui/common_controls.h"

namespace quenmarl {
namespace {

// Resources linked into the running executable are loaded through the Windows API and compared
// with expected values. For menus, ItemsOf turns one level into plain MenuItem records, and
// CollectCommands and ExpectDistinctAccessKeys recurse over it to cover a whole tree. For icons,
// Measure reduces an image to its size, mean colour and count of transparent pixels, so that tests
// can compare states by numbers. The manifest is checked twice, as text and by its effect on which
// common controls library gets loaded. Tests release the menus and icons they load, and submenu
// handles are valid only until their bar is destroyed.
struct MenuItem {
    UINT id;  // 0 for a separator, -1 for a submenu
    std::wstring text;
    // Null for commands and separators. The parent menu owns the handle, so it must not be
    // destroyed separately.
    HMENU submenu;
};

std::vector<MenuItem> ItemsOf(HMENU menu) {
    std::vector<MenuItem> items;
    // The count is -1 on failure, in which case the loop does not run and the result is empty.
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        wchar_t text[128] = {};
        // Set up afresh for each item, because the call overwrites cch with the length of the text
        // it found; a reused value would cut off the next text.
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_ID | MIIM_STRING | MIIM_SUBMENU | MIIM_FTYPE;
        info.dwTypeData = text;
        info.cch = 128;
        // TRUE selects by position, the only way to reach separators and submenus that have no
        // command id of their own.
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        // Separators get id 0 and no text whatever the resource holds, so expected lists can write
        // them as 0 and an empty string.
        if (info.fType & MFT_SEPARATOR)
            items.push_back({0, L"", nullptr});
        else
            items.push_back({info.hSubMenu ? static_cast<UINT>(-1) : info.wID, text, info.hSubMenu});
    }
    return items;
}

// Every command of a menu tree, with its text.
void CollectCommands(HMENU menu, std::map<UINT, std::wstring>& commands, std::map<std::wstring, HMENU>& popups) {
    for (const MenuItem& item : ItemsOf(menu)) {
        // Tested before the id, because a submenu carries -1, which is not zero and would
        // otherwise be recorded as a command.
        if (item.submenu) {
            popups[item.text] = item.submenu;
            CollectCommands(item.submenu, commands, popups);
        } else if (item.id) {
            // A repeated id is reported but does not stop the walk; the later text then replaces
            // the earlier one.
            EXPECT_EQ(commands.count(item.id), 0u) << "command " << item.id << " twice";
            commands[item.id] = item.text;
        }
    }
}

// The access keys of one menu level must differ, or the keyboard cannot reach every item.
void ExpectDistinctAccessKeys(HMENU menu) {
    // Each call has its own set, so a submenu may use the same keys as its parent level.
    std::set<wchar_t> keys;
    for (const MenuItem& item : ItemsOf(menu)) {
        if (item.id == 0) continue;
        const std::size_t amp = item.text.find(L'&');
        // Failing here leaves only this call: the rest of this level is skipped, while the calling
        // level carries on.
        ASSERT_NE(amp, std::wstring::npos) << "no access key in " << testing::PrintToString(item.text);
        // Upper case makes the comparison independent of case. The key is the character after the
        // ampersand, so E&xit gives X.
        const wchar_t key = static_cast<wchar_t>(towupper(item.text[amp + 1]));
        EXPECT_TRUE(keys.insert(key).second)
            << "access key " << static_cast<char>(key) << " twice, at " << testing::PrintToString(item.text);
        if (item.submenu) ExpectDistinctAccessKeys(item.submenu);
    }
}

TEST(Menus, TrayMenuIsTheSysTrayPopup) {
    HMENU bar = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_TRAY_MENU));
    ASSERT_NE(bar, nullptr);
    const std::vector<MenuItem> top = ItemsOf(bar);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].text, L"SysTray");
    // A menu resource loads as a bar, and the pop-up with the actual items is its first submenu.
    ASSERT_NE(GetSubMenu(bar, 0), nullptr);

    const std::vector<MenuItem> items = ItemsOf(GetSubMenu(bar, 0));
    const std::vector<std::pair<UINT, std::wstring>> expected = {
        {32772, L"&Open"},
        {0, L""},
        {32773, L"&Pause Monitoring"},
        {32774, L"&Resume Monitoring"},
        {0, L""},
        {32775, L"View Alert &Log"},
        {0, L""},
        {32771, L"E&xit"},
    };
    // The loop indexes both lists with one counter, so unequal lengths must stop the test first.
    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].id, expected[i].first) << "item " << i;
        EXPECT_EQ(items[i].text, expected[i].second) << "item " << i;
    }
    ExpectDistinctAccessKeys(GetSubMenu(bar, 0));
    // This also destroys the pop-up, so the submenu handles in the lists above are dead from here
    // on.
    DestroyMenu(bar);
}

TEST(Menus, MainMenuCarriesEveryCommand) {
    HMENU bar = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAIN_MENU));
    ASSERT_NE(bar, nullptr);
    std::map<UINT, std::wstring> commands;
    std::map<std::wstring, HMENU> popups;
    CollectCommands(bar, commands, popups);

    std::set<UINT> ids;
    for (const auto& [id, text] : commands) ids.insert(id);
    std::set<UINT> expected;
    for (UINT id = 32776; id <= 32805; ++id) expected.insert(id);
    // The range holds 30 ids; without these three, 27 must appear in the bar. Comparing whole sets
    // fails on an extra command as well as on a missing one.
    for (UINT popupOnly : {32791u, 32792u, 32801u}) expected.erase(popupOnly);  // 32792: recent alerts pop-up
    EXPECT_EQ(ids, expected);

    const std::map<UINT, std::wstring> named = {
        {32785, L"View Alert &Log..."},
        {32786, L"&About Quenmarl..."},
        {32787, L"&Check for Updates..."},
        {32794, L"Include &Beta Versions"},
        {32795, L"&Daily"},
        {32796, L"Every &3 Days"},
        {32797, L"&Weekly"},
        {32798, L"Process &Exclusions..."},
        {32802, L"Run as Ad&ministrator..."},
        {32803, L"&No"},
        {32804, L"&Limited User"},
        {32805, L"&Admin"},
    };
    // Indexing inserts an empty text for an id that is not there, which shows up as a mismatch.
    // The set of ids was taken before, so such insertions cannot affect it.
    for (const auto& [id, text] : named) EXPECT_EQ(commands[id], text) << "command " << id;

    // The two radio groups sit in their own submenus.
    ASSERT_EQ(popups.count(L"&Start at Login"), 1u);
    std::vector<UINT> startModes;
    // Separators and nested submenus would add 0 or -1 to the list, so the comparison also demands
    // that the group contains nothing but these commands, in this order.
    for (const MenuItem& item : ItemsOf(popups[L"&Start at Login"])) startModes.push_back(item.id);
    EXPECT_EQ(startModes, (std::vector<UINT>{32803, 32804, 32805}));
    ASSERT_EQ(popups.count(L"Update Check &Frequency"), 1u);
    std::vector<UINT> frequencies;
    for (const MenuItem& item : ItemsOf(popups[L"Update Check &Frequency"])) frequencies.push_back(item.id);
    EXPECT_EQ(frequencies, (std::vector<UINT>{32795, 32796, 32797}));

    // Shortcut labels for the commands that name them.
    EXPECT_NE(commands[32776].find(L"\tCtrl+I"), std::wstring::npos);
    EXPECT_NE(commands[32777].find(L"\tCtrl+E"), std::wstring::npos);
    EXPECT_NE(commands[32779].find(L"\tIns"), std::wstring::npos);
    EXPECT_NE(commands[32780].find(L"\tEnter"), std::wstring::npos);
    EXPECT_NE(commands[32781].find(L"\tDel"), std::wstring::npos);

    // Starting at the bar covers every level, so each item in the tree, apart from separators,
    // needs an access key.
    ExpectDistinctAccessKeys(bar);
    DestroyMenu(bar);
}

struct IconPixels {
    // These stay 0 if the icon cannot be read, so the caller's size check fails.
    int width = 0, height = 0;
    double red = 0, blue = 0;  // mean of the opaque pixels
    int transparent = 0;       // pixels with no coverage at all
};

IconPixels Measure(HICON icon) {
    IconPixels result;
    // GetIconInfo creates two new bitmaps, colour and mask, which belong to the caller and are
    // deleted at the end.
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return result;
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
    result.width = bitmap.bmWidth;
    result.height = bitmap.bmHeight;

    BITMAPINFO header{};
    header.bmiHeader.biSize = sizeof(header.bmiHeader);
    header.bmiHeader.biWidth = bitmap.bmWidth;
    // A negative height asks for rows from top to bottom. At 32 bits per pixel rows need no
    // padding, so the data fits the vector exactly.
    header.bmiHeader.biHeight = -bitmap.bmHeight;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    std::vector<RGBQUAD> pixels(static_cast<std::size_t>(bitmap.bmWidth) * bitmap.bmHeight);
    HDC dc = GetDC(nullptr);
    GetDIBits(dc, info.hbmColor, 0, static_cast<UINT>(bitmap.bmHeight), pixels.data(), &header, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    int opaque = 0;
    for (const RGBQUAD& p : pixels) {
        if (p.rgbReserved == 0) ++result.transparent;
        // Pixels with an alpha from 1 to 127 count neither as transparent nor towards the mean,
        // which keeps soft edges from shifting the colour.
        if (p.rgbReserved < 128) continue;
        result.red += p.rgbRed;
        result.blue += p.rgbBlue;
        ++opaque;
    }
    // An image without opaque pixels keeps means of 0 instead of dividing by zero.
    if (opaque) {
        result.red /= opaque;
        result.blue /= opaque;
    }
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return result;
}

TEST(Icons, LoadAtEverySizeTheProgramAsksFor) {
    struct Case {
        int id;
        int size;
    };
    for (const Case c : {Case{107, 16}, Case{107, 32}, Case{107, 48}, Case{108, 16}, Case{108, 32}, Case{137, 16},
                         Case{137, 32}, Case{137, 48}, Case{139, 16}, Case{139, 32}, Case{139, 48}}) {
        HICON icon = static_cast<HICON>(
            LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(c.id), IMAGE_ICON, c.size, c.size, 0));
        ASSERT_NE(icon, nullptr) << "icon " << c.id << " at " << c.size;
        const IconPixels pixels = Measure(icon);
        EXPECT_EQ(pixels.width, c.size) << "icon " << c.id;
        EXPECT_EQ(pixels.height, c.size) << "icon " << c.id;
        // Loaded without LR_SHARED, the icon belongs to the test and has to be destroyed.
        DestroyIcon(icon);
    }
}

TEST(Icons, TrayIconsTellTheirStatesApartByColour) {
    // The normal icon is blue, the alert icon red and the paused one grey: at the tray's 16 pixels
    // (a bitmap in the file) and at 48 (a PNG in the file), whose transparency holds as well.
    HINSTANCE module = GetModuleHandleW(nullptr);
    for (const int size : {16, 48}) {
        HICON normal = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(IDI_QUENMARL), IMAGE_ICON, size, size, 0));
        HICON alert = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(IDI_QUENMARL_ALERT), IMAGE_ICON, size, size, 0));
        HICON paused = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(IDI_QUENMARL_PAUSED), IMAGE_ICON, size, size, 0));
        ASSERT_NE(normal, nullptr) << size;
        ASSERT_NE(alert, nullptr) << size;
        ASSERT_NE(paused, nullptr) << size;
        const IconPixels n = Measure(normal);
        const IconPixels a = Measure(alert);
        const IconPixels p = Measure(paused);
        // Means run from 0 to 255, so with a red mean of 40 the blue mean must be above 100.
        EXPECT_GT(n.blue, n.red + 60) << size;
        EXPECT_GT(a.red, a.blue + 60) << size;
        EXPECT_NEAR(p.red, p.blue, 3.0) << size;
        EXPECT_LT(p.blue, n.blue - 30) << size;  // duller than the normal icon, not only without its hue
        // The tile's rounded corners are see-through, its middle is not.
        EXPECT_GT(n.transparent, 0) << size;
        // The limit is a quarter of the area: 64 of 256 pixels at size 16, and 576 of 2304 at size
        // 48.
        EXPECT_LT(n.transparent, size * size / 4) << size;
        DestroyIcon(normal);
        DestroyIcon(alert);
        DestroyIcon(paused);
    }
}

TEST(Manifest, AsksForCommonControls6InvokerAndPerMonitorDpi) {
    HINSTANCE module = GetModuleHandleW(nullptr);
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(resource, nullptr);
    const char* data = static_cast<const char*>(LockResource(LoadResource(module, resource)));
    // The length comes from the resource, since its data need not end in a null character. The
    // memory belongs to the module and is not freed.
    const std::string manifest(data, SizeofResource(module, resource));
    // These are matched as literal text, so attribute order, quotes and spacing in the manifest
    // matter too.
    for (const char* part : {
             "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
             "level=\"asInvoker\"",
             "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
             "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // Windows 8
             "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // Windows 8.1
             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
             ">PerMonitorV2, PerMonitor<",
         }) {
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
    }

    // And the loader honours it when the windows load the common controls: they come from the
    // side-by-side version 6 assembly (its DllGetVersion is not telling: some implementations report
    // 5 there), and the link control of the main window is registered.
    const HMODULE comctl = EnsureCommonControls().module;
    ASSERT_NE(comctl, nullptr);
    // Looking the library up by name must lead to the same module, not to another loaded copy.
    EXPECT_EQ(GetModuleHandleW(L"comctl32.dll"), comctl);
    WNDCLASSEXW link{};
    // The call fails unless the size is filled in first.
    link.cbSize = sizeof link;
    EXPECT_TRUE(GetClassInfoExW(nullptr, WC_LINK, &link));
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(comctl, path, MAX_PATH);
    // The path is lowered because its case can vary while the searched text is in lower case. That
    // text is sought anywhere in the path, as the folder name starts with the processor
    // architecture.
    std::wstring lower(path);
    for (wchar_t& ch : lower) ch = static_cast<wchar_t>(towlower(ch));
    EXPECT_NE(lower.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6.0."), std::wstring::npos)
        << testing::PrintToString(std::wstring(path));
}

}  // namespace
}  // namespace quenmarl
