// Theming driven in-process: under Wine, which has no dark mode, every window stays light and
// untouched; with a dark platform put in through the fake, every dialog themes its table, its lists,
// tabs and size grip, answers the colour requests with the palette, and follows a live switch of
// the app mode. QUENMARL_THEME_SHOW_SECONDS keeps the dark windows on screen for a screenshot.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>
#include <uxtheme.h>

#include <chrono>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "common/clock.h"
#include "engine/process_source_win.h"
#include "fake_dark_mode_platform.h"
#include "fake_process_source.h"
#include "fake_startup_system.h"
#include "memory_settings_store.h"
#include "message_window_win.h"
#include "resource.h"
#include "ui/about_dialog.h"
#include "ui/alert_log_window.h"
#include "ui/exclusions_dialog.h"
#include "ui/main_window.h"
#include "ui/rule_editor.h"
#include "ui/theme.h"
#include "ui/update_progress_dialog.h"

namespace quenmarl {
namespace {

// Dispatches what is queued for this thread and returns as soon as the queue is empty; it never
// waits, so work that finishes later needs another call. Keyboard navigation is not translated, as
// no message passes through IsDialogMessage.
void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Reads the control's own style bit. IsWindowVisible would also ask about every parent, so a shown
// grip in a dialog that is itself hidden would count as hidden.
bool Shown(HWND control) { return (GetWindowLongPtrW(control, GWL_STYLE) & WS_VISIBLE) != 0; }

// The property marks a dialog the theming has taken hold of, not one that is dark: with high
// contrast on, it is present while the colours stay standard.
bool Themed(HWND dialog) { return GetPropW(dialog, L"QuenmarlDarkDialog") != nullptr; }

// The colour a control request is answered with: the brush and the text colour set in the DC.
struct ColourAnswer {
    // Borrowed from whoever answered the request; nothing in these tests deletes it.
    HBRUSH brush;
    COLORREF text, background;
};
// Plays the part of a control asking its dialog for colours, with a memory DC so that nothing has
// to be painted or visible.
ColourAnswer AskColour(HWND dialog, UINT message) {
    const HDC dc = CreateCompatibleDC(nullptr);
    // Marker values that differ from the palette: a dialog that returns a brush but sets no
    // colours leaves these behind, and the palette comparison fails.
    SetTextColor(dc, 0x010203);
    SetBkColor(dc, 0x040506);
    const auto brush = reinterpret_cast<HBRUSH>(
        SendMessageW(dialog, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(dialog)));
    // The colours live in the DC, so they are read before it is deleted.
    const ColourAnswer answer{brush, GetTextColor(dc), GetBkColor(dc)};
    DeleteDC(dc);
    return answer;
}

void ExpectPalette(HWND dialog, const char* what) {
    // The WM_CTLCOLOR messages are consecutive numbers, so the loop covers the seven from MSGBOX
    // through EDIT, LISTBOX, BTN, DLG and SCROLLBAR to STATIC.
    for (UINT message = WM_CTLCOLORMSGBOX; message <= WM_CTLCOLORSTATIC; ++message) {
        const ColourAnswer answer = AskColour(dialog, message);
        EXPECT_NE(answer.brush, nullptr) << what << " " << message;
        EXPECT_EQ(answer.text, 0xE0E0E0u) << what << " " << message;
        EXPECT_EQ(answer.background, 0x202020u) << what << " " << message;
    }
    // The asker does not free the brush it gets, so a brush made for each request would leak one
    // GDI object per paint. Equal handles from two different messages show that it is shared.
    EXPECT_EQ(AskColour(dialog, WM_CTLCOLORDLG).brush, AskColour(dialog, WM_CTLCOLORSTATIC).brush)
        << what << ": one brush, made once";
}

class ThemeTest : public ::testing::Test {
public:
    // Goes in before a test opens any window, because the dialogs take their theme while they are
    // being created.
    void SetUp() override { UseDarkModePlatform(&platform_); }
    void TearDown() override {
        // Windows are destroyed here and not left to the end of the process, since they were
        // created with pointers to fixture members that die after TearDown. IsWindow skips null
        // handles and windows already gone.
        for (HWND w : windows_) {
            if (IsWindow(w)) DestroyWindow(w);
        }
        // Lets messages left over from the destruction run while the fake is still in place.
        Pump();
        // Takes the pointer to platform_ back before the fixture, and the fake with it, is
        // destroyed.
        UseDarkModePlatform(nullptr);
    }

