// The program's message box, driven as a user would: a second thread finds the open box, looks
// at it, and presses a button, Escape, Enter or the close box.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/message_box.h"

namespace quenmarl {
namespace {

using namespace std::chrono_literals;

// Polls the condition every 10 ms and tests it before the time limit, so a condition that already
// holds succeeds at once. It pumps no messages, so it belongs on a thread other than the one that
// runs the box.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Searches the top-level windows of one thread for a visible dialog with this exact caption.
// Returns null while there is none, so callers can poll it until the box opens.
HWND FindBox(DWORD thread, const std::wstring& caption) {
    struct Search {
        const std::wstring* caption;
        // The enumeration is synchronous, so the callback can safely use this local through the
        // LPARAM pointer.
        HWND found;
    } search{&caption, nullptr};
    EnumThreadWindows(
        thread,
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            wchar_t text[256] = {}, name[32] = {};
            GetWindowTextW(window, text, 256);
            GetClassNameW(window, name, 32);
            // #32770 is the system's dialog class. Visibility is required because a dialog exists
            // before it is shown, and a script started then could meet a half-built box.
            if (*s->caption == text && std::wstring(name) == L"#32770" && IsWindowVisible(window)) {
                s->found = window;
                // Returning FALSE ends the enumeration at the first match.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Buttons of the box, left to right.
std::vector<int> ButtonIds(HWND box) {
    // The left edge comes first in the pair, so sorting orders the buttons by their place on the
    // screen and not by the order of creation.
    std::vector<std::pair<LONG, int>> found;
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        wchar_t name[32] = {};
        GetClassNameW(c, name, 32);
        // Window class names are not case-sensitive, hence the comparison that ignores case. The
        // text, the icon and hidden buttons are skipped.
        if (CompareStringOrdinal(name, -1, L"Button", -1, TRUE) != CSTR_EQUAL || !IsWindowVisible(c)) continue;
        RECT r{};
        GetWindowRect(c, &r);
        found.push_back({r.left, GetDlgCtrlID(c)});
    }
    std::sort(found.begin(), found.end());
    std::vector<int> ids;
    for (const auto& f : found) ids.push_back(f.second);
    return ids;
}

// Runs `script` on a thread of its own against the box titled `caption` once it is open on the
// calling thread. A box the script leaves open is closed after a while, so a failing test ends.
class BoxDriver {
public:
    // The thread id is captured while the constructor still runs on the caller's thread, so the
    // search looks at that thread's windows. Build the driver before ShowMessageBox, on the same
    // thread, because that call blocks until the box is gone.
    BoxDriver(std::wstring caption, std::function<void(HWND)> script)
        : thread_([this, caption, script, owner = GetCurrentThreadId()] {
              HWND box = nullptr;
              // If no box appears in time the script is never run and found() stays false, so
              // tests that check it fail instead of hanging.
              if (!WaitFor([&] { return (box = FindBox(owner, caption)) != nullptr; })) return;
              found_ = true;
              script(box);
              if (!WaitFor([&] { return !IsWindow(box); }, 3000ms)) {
                  leftOpen_ = true;
                  const std::vector<int> ids = ButtonIds(box);
                  // Clicks the leftmost button, since some boxes ignore Escape and the close box.
                  // The result is then that button's and says nothing about the script.
                  if (!ids.empty()) SendMessageW(GetDlgItem(box, ids.front()), BM_CLICK, 0, 0);
              }
          }) {}
    // Joins the thread before the locals captured by the script go away, as long as the driver is
    // declared after them.
    ~BoxDriver() { Finish(); }
    // Can be called more than once. Tests call it before they read what the script wrote, because
    // the join is what makes those plain variables visible to this thread.
    void Finish() {
        if (thread_.joinable()) thread_.join();
    }
    bool found() const { return found_; }
    bool leftOpen() const { return leftOpen_; }

private:
    std::atomic<bool> found_{false};
    std::atomic<bool> leftOpen_{false};
    // Must stay the last member: members are initialised in order of declaration, and the thread
    // writes the flags above as soon as it starts.
    std::thread thread_;
};

// Posts the key to the control that has the focus on the box's thread, as real typing would.
// Posting matters: a sent message goes straight to the window procedure and passes by the message
// loop, where dialogs handle Enter and Escape.
void PressKey(HWND box, UINT key) {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    GetGUIThreadInfo(GetWindowThreadProcessId(box, nullptr), &info);
    // If the query fails or nothing has the focus, the zeroed field is null and the box itself
    // gets the key.
    HWND target = info.hwndFocus ? info.hwndFocus : box;
    PostMessageW(target, WM_KEYDOWN, key, 1);
    // The two top bits say that the key was down and is now being released; the low 1 is the
    // repeat count.
    PostMessageW(target, WM_KEYUP, key, 0xC0000001);
}

// What one press does. kStays: the box must ignore it.
enum class Action { Click, Escape, Enter, Close };

// One action in a script. A step with closes set ends the script; after any other step the box
// must still be open.
struct Step {
    Action action;
    int button;  // for Click
    bool closes;
};

// One row of the table: a style, what the box must look like with it, the steps to take and the
// value ShowMessageBox must return. The buttons and the default are control IDs, listed from left
// to right.
struct Case {
    UINT style;
    std::vector<int> buttons;
    int defaultButton;
    bool closeBox;  // the close box and Escape are available
    std::vector<Step> steps;
    int result;
};

// Built on the first call and kept, so references into it stay valid. Example: 0x134 is MB_YESNO
// (0x4), MB_ICONWARNING (0x30) and MB_DEFBUTTON2 (0x100), so Enter gives IDNO. Yes/No boxes have
// no Cancel, so Escape and the close box must do nothing. MB_DEFBUTTON4 with just three buttons
// falls back to the first.
const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        // the styles the program uses
        {0x10, {IDOK}, IDOK, true, {{Action::Escape, 0, true}}, IDOK},
        {0x40, {IDOK}, IDOK, true, {{Action::Enter, 0, true}}, IDOK},
        {0x34,
         {IDYES, IDNO},
         IDYES,
         false,
         {{Action::Escape, 0, false}, {Action::Close, 0, false}, {Action::Click, IDNO, true}},
         IDNO},
        {0x134, {IDYES, IDNO}, IDNO, false, {{Action::Enter, 0, true}}, IDNO},
        {0x23, {IDYES, IDNO, IDCANCEL}, IDYES, true, {{Action::Escape, 0, true}}, IDCANCEL},
        {0x23, {IDYES, IDNO, IDCANCEL}, IDYES, true, {{Action::Close, 0, true}}, IDCANCEL},
        {0x23, {IDYES, IDNO, IDCANCEL}, IDYES, true, {{Action::Click, IDYES, true}}, IDYES},
        {0x10024, {IDYES, IDNO}, IDYES, false, {{Action::Click, IDYES, true}}, IDYES},
        {0x10010, {IDOK}, IDOK, true, {{Action::Close, 0, true}}, IDOK},
        {0x10040, {IDOK}, IDOK, true, {{Action::Click, IDOK, true}}, IDOK},
        {0x50040, {IDOK}, IDOK, true, {{Action::Click, IDOK, true}}, IDOK},
        // the rest of the platform's button sets
        {MB_OKCANCEL | MB_DEFBUTTON2, {IDOK, IDCANCEL}, IDCANCEL, true, {{Action::Click, IDOK, true}}, IDOK},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3,
         {IDABORT, IDRETRY, IDIGNORE},
         IDIGNORE,
         false,
         {{Action::Escape, 0, false}, {Action::Click, IDRETRY, true}},
         IDRETRY},
        {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, IDRETRY, true, {{Action::Escape, 0, true}}, IDCANCEL},
        {MB_CANCELTRYCONTINUE | MB_DEFBUTTON4,
         {IDCANCEL, IDTRYAGAIN, IDCONTINUE},
         IDCANCEL,
         true,
         {{Action::Click, IDCONTINUE, true}},
         IDCONTINUE},
    };
    return cases;
}

// The parameter is an index into Cases(), so a failing test's number points to its row, counted
// from 0.
class MessageBoxStyles : public ::testing::TestWithParam<std::size_t> {};

TEST_P(MessageBoxStyles, ShowsTheButtonsAndReturnsTheChoice) {
    const Case& c = Cases()[GetParam()];
    // The index makes the caption unique, so the driver cannot take another case's box for this
    // one.
    const std::wstring caption = L"Style case " + std::to_wstring(GetParam());

    std::vector<int> buttons;
    int defaultId = 0;
    bool topmost = false, closeEnabled = false;
    std::vector<bool> stillOpenAfter;
    BoxDriver driver(caption, [&](HWND box) {
        // Everything about the look of the box is read before the first step, because that step
        // may already close it.
        buttons = ButtonIds(box);
        const LRESULT def = SendMessageW(box, DM_GETDEFID, 0, 0);
        // The high word tells whether there is a default button and the low word holds its ID.
        // Without one the value is 0, which matches no row.
        defaultId = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : 0;
        topmost = (GetWindowLongPtrW(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
        // A disabled close box shows as a grayed item in the system menu. GetMenuState returns all
        // bits set when the item is missing, so a removed item counts as disabled too.
        closeEnabled = !(GetMenuState(GetSystemMenu(box, FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED);
        for (const Step& step : c.steps) {
            switch (step.action) {
                case Action::Click: SendMessageW(GetDlgItem(box, step.button), BM_CLICK, 0, 0); break;
                case Action::Escape: PressKey(box, VK_ESCAPE); break;
                case Action::Enter: PressKey(box, VK_RETURN); break;
                case Action::Close: PostMessageW(box, WM_CLOSE, 0, 0); break;
            }
            // After a closing step there is no box left to examine, so the script ends without the
            // wait below.
            if (step.closes) break;
            // Gives the box time to react wrongly. For style 0x34, Escape and Close each add one
            // entry here before the click on IDNO ends the script.
            std::this_thread::sleep_for(300ms);
            stillOpenAfter.push_back(IsWindow(box) != FALSE);
        }
    });
    // Blocks and runs the box on this thread while the script works on the driver's thread.
    const int result = ShowMessageBox(nullptr, L"Text of the box", caption, c.style);
    driver.Finish();

    ASSERT_TRUE(driver.found());
    EXPECT_FALSE(driver.leftOpen()) << "the last step did not close the box";
    EXPECT_EQ(buttons, c.buttons);
    EXPECT_EQ(defaultId, c.defaultButton);
    EXPECT_EQ(topmost, (c.style & MB_TOPMOST) != 0);
    EXPECT_EQ(closeEnabled, c.closeBox);
    for (bool open : stillOpenAfter) EXPECT_TRUE(open) << "a step the box must ignore closed it";
    // When the driver had to close the box itself, the result comes from its own click, and
    // comparing it would only add a misleading failure.
    if (!driver.leftOpen()) {
        EXPECT_EQ(result, c.result);
    }
}

// The end of the range is exclusive and follows the table, so a new row is tested without a change
// here.
INSTANTIATE_TEST_SUITE_P(Table, MessageBoxStyles, ::testing::Range<std::size_t>(0, Cases().size()));

// A plain window on the test thread that counts what it receives.
class CountingWindow {
public:
    // Neither style used in these tests includes WS_VISIBLE, so the window starts hidden and a
    // test that needs it on screen has to show it.
    CountingWindow(DWORD style = WS_OVERLAPPEDWINDOW) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"MessageBoxTestWindow";
        // The result is not checked: for later windows in the same process the class is already
        // registered, with the same procedure, and creation works all the same.
        RegisterClassW(&wc);
        hwnd = CreateWindowExW(0, wc.lpszClassName, L"Owner", style, 100, 100, 400, 300, nullptr, nullptr, wc.hInstance,
                               this);
    }
    // Windows lets only the creating thread destroy a window, so the object has to live and die on
    // the test thread.
    ~CountingWindow() { DestroyWindow(hwnd); }
    HWND hwnd = nullptr;
    // Atomic because the window procedure counts on the test thread while the driver's script
    // reads from its own.
    std::atomic<int> appMessages{0};
    std::atomic<int> timers{0};

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE)
            SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
        // Some messages arrive before WM_NCCREATE has stored the pointer, so it can still be null
        // here.
        auto* self = reinterpret_cast<CountingWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self && message == WM_APP) ++self->appMessages;
        if (self && message == WM_TIMER) ++self->timers;
        // Counted messages are passed on as well. WM_NCCREATE in particular needs the default
        // answer, or the window is not created.
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
};

TEST(ProgramMessageBox, KeepsTheThreadsOtherMessagesFlowing) {
    CountingWindow window(WS_POPUP);  // hidden: not an owner candidate
    SetTimer(window.hwnd, 1, 20, nullptr);
    bool posted = false, timed = false;
    BoxDriver driver(L"Flowing", [&](HWND box) {
        PostMessageW(window.hwnd, WM_APP, 0, 0);
        posted = WaitFor([&] { return window.appMessages > 0; }, 2000ms);
        const int before = window.timers;
        // Waits for three more ticks than were seen at the start, so 5 becomes 8. At 20 ms a tick
        // that takes about 60 ms, far inside the limit, and it shows that the timer keeps running
        // instead of firing once.
        timed = WaitFor([&] { return window.timers > before + 2; }, 2000ms);
        SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(ShowMessageBox(nullptr, L"Wait", L"Flowing", MB_OK), IDOK);
    driver.Finish();
    KillTimer(window.hwnd, 1);
    EXPECT_TRUE(posted) << "a posted message waited for the box";
    EXPECT_TRUE(timed) << "timers stopped while the box was open";
}

TEST(ProgramMessageBox, QuitMessageEndsTheBoxAndStaysForTheCallersLoop) {
    CountingWindow window(WS_POPUP);
    // The script cannot call PostQuitMessage itself, since that would post to the driver's own
    // thread. It asks the window instead, whose procedure runs on the test thread. The replacement
    // below is in place in time, because the script waits for a box that opens later.
    BoxDriver driver(L"Quitting", [&](HWND) { PostMessageW(window.hwnd, WM_APP + 1, 0, 0); });
    // The quit message is posted from the thread itself, as an exit sequence running inside the
    // box's loop would.
    SetWindowLongPtrW(window.hwnd, GWLP_WNDPROC,
                      reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                          if (m == WM_APP + 1) PostQuitMessage(7);
                          return DefWindowProcW(h, m, w, l);
                      }));
    // 0 is no button's ID, so a caller can tell an ended loop from a choice.
    EXPECT_EQ(ShowMessageBox(nullptr, L"Text", L"Quitting", MB_OK), 0);
    driver.Finish();
    EXPECT_FALSE(driver.leftOpen());
    MSG msg{};
    // Proves that the box put the quit message back with its exit code. Removing it also keeps it
    // from ending the loop of a later box on this thread.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 7u);
}

TEST(ProgramMessageBox, WithoutOwnerBelongsToTheThreadsActiveWindow) {
    CountingWindow window;
    ShowWindow(window.hwnd, SW_SHOW);
    SetForegroundWindow(window.hwnd);
    SetActiveWindow(window.hwnd);
    // The test rests on this window being active on the thread; otherwise a wrong owner below
    // would say nothing about the box.
    ASSERT_EQ(GetActiveWindow(), window.hwnd);

    HWND owner = nullptr;
    // Starts as true, the failing value, so a script that never ran cannot pass the check.
    bool ownerEnabled = true;
    BoxDriver driver(L"Owned", [&](HWND box) {
        owner = GetWindow(box, GW_OWNER);
        ownerEnabled = IsWindowEnabled(window.hwnd) != FALSE;
        SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(ShowMessageBox(nullptr, L"Owned by the active window", L"Owned", MB_OK), IDOK);
    driver.Finish();
    EXPECT_EQ(owner, window.hwnd);
    EXPECT_FALSE(ownerEnabled) << "the owner stays usable while the box is open";
    EXPECT_TRUE(IsWindowEnabled(window.hwnd)) << "the owner is not enabled again";
}

TEST(ProgramMessageBox, ChildWindowOwnerGivesItsTopLevelWindow) {
    CountingWindow window;
    // The child needs no cleanup of its own, as it is destroyed together with its parent.
    HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, window.hwnd, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    HWND owner = nullptr;
    BoxDriver driver(L"Child owner", [&](HWND box) {
        owner = GetWindow(box, GW_OWNER);
        PressKey(box, VK_RETURN);
    });
    EXPECT_EQ(ShowMessageBox(child, L"Text", L"Child owner", MB_OK), IDOK);
    driver.Finish();
    EXPECT_EQ(owner, window.hwnd);
}

TEST(ProgramMessageBox, LongTextWrapsInsideTheScreenAndClearOfTheButtons) {
    // Twelve sentences test wrapping at blanks; the path added below has none and tests a break
    // inside a word.
    std::wstring text;
    for (int i = 0; i < 12; ++i) text += L"A rather long sentence that the box has to wrap over several lines. ";
    text +=
        L"\n\nC:\\a\\path\\without\\any\\blank\\in\\it\\that\\is\\longer\\than\\one\\line\\of\\the\\box\\can\\hold"
        L"\\so\\it\\must\\break\\inside\\the\\word\\itself.txt";

    RECT boxRect{}, client{}, textRect{}, work{};
    std::vector<RECT> buttonRects;
    BoxDriver driver(L"Long", [&](HWND box) {
        GetWindowRect(box, &boxRect);
        GetClientRect(box, &client);
        HWND textControl = GetDlgItem(box, 0xFFFF);
        GetWindowRect(textControl, &textRect);
        // Treats the rectangle as two points and moves it from screen to client coordinates, so it
        // can be compared with the client area, which starts at 0,0.
        MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&textRect), 2);
        // ButtonIds goes from left to right, so entry 0 is the left button in the checks below.
        for (int id : ButtonIds(box)) {
            RECT r{};
            GetWindowRect(GetDlgItem(box, id), &r);
            MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&r), 2);
            buttonRects.push_back(r);
        }
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        GetMonitorInfoW(MonitorFromWindow(box, MONITOR_DEFAULTTONEAREST), &info);
        // The work area leaves out the taskbar. It stays in screen coordinates, as does boxRect,
        // so the two can be compared directly.
        work = info.rcWork;
        SendMessageW(GetDlgItem(box, IDNO), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(ShowMessageBox(nullptr, text, L"Long", MB_YESNO | MB_ICONWARNING), IDNO);
    driver.Finish();

    EXPECT_GE(boxRect.left, work.left);
    EXPECT_GE(boxRect.top, work.top);
    EXPECT_LE(boxRect.right, work.right);
    EXPECT_LE(boxRect.bottom, work.bottom);
    // On a work area 1920 pixels wide the box must stay narrower than 1440. A box that put each
    // paragraph on one line would reach the limit.
    EXPECT_LT(boxRect.right - boxRect.left, (work.right - work.left) * 3 / 4) << "lines are wrapped";
    // That is more than 96 pixels, which one or two lines of normal text do not reach.
    EXPECT_GT(textRect.bottom - textRect.top, 8 * 12) << "the text spans many lines";
    EXPECT_LE(textRect.right, client.right);
    // Fatal, because the entries are indexed below.
    ASSERT_EQ(buttonRects.size(), 2u);
    for (const RECT& r : buttonRects) {
        EXPECT_GE(r.top, textRect.bottom) << "a button covers the text";
        EXPECT_LE(r.bottom, client.bottom);
        EXPECT_LE(r.right, client.right);
        EXPECT_EQ(r.right - r.left, buttonRects[0].right - buttonRects[0].left) << "buttons of one size";
    }
    EXPECT_LT(buttonRects[0].right, buttonRects[1].left);
}

// ---- App mode -----------------------------------------------------------------------------------

constexpr wchar_t kPersonalize[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Sets AppsUseLightTheme for one test and puts the user's value back afterwards.
class AppMode : public ::testing::Test {
protected:
    // Remembers whether the value existed at all, not just what it was. A missing value is then
    // deleted again afterwards instead of being written as 0, which would switch the user to dark
    // mode.
    void SetUp() override {
        DWORD size = sizeof(saved_);
        hadValue_ = RegGetValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr,
                                 &saved_, &size) == ERROR_SUCCESS;
    }
    // gtest calls this after a failed assertion too, so the user's setting is put back either way.
    void TearDown() override {
        if (hadValue_)
            Set(saved_);
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme");
    }
    static void Set(DWORD value) {
        // A fatal failure here leaves only Set; the calling test goes on and has its failure
        // recorded.
        ASSERT_EQ(
            RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme", REG_DWORD, &value, sizeof(value)),
            ERROR_SUCCESS);
    }
    static void Remove() { RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme"); }

    // Colours of the box's body (beside the text) and of its button strip, as painted on the screen.
    struct Colors {
        // No real pixel has this value, so a first real sample never counts as settled.
        COLORREF body = CLR_INVALID, footer = CLR_INVALID;
    };
    static Colors PaintedColors(const std::wstring& caption) {
        Colors colors;
        BoxDriver driver(caption, [&](HWND box) {
            // Read what is on the screen once the box has painted itself.
            RECT client{};
            GetClientRect(box, &client);
            HDC dc = GetDC(box);
            WaitFor(
                [&] {
                    // Samples 3 pixels in from two corners: in a client area of 300 by 150, the
                    // body at (297, 3) and the strip at (3, 147).
                    const COLORREF body = GetPixel(dc, client.right - 3, 3);
                    const COLORREF footer = GetPixel(dc, 3, client.bottom - 3);
                    // Settled means that two samples in a row, at least 50 ms apart, are equal, so
                    // a box caught in the middle of painting is read again.
                    const bool settled = body == colors.body && footer == colors.footer;
                    colors.body = body;
                    colors.footer = footer;
                    std::this_thread::sleep_for(50ms);
                    return settled;
                },
                2000ms);
            // Released before the click, while the window still exists, and on the thread that
            // obtained it, as Windows requires.
            ReleaseDC(box, dc);
            SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
        });
        ShowMessageBox(nullptr, L"Colours", caption, MB_OK | MB_ICONINFORMATION);
        return colors;
    }

private:
    DWORD saved_ = 0;
    bool hadValue_ = false;
};

// One test for the three states: tests run in parallel against one registry.
TEST_F(AppMode, DarkOnlyWhenAppsUseLightThemeIsZero) {
    // Each state is set before its box opens. Dark mode is checked against fixed colours, light
    // mode against the system colours the user may have changed.
    Set(0);
    EXPECT_TRUE(MessageBoxUsesDarkMode());
    Colors c = PaintedColors(L"Dark");
    EXPECT_EQ(c.body, RGB(0x2B, 0x2B, 0x2B));
    EXPECT_EQ(c.footer, RGB(0x20, 0x20, 0x20));

    Set(1);
    EXPECT_FALSE(MessageBoxUsesDarkMode());
    c = PaintedColors(L"Light");
    EXPECT_EQ(c.body, GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(c.footer, GetSysColor(COLOR_BTNFACE));

    Remove();
    // A missing value has to behave like 1, not like 0.
    EXPECT_FALSE(MessageBoxUsesDarkMode());
    c = PaintedColors(L"Light again");
    EXPECT_EQ(c.body, GetSysColor(COLOR_WINDOW));
}

}  // namespace
}  // namespace quenmarl