    // Registers a window for TearDown and drains the messages posted during its creation, so that
    // a test sees it settled. A null handle is reported and still stored, which the IsWindow check
    // there tolerates.
    HWND Keep(HWND w) {
        EXPECT_NE(w, nullptr);
        windows_.push_back(w);
        Pump();
        return w;
    }
    HWND OpenMain() {
        MainWindowServices services;
        // Answers any question the window asks with Cancel, so that no message box can block the
        // test.
        services.ask = [](HWND, std::wstring_view, std::wstring_view, UINT) { return IDCANCEL; };
        services.startup = &startup_;
        // Held by the fixture so that the parameters outlive this call. A second OpenMain in one
        // test would free those of the first window.
        params_ = std::make_unique<MainWindowParams>(MainWindowParams{app_, tray_.hwnd(), services});
        return Keep(CreateMainWindow(GetModuleHandleW(nullptr), *params_));
    }
    HWND OpenAlertLog() {
        return Keep(CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ALERT_LOG), nullptr,
                                       AlertLogDialogProc, reinterpret_cast<LPARAM>(&app_)));
    }
    HWND OpenRuleEditor() {
        return Keep(CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_RULE_EDITOR), nullptr,
                                       RuleEditorProc, reinterpret_cast<LPARAM>(&session_)));
    }
    HWND OpenProgress() { return Keep(OpenUpdateProgressDialog(GetModuleHandleW(nullptr), &progress_)); }

    // Runs a modal dialog of this thread and hands it to `look` once it shows, then cancels it.
    template <typename Look>
    void WithModal(const wchar_t* caption, void (*run)(ThemeTest&), Look look) {
        // The timer and enumeration callbacks are plain function pointers and cannot capture, so
        // they reach the arguments through these statics. Each type of `look` gets its own
        // instantiation, and so its own set.
        static ThemeTest* self;
        static Look* looker;
        static const wchar_t* wanted;
        self = this;
        looker = &look;
        wanted = caption;
        // `run` blocks inside the dialog's modal loop, but that loop also dispatches this thread
        // timer, which is how `look` gets its turn. With a null window the id passed in is
        // ignored, so the returned one is needed for KillTimer.
        const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
            // This thread's dialog only: tests running side by side open the same dialogs.
            HWND dialog = nullptr;
            EnumThreadWindows(
                GetCurrentThreadId(),
                [](HWND window, LPARAM found) -> BOOL {
                    wchar_t caption[256] = {};
                    InternalGetWindowText(window, caption, 256);
                    // The title must match exactly. If it does not, the dialog is never cancelled
                    // and `run` does not return.
                    if (std::wcscmp(caption, wanted) != 0) return TRUE;
                    *reinterpret_cast<HWND*>(found) = window;
                    return FALSE;
                },
                reinterpret_cast<LPARAM>(&dialog));
            // Not created or not shown yet: the next tick, 50 ms later, looks again.
            if (!dialog || !IsWindowVisible(dialog)) return;
            (*looker)(dialog);
            // Sent only after `look` is done, as this ends the modal loop and lets `run` return.
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        });
        run(*self);
        KillTimer(nullptr, timer);
    }

    FakeDarkModePlatform platform_;
    MemorySettingsStore store_;
    AppSettings settings_;
    AlertHistory history_;
    test::FakeProcessSource processes_;
    // Declared after the members it is built from, because members are constructed in the order of
    // declaration.
    Application app_{GetModuleHandleW(nullptr), store_, settings_, history_, SystemClock(), processes_};
    testing::FakeStartupSystem startup_;
    test::MessageWindow tray_;
    std::unique_ptr<MainWindowParams> params_;
    RuleEditorSession session_;
    HWND progress_ = nullptr;
    std::vector<HWND> windows_;
};

// Every control of the table that exists is allowed dark; push buttons keep a theme of their own.
void ExpectTable(FakeDarkModePlatform& platform, HWND dialog, std::span<const int> ids, const char* what) {
    EXPECT_TRUE(Themed(dialog)) << what;
    EXPECT_TRUE(platform.allowed[dialog]) << what;
    EXPECT_TRUE(platform.titleBarAttribute[dialog]) << what << ": dark title bar";
    int found = 0;
    for (const int id : ids) {
        const HWND control = GetDlgItem(dialog, id);
        if (!control) continue;
        ++found;
        EXPECT_TRUE(platform.allowed.count(control) && platform.allowed[control]) << what << " control " << id;
    }
    // Ids without a control are skipped above, so without this minimum a table that matches
    // nothing in the dialog would pass.
    EXPECT_GE(found, 2) << what;
}

TEST_F(ThemeTest, UnderWineEveryWindowOpensLightWithNoThemingStep) {
    UseDarkModePlatform(nullptr);  // the system's: Wine has none of the dark-mode ordinals
    EXPECT_FALSE(DarkModeSupported());
    EXPECT_FALSE(DarkModeEnabled());
    const HWND main = OpenMain();
    const HWND log = OpenAlertLog();
    const HWND editor = OpenRuleEditor();
    const HWND progress = OpenProgress();
    for (const HWND w : {main, log, editor, progress}) {
        EXPECT_FALSE(Themed(w));
        EXPECT_FALSE(GetPropW(w, L"QuenmarlDarkMenuBar"));
        // Asks only that the colour is not the palette's, since the light colour depends on the
        // system's settings.
        EXPECT_NE(AskColour(w, WM_CTLCOLORDLG).text, 0xE0E0E0u);
    }
    EXPECT_NE(ListView_GetBkColor(GetDlgItem(main, IDC_RULES_LIST)), 0x202020u);
    EXPECT_FALSE(GetPropW(GetDlgItem(log, IDC_ALERT_LOG_LIST), L"QuenmarlDarkList"));
    EXPECT_FALSE(GetWindowLongPtrW(GetDlgItem(main, IDC_TABS), GWL_STYLE) & TCS_OWNERDRAWFIXED);
    // The grip is visible in light mode and hidden in dark mode; the dark tests check the
    // opposite.
    EXPECT_TRUE(Shown(GetDlgItem(main, IDC_MAIN_SIZE_GRIP)));
    EXPECT_TRUE(Shown(GetDlgItem(log, IDC_ALERT_LOG_SIZE_GRIP)));
}

TEST_F(ThemeTest, EveryDialogThemesItsTableAndAnswersWithThePalette) {
    const HWND main = OpenMain();
    ExpectTable(platform_, main, theme_ids::kMain, "main window");
    ExpectPalette(main, "main window");
    for (const int id : {IDC_RULES_LIST, IDC_RECENT_ALERTS}) {
        const HWND list = GetDlgItem(main, id);
        EXPECT_TRUE(GetPropW(list, L"QuenmarlDarkList")) << id;
        EXPECT_EQ(ListView_GetBkColor(list), 0x202020u) << id;
        EXPECT_EQ(ListView_GetTextBkColor(list), 0x202020u) << id;
        EXPECT_EQ(ListView_GetTextColor(list), 0xE0E0E0u) << id;
    }
    EXPECT_TRUE(GetWindowLongPtrW(GetDlgItem(main, IDC_TABS), GWL_STYLE) & TCS_OWNERDRAWFIXED);
    EXPECT_TRUE(platform_.allowed[GetDlgItem(main, IDC_TABS)]);
    EXPECT_FALSE(Shown(GetDlgItem(main, IDC_MAIN_SIZE_GRIP)));
    EXPECT_TRUE(GetPropW(main, L"QuenmarlDarkMenuBar"));

    const HWND log = OpenAlertLog();
    ExpectTable(platform_, log, theme_ids::kAlertLog, "alert log");
    ExpectPalette(log, "alert log");
    EXPECT_EQ(ListView_GetBkColor(GetDlgItem(log, IDC_ALERT_LOG_LIST)), 0x202020u);
    EXPECT_FALSE(Shown(GetDlgItem(log, IDC_ALERT_LOG_SIZE_GRIP)));

    ExpectTable(platform_, OpenRuleEditor(), theme_ids::kRuleEditor, "rule editor");
    ExpectTable(platform_, OpenProgress(), theme_ids::kProgress, "progress");

    // The checks sit inside callbacks, so a dialog that never came up would skip them silently.
    // The flags prove that each callback ran.
    bool sawAbout = false, sawExclusions = false;
    WithModal(L"About Quenmarl", [](ThemeTest&) { ShowAboutDialog(GetModuleHandleW(nullptr), nullptr); },
              [&](HWND dialog) {
                  sawAbout = true;
                  ExpectTable(platform_, dialog, theme_ids::kAbout, "about");
              });
    // The first lambda is passed as a plain function pointer and may capture nothing, so it
    // reaches app_ through the fixture argument; the second may capture freely.
    WithModal(L"Process Exclusions", [](ThemeTest& t) { ShowExclusionsDialog(nullptr, t.app_); }, [&](HWND dialog) {
        sawExclusions = true;
        ExpectTable(platform_, dialog, theme_ids::kExclusions, "exclusions");
        ExpectPalette(dialog, "exclusions");
    });
    EXPECT_TRUE(sawAbout);
    EXPECT_TRUE(sawExclusions);
}

TEST_F(ThemeTest, ChildControlsTakeTheirThemeByClassAndAPushButtonItsOwn) {
    const HWND editor = OpenRuleEditor();
    // A theme set with SetWindowTheme is seen again through the control's theme name.
    const HWND ok = GetDlgItem(editor, IDOK);
    EXPECT_TRUE(platform_.allowed[ok]);
    // ApplyDialogTheme twice keeps one datum.
    const HANDLE datum = GetPropW(editor, L"QuenmarlDarkDialog");
    ApplyDialogTheme(editor, theme_ids::kRuleEditor);
    EXPECT_EQ(GetPropW(editor, L"QuenmarlDarkDialog"), datum);
    // The second call must also leave the dialog answering as before.
    ExpectPalette(editor, "rule editor");
}

TEST_F(ThemeTest, WithHighContrastDialogsAreSubclassedButKeepTheStandardColours) {
    // High contrast outranks the app mode: appsUseDark keeps the default with which the other
    // tests come up dark, yet DarkModeEnabled is false below.
    platform_.highContrast = true;
    const HWND log = OpenAlertLog();
    EXPECT_TRUE(DarkModeSupported());
    EXPECT_FALSE(DarkModeEnabled());
    EXPECT_TRUE(Themed(log));
    // Indexing yields false for a window the fake never heard of, so this holds whether the
    // theming refused dark or never asked.
    EXPECT_FALSE(platform_.allowed[log]);
    EXPECT_FALSE(platform_.titleBarAttribute[log]);
    EXPECT_NE(AskColour(log, WM_CTLCOLORSTATIC).text, 0xE0E0E0u);
    EXPECT_EQ(ListView_GetBkColor(GetDlgItem(log, IDC_ALERT_LOG_LIST)), GetSysColor(COLOR_WINDOW));
    EXPECT_TRUE(Shown(GetDlgItem(log, IDC_ALERT_LOG_SIZE_GRIP)));
}

TEST_F(ThemeTest, ASwitchOfTheAppModeWhileOpenRethemesTheOpenDialogs) {
    platform_.appsUseDark = false;
    const HWND log = OpenAlertLog();
    const HWND main = OpenMain();
    const HWND list = GetDlgItem(log, IDC_ALERT_LOG_LIST);
    ASSERT_FALSE(DarkModeEnabled());
    EXPECT_NE(ListView_GetBkColor(list), 0x202020u);

    // Changing the platform's answer is not enough: DarkModeEnabled keeps its value until a
    // WM_SETTINGCHANGE naming "ImmersiveColorSet" arrives.
    platform_.appsUseDark = true;
    SendMessageW(log, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"WindowMetrics"));
    EXPECT_FALSE(DarkModeEnabled()) << "another setting leaves the mode alone";
    // Drops the calls made while the windows opened, so that the comparison below sees those of
    // the switch alone.
    platform_.calls.clear();
    // The system sends this message to every top-level window, so the test delivers it to each in
    // turn.
    for (const HWND w : {log, main}) SendMessageW(w, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
    EXPECT_TRUE(DarkModeEnabled());
    // The same pair appears once for the log and once for the main window: each window refreshes
    // for itself on its own message.
    EXPECT_EQ(platform_.calls, (std::vector<std::string>{"104", "106", "104", "106"}));
    EXPECT_EQ(ListView_GetBkColor(list), 0x202020u);
    EXPECT_FALSE(Shown(GetDlgItem(log, IDC_ALERT_LOG_SIZE_GRIP)));
    EXPECT_TRUE(platform_.allowed[GetDlgItem(log, IDCANCEL)]);
    EXPECT_TRUE(platform_.titleBarAttribute[log]);
    ExpectPalette(log, "alert log, now dark");
    EXPECT_EQ(ListView_GetBkColor(GetDlgItem(main, IDC_RULES_LIST)), 0x202020u);
    EXPECT_TRUE(GetWindowLongPtrW(GetDlgItem(main, IDC_TABS), GWL_STYLE) & TCS_OWNERDRAWFIXED);

    // The way back must undo each step: system list colours, visible grip, light title bar and
    // tabs the control draws itself.
    platform_.appsUseDark = false;
    for (const HWND w : {log, main}) SendMessageW(w, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
    EXPECT_FALSE(DarkModeEnabled());
    EXPECT_EQ(ListView_GetBkColor(list), GetSysColor(COLOR_WINDOW));
    EXPECT_TRUE(Shown(GetDlgItem(log, IDC_ALERT_LOG_SIZE_GRIP)));
    EXPECT_FALSE(platform_.titleBarAttribute[log]);
    EXPECT_NE(AskColour(log, WM_CTLCOLORSTATIC).text, 0xE0E0E0u);
    EXPECT_FALSE(GetWindowLongPtrW(GetDlgItem(main, IDC_TABS), GWL_STYLE) & TCS_OWNERDRAWFIXED);
}

// The menu bar drawn through the painter's messages into a bitmap, twice with a theme change
// between (the theme is closed and opened again). Without visual styles the bar and items take the
// palette; Wine's style draws no menu part at all, so there only the light-mode check applies.
TEST_F(ThemeTest, TheMenuBarPainterDrawsTheBarAndItsItemsInThePalette) {
    const HWND main = OpenMain();
    // OpenThemeData gives null when visual styles are off, and only then are the palette pixels
    // checked.
    const HTHEME probe = OpenThemeData(main, L"Menu");
    const bool styled = probe != nullptr;
    if (probe) CloseThemeData(probe);
    MENUBARINFO bar{};
    bar.cbSize = sizeof(bar);
    ASSERT_TRUE(GetMenuBarInfo(main, OBJID_MENU, 0, &bar));
    RECT frame{};
    // The menu bar's rectangle is in screen coordinates while the bitmap starts at the window's
    // corner, so the frame's origin is subtracted throughout. With the frame's top at 100 and the
    // bar's at 130, barY is 130 - 100 + 2 = 32.
    GetWindowRect(main, &frame);
    const HDC screen = GetDC(nullptr);
    const HDC dc = CreateCompatibleDC(screen);
    // Made from the screen DC: a fresh memory DC holds a monochrome bitmap, and one compatible
    // with it would lose the colours.
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, frame.right - frame.left, frame.bottom - frame.top);
    ReleaseDC(nullptr, screen);
    const HGDIOBJ old = SelectObject(dc, bitmap);
    for (int round = 0; round < 2; ++round) {
        MenuBarPaint paint{GetMenu(main), dc, 0};
        EXPECT_EQ(SendMessageW(main, kDrawMenuBarMessage, 0, reinterpret_cast<LPARAM>(&paint)), 0);
        const int barY = bar.rcBar.top - frame.top + 2;
        if (!styled) {
            // Samples near the right end of the bar, away from the items, which start at the left.
            EXPECT_EQ(GetPixel(dc, bar.rcBar.right - frame.left - 3, barY), 0x202020u) << round;
        }
        MenuBarItemPaint item{};
        item.bar = paint;
        item.position = 0;
        item.item.itemState = ODS_HOTLIGHT;
        // A made-up item, 40 pixels wide at the left end of the bar and as tall as the bar.
        item.item.rcItem = {bar.rcBar.left - frame.left, bar.rcBar.top - frame.top, bar.rcBar.left - frame.left + 40,
                            bar.rcBar.bottom - frame.top};
        EXPECT_EQ(SendMessageW(main, kDrawMenuBarItemMessage, 0, reinterpret_cast<LPARAM>(&item)), 0);
        if (!styled) {
            // One pixel inside the corner, where the background shows and not the label.
            EXPECT_EQ(GetPixel(dc, item.item.rcItem.left + 1, item.item.rcItem.top + 1), 0x404040u) << "hot item";
        }
        SendMessageW(main, WM_THEMECHANGED, 0, 0);
    }
    // Read live: with a light app mode the painter leaves the bar to the system.
    platform_.appsUseDark = false;
    const RECT all{0, 0, frame.right - frame.left, frame.bottom - frame.top};
    // White is not a palette colour, so a pixel still white afterwards shows that the painter drew
    // nothing there.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    MenuBarPaint paint{GetMenu(main), dc, 0};
    SendMessageW(main, kDrawMenuBarMessage, 0, reinterpret_cast<LPARAM>(&paint));
    EXPECT_EQ(GetPixel(dc, bar.rcBar.right - frame.left - 3, bar.rcBar.top - frame.top + 2), 0xFFFFFFu);
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

// Not a check: keeps the dark main window (alert rows highlighted, the settings tab drawn by the
// painter, the menu bar drawn by it too) and the alert log on screen for a screenshot.
TEST_F(ThemeTest, ShowDarkWindows) {
    const char* seconds = std::getenv("QUENMARL_THEME_SHOW_SECONDS");
    if (!seconds) GTEST_SKIP() << "QUENMARL_THEME_SHOW_SECONDS not set";
    std::vector<std::uint32_t> ruleIds;
    for (const wchar_t* pattern : {L"worker*.exe", L"chrome.exe", L"backup.exe"}) {
        ThresholdRule rule = app_.rules.NewRule();
        rule.processPattern = pattern;
        ruleIds.push_back(rule.id);
        app_.rules.Append(rule);
    }
    // The process ids, names and rule match the first two history records below, so two of the six
    // logged alerts are also active.
    ActiveAlertList active{{4001, ruleIds[0], L"worker1.exe", L"CPU: 93.0% > 80.0%", {}, {}},
                           {4002, ruleIds[0], L"worker2.exe", L"CPU: 93.0% > 80.0%", {}, {}}};
    app_.activeAlerts.Replace(active);
    for (std::uint32_t n = 1; n <= 6; ++n) {
        AlertRecord record;
        record.time = LocalDateTime{2026, 12, 5, 18, 19, 20, static_cast<std::uint16_t>(n), 0};
        record.pid = 4000 + n;
        record.processName = L"worker" + std::to_wstring(n) + L".exe";
        record.ruleId = ruleIds[0];
        record.violation = L"CPU: 93.0% > 80.0%";
        history_.Append(record);
    }
    const HWND log = OpenAlertLog();
    const HWND main = OpenMain();
    SetWindowPos(main, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SetWindowPos(log, nullptr, 380, 420, 640, 340, SWP_NOZORDER);
    ShowWindow(main, SW_SHOW);
    ShowWindow(log, SW_SHOW);
    SetWindowPos(log, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    // A value that is not a number reads as 0, and the loop then ends at once.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(seconds));
    while (std::chrono::steady_clock::now() < until) {
        Pump();
        // Wine draws the menu bar itself and never sends the painter's messages: send them here.
        MENUBARINFO bar{};
        bar.cbSize = sizeof(bar);
        RECT frame{};
        if (GetMenuBarInfo(main, OBJID_MENU, 0, &bar) && GetWindowRect(main, &frame)) {
            // Covers the whole window with its frame and menu bar, with the origin at the window's
            // corner; a client DC could not reach the bar.
            const HDC dc = GetWindowDC(main);
            NONCLIENTMETRICSW metrics{};
            metrics.cbSize = sizeof(metrics);
            SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
            const HFONT font = CreateFontIndirectW(&metrics.lfMenuFont);  // what the system selects
            const HGDIOBJ oldFont = SelectObject(dc, font);
            MenuBarPaint paint{GetMenu(main), dc, 0};
            SendMessageW(main, kDrawMenuBarMessage, 0, reinterpret_cast<LPARAM>(&paint));
            for (int i = 0, n = GetMenuItemCount(GetMenu(main)); i < n; ++i) {
                MenuBarItemPaint item{};
                item.bar = paint;
                item.position = i;
                // Shows the second item as if the mouse were over it.
                item.item.itemState = i == 1 ? ODS_HOTLIGHT : 0;
                GetMenuItemRect(main, GetMenu(main), static_cast<UINT>(i), &item.item.rcItem);
                // GetMenuItemRect answers in screen coordinates, and the painter draws in those of
                // the window.
                OffsetRect(&item.item.rcItem, -frame.left, -frame.top);
                SendMessageW(main, kDrawMenuBarItemMessage, 0, reinterpret_cast<LPARAM>(&item));
            }
            // The font must leave the DC before it is deleted; one is made on every pass, so
            // skipping this would leak about ten a second.
            SelectObject(dc, oldFont);
            DeleteObject(font);
            ReleaseDC(main, dc);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace
}  // namespace quenmarl
