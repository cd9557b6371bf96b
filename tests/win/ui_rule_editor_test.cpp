// The rule editor created in the test process on a rule: what its fields show, what OK writes back
// (an untouched limit keeps its exact value, the alert actions come from their boxes), the leak and
// spike fields, the checks that refuse a value with a balloon tip, the caption, Cancel, and the
// pattern tooltip.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "resource.h"
#include "rule_builder.h"
#include "shown_balloon_win.h"
#include "ui/common_controls.h"
#include "ui/rule_editor.h"

namespace quenmarl {
namespace {

// Reads at most 511 characters of a control's text. A blank field and an id the dialog does not
// have both come back as an empty string.
std::wstring Text(HWND dialog, int id) {
    wchar_t text[512] = L"";
    GetDlgItemTextW(dialog, id, text, 512);
    return text;
}

class RuleEditorTest : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so session_ is still alive while the dialog
    // handles its destruction messages.
    void TearDown() override {
        if (dialog_) DestroyWindow(dialog_);
    }
    // Replaces the dialog of an earlier call, so one test can open many rules in turn. The rule is
    // passed by pointer and OK writes into it directly, so the tests compare their own variable
    // afterwards.
    HWND Open(ThresholdRule* rule, bool newRule = false) {
        // The old dialog was given the address of the same session_, so it has to go before the
        // session is reset and handed to the next one.
        if (dialog_) DestroyWindow(dialog_);
        // Clears result and refused from the previous dialog. A result of 0 afterwards therefore
        // means that this dialog has accepted neither OK nor Cancel.
        session_ = {};
        session_.rule = rule;
        session_.newRule = newRule;
        EnsureCommonControls();  // as ShowRuleEditor does
        // A modeless dialog: the call returns once WM_INITDIALOG has been handled, with no modal
        // loop to block the test. The fields are filled by then, so tests read them straight after
        // Open.
        dialog_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_RULE_EDITOR), nullptr, RuleEditorProc,
                                     reinterpret_cast<LPARAM>(&session_));
        EXPECT_NE(dialog_, nullptr);
        return dialog_;
    }
    // SendMessageW returns only after the dialog procedure has handled the click, so the result,
    // the rule and any balloon can be checked on the next line without pumping messages.
    void Press(int id) { SendMessageW(dialog_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
    bool Checked(int id) const { return IsDlgButtonChecked(dialog_, id) == BST_CHECKED; }

    // Shared by the test and the dialog procedure: the test sets rule and newRule, the procedure
    // reports through result and refused. It must keep its address for as long as the dialog
    // exists.
    RuleEditorSession session_;
    HWND dialog_ = nullptr;
};

// A rule full of values that a careless round trip would damage: a size that is not whole
// megabytes, one that needs more than 32 bits, a fraction, an alert bit without a box, and a
// cooldown of 0 where a new rule has 60. Thread and USER limits are not set here, which gives the
// tests their blank fields.
ThresholdRule Sample() {
    ThresholdRule rule = test::MakeRule(5, L"chrome.exe");
    rule.enabled = false;
    rule.maxHandles = 5000;
    rule.maxWorkingSetBytes = 1572864;       // 1.5 MB
    rule.maxPrivateBytes = 4294967296ull;    // 4096 MB
    rule.maxCPUPercent = 0.4;
    rule.maxGDIObjects = 8000;
    rule.alertActions = kAlertBalloon | kAlertDump | 32;  // 32: a bit the editor has no box for
    rule.cooldownSeconds = 0;
    return rule;
}

TEST_F(RuleEditorTest, ShowsTheRuleWithFractionsAndBlankLimits) {
    ThresholdRule rule = Sample();
    Open(&rule);
    EXPECT_EQ(Text(dialog_, IDC_PATTERN), L"chrome.exe");
    EXPECT_FALSE(Checked(IDC_ENABLED));
    EXPECT_EQ(Text(dialog_, IDC_MAX_HANDLES), L"5000");
    // The field holds whole megabytes, rounded down: 1572864 / 1048576 = 1.5 is shown as 1. The
    // stored value is thus more exact than the text, which is why OK must not simply parse every
    // field back.
    EXPECT_EQ(Text(dialog_, IDC_MAX_WORKING_SET), L"1");
    EXPECT_EQ(Text(dialog_, IDC_MAX_PRIVATE_BYTES), L"4096");
    EXPECT_EQ(Text(dialog_, IDC_MAX_CPU), L"0.4");
    EXPECT_EQ(Text(dialog_, IDC_MAX_THREADS), L"");
    EXPECT_EQ(Text(dialog_, IDC_MAX_GDI), L"8000");
    EXPECT_EQ(Text(dialog_, IDC_MAX_USER), L"");
    EXPECT_EQ(Text(dialog_, IDC_COOLDOWN), L"0");  // always shown
    EXPECT_TRUE(Checked(IDC_ACTION_BALLOON));
    EXPECT_FALSE(Checked(IDC_ACTION_LOG_LINE));
    EXPECT_FALSE(Checked(IDC_ACTION_SOUND));

    struct Case {
        double cpu;
        const wchar_t* shown;
    };
    // Fractions appear only when needed, so 96.0 has no decimal point. Zero and negative limits
    // both show as blank, since blank stands for no limit.
    for (const Case c : {Case{95.5, L"95.5"}, Case{96.0, L"96"}, Case{100.0, L"100"}, Case{0.0, L""}, Case{-3.0, L""}}) {
        ThresholdRule r = test::MakeRule(1, L"x");
        r.maxCPUPercent = c.cpu;
        // Asks for the field texts without opening a dialog, so the formatting is tested apart
        // from the controls.
        EXPECT_EQ(RuleEditorFieldsFor(r).numbers[kFieldCpu], c.shown) << c.cpu;
    }
    // A limit of more than 4294967295 MB shows its low 32 bits, as the field reads back.
    ThresholdRule huge = test::MakeRule(1, L"x");
    // 2^32 + 7 megabytes, shifted left by 20 to give bytes. Divided back that is 4294967303 MB,
    // whose low 32 bits are 7.
    huge.maxWorkingSetBytes = (std::uint64_t{1} << 32 | 7) << 20;
    EXPECT_EQ(RuleEditorFieldsFor(huge).numbers[kFieldWorkingSet], L"7");
}

TEST_F(RuleEditorTest, OkKeepsUntouchedLimitsExactlyAndReadsChangedOnes) {
    ThresholdRule rule = Sample();
    Open(&rule);
    Press(IDOK);
    EXPECT_EQ(session_.result, IDOK);
    // Compares the whole rule, so the half megabyte that the field showed as 1 and the alert bit
    // 32 must both have survived.
    EXPECT_EQ(rule, Sample());  // nothing was changed, nothing is lost

    ThresholdRule edited = Sample();
    Open(&edited);
    SetDlgItemTextW(dialog_, IDC_PATTERN, L"firefox.exe");
    CheckDlgButton(dialog_, IDC_ENABLED, BST_CHECKED);
    // 4096 * 1048576 is exactly 2^32. Multiplied in 32 bits it would wrap to 0, which would
    // silently mean no limit.
    SetDlgItemTextW(dialog_, IDC_MAX_WORKING_SET, L"4096");   // 64-bit product
    SetDlgItemTextW(dialog_, IDC_MAX_PRIVATE_BYTES, L"");     // blank: no limit
    SetDlgItemTextW(dialog_, IDC_MAX_CPU, L"95.5");
    SetDlgItemTextW(dialog_, IDC_MAX_HANDLES, L" ");  // white space is blank too
    SetDlgItemTextW(dialog_, IDC_MAX_THREADS, L"12");
    SetDlgItemTextW(dialog_, IDC_COOLDOWN, L"300");
    // CheckDlgButton only sets the state and sends no click, so the actions have to be read from
    // the boxes when OK is pressed.
    CheckDlgButton(dialog_, IDC_ACTION_BALLOON, BST_UNCHECKED);
    CheckDlgButton(dialog_, IDC_ACTION_SOUND, BST_CHECKED);
    EXPECT_TRUE(Checked(IDC_ACTION_DUMP));
    EXPECT_FALSE(Checked(IDC_ACTION_EVENT_LOG));
    CheckDlgButton(dialog_, IDC_ACTION_EVENT_LOG, BST_CHECKED);
    Press(IDOK);
    EXPECT_EQ(edited.id, 5u);
    EXPECT_EQ(edited.processPattern, L"firefox.exe");
    EXPECT_TRUE(edited.enabled);
    EXPECT_EQ(edited.maxWorkingSetBytes, 4294967296ull);
    EXPECT_EQ(edited.maxPrivateBytes, 0u);
    EXPECT_EQ(edited.maxCPUPercent, 95.5);
    EXPECT_EQ(edited.maxHandles, 0u);
    EXPECT_EQ(edited.maxThreads, 12u);
    EXPECT_EQ(edited.maxGDIObjects, 8000u);
    EXPECT_EQ(edited.cooldownSeconds, 300u);
    // Balloon is gone, sound and event log are added, dump stays from the sample. Bit 32 stays as
    // well: OK may replace only the bits that have a box and must carry the others over.
    EXPECT_EQ(edited.alertActions, kAlertSound | kAlertDump | kAlertEventLog | 32u);

    // Typing over a rounded value and typing it back is a change the user made: whole MB.
    ThresholdRule retyped = Sample();
    Open(&retyped);
    SetDlgItemTextW(dialog_, IDC_MAX_WORKING_SET, L"2");
    // What counts is the text at OK compared with the text first shown, not whether the field was
    // edited on the way. Back at 1, the rule keeps 1572864 bytes; parsing the field would have
    // stored 1048576.
    SetDlgItemTextW(dialog_, IDC_MAX_WORKING_SET, L"1");
    SetDlgItemTextW(dialog_, IDC_MAX_CPU, L"");
    Press(IDOK);
    EXPECT_EQ(retyped.maxWorkingSetBytes, 1572864u);  // the same text as shown: kept
    EXPECT_EQ(retyped.maxCPUPercent, 0.0);
}

// The whole-number fields of the "Leaks and spikes" group, each with a value of its own.
struct LeakField {
    int id;
    // A member pointer lets one loop set, clear and compare every field in the table. The private
    // bytes growth is a double, so it cannot be listed here and is tested separately.
    std::uint32_t ThresholdRule::*member;
    std::uint32_t value;
    const wchar_t* shown;
};
// The values all differ, so two fields wired to each other's members would fail the comparison.
// 4294967295 is the largest 32-bit value and would show as -1 if formatted as signed. Each value
// also lies within the range its field accepts, since the tests type them and expect OK to
// succeed.
constexpr LeakField kLeakFields[] = {
    {IDC_SUSTAIN_POLLS, &ThresholdRule::sustainPolls, 3, L"3"},
    {IDC_HANDLES_GROWTH, &ThresholdRule::maxHandlesGrowthPerHour, 2000, L"2000"},
    {IDC_GDI_GROWTH, &ThresholdRule::maxGDIGrowthPerHour, 500, L"500"},
    {IDC_USER_GROWTH, &ThresholdRule::maxUSERGrowthPerHour, 4294967295u, L"4294967295"},
    {IDC_GROWTH_WINDOW, &ThresholdRule::growthWindowMinutes, 15, L"15"},
    {IDC_GDI_QUOTA, &ThresholdRule::maxGDIQuotaPercent, 90, L"90"},
    {IDC_USER_QUOTA, &ThresholdRule::maxUSERQuotaPercent, 100, L"100"},
};

// Sample with every leak and spike field set, so that a test can see a field being cleared as well
// as being kept.
ThresholdRule LeakySample() {
    ThresholdRule rule = Sample();
    for (const LeakField& f : kLeakFields) rule.*f.member = f.value;
    rule.maxPrivateBytesGrowthMBPerHour = 0.1;  // no exact binary value: kept only if not retyped
    return rule;
}

TEST_F(RuleEditorTest, LeakAndSpikeFieldsShowTheRuleAndOkWritesThemBack) {
    ThresholdRule rule = LeakySample();
    Open(&rule);
    for (const LeakField& f : kLeakFields) EXPECT_EQ(Text(dialog_, f.id), f.shown) << f.id;
    EXPECT_EQ(Text(dialog_, IDC_PRIVATE_BYTES_GROWTH), L"0.1");
    Press(IDOK);
    EXPECT_EQ(rule, LeakySample());

    // Each field typed anew lands in its own member, and nowhere else.
    ThresholdRule edited = Sample();
    Open(&edited);
    // Starts from Sample, where these fields are blank, so every text typed here differs from the
    // one shown and has to be parsed.
    for (const LeakField& f : kLeakFields) SetDlgItemTextW(dialog_, f.id, f.shown);
    SetDlgItemTextW(dialog_, IDC_PRIVATE_BYTES_GROWTH, L"250.75");
    Press(IDOK);
    ThresholdRule expected = Sample();
    for (const LeakField& f : kLeakFields) expected.*f.member = f.value;
    expected.maxPrivateBytesGrowthMBPerHour = 250.75;
    // Comparing whole rules also catches a value that reached its own member and a second one too.
    EXPECT_EQ(edited, expected);

    // The growth in MB per hour reads like the CPU field; blank is off (what it refuses is below).
    struct Case {
        const wchar_t* typed;
        double stored;
    };
    // Each case starts from 0.1, so a stored 0.0 proves that the field was written and not merely
    // left alone. Leading white space is skipped.
    for (const Case c : {Case{L"12", 12.0}, Case{L" 0.5", 0.5}, Case{L"0", 0.0}, Case{L"", 0.0}}) {
        ThresholdRule r = LeakySample();
        Open(&r);
        SetDlgItemTextW(dialog_, IDC_PRIVATE_BYTES_GROWTH, c.typed);
        Press(IDOK);
        EXPECT_EQ(r.maxPrivateBytesGrowthMBPerHour, c.stored) << ::testing::PrintToString(c.typed);
    }
}

TEST_F(RuleEditorTest, LeakAndSpikeFieldsOfZeroAreBlankAndBlankOrUnreadableIsZero) {
    ThresholdRule plain = Sample();  // every leak and spike field 0: off
    Open(&plain);
    for (const int id : {IDC_SUSTAIN_POLLS, IDC_HANDLES_GROWTH, IDC_PRIVATE_BYTES_GROWTH, IDC_GDI_GROWTH, IDC_USER_GROWTH,
                         IDC_GROWTH_WINDOW, IDC_GDI_QUOTA, IDC_USER_QUOTA}) {
        EXPECT_EQ(Text(dialog_, id), L"") << id;
    }
    Press(IDOK);
    EXPECT_EQ(plain, Sample());  // blank fields write 0 back: the rule is the one of before

    // Cleared fields turn a set value off.
    for (const LeakField& f : kLeakFields) {
        // Blank and a typed 0 must have the same effect: only the member under test drops to 0,
        // while the rest of the filled rule stays as it was.
        for (const wchar_t* typed : {L"", L"0"}) {
            ThresholdRule rule = LeakySample();
            Open(&rule);
            SetDlgItemTextW(dialog_, f.id, typed);
            Press(IDOK);
            ThresholdRule expected = LeakySample();
            expected.*f.member = 0;
            EXPECT_EQ(rule, expected) << f.id << " " << ::testing::PrintToString(typed);
        }
    }
}

using test::ShownBalloon;

// Begins with a space because it is appended to the sentence that names the range.
constexpr wchar_t kNoLimit[] = L" Leave the field blank for no limit.";

TEST_F(RuleEditorTest, OkRefusesAValueOutsideItsFieldAndNamesTheAcceptedRange) {
    struct Case {
        int id;
        const wchar_t* typed;
        const wchar_t* title;
        std::wstring text;
    };
    const std::wstring counts = std::wstring(L"Enter a whole number from 0 to 4294967295.") + kNoLimit;
    const std::wstring cpu = std::wstring(L"Enter a number from 0 to 100.") + kNoLimit;
    const std::wstring quota = std::wstring(L"Enter a whole number from 0 to 100.") + kNoLimit;
    const std::wstring growth = std::wstring(L"Enter a number of 0 or more.") + kNoLimit;
    // The title tells the kinds of refusal apart. A readable number beyond the limits is out of
    // range, so -3 is refused and not wrapped to a huge unsigned value, and 4294967296 fails by
    // one. A fraction in a counting field is not a whole number, but 100.5 in the CPU field, which
    // takes fractions, is out of range. Forms that C number parsing would accept, nan and 0x10,
    // are not numbers here, and neither is 1e999, which overflows a double.
    const Case cases[] = {
        {IDC_MAX_CPU, L"abc", L"Not a number", cpu},
        {IDC_MAX_CPU, L"150", L"Out of range", cpu},
        {IDC_MAX_CPU, L"100.5", L"Out of range", cpu},
        {IDC_MAX_CPU, L"-1", L"Out of range", cpu},
        {IDC_MAX_CPU, L"nan", L"Not a number", cpu},
        {IDC_MAX_CPU, L"0x10", L"Not a number", cpu},
        {IDC_MAX_HANDLES, L"99999999999", L"Out of range", counts},
        {IDC_MAX_WORKING_SET, L"12abc", L"Not a number", counts},
        {IDC_MAX_THREADS, L"2.5", L"Not a whole number", counts},
        {IDC_MAX_USER, L"-3", L"Out of range", counts},
        {IDC_GDI_QUOTA, L"150", L"Out of range", quota},
        {IDC_USER_QUOTA, L"50.5", L"Not a whole number", quota},
        {IDC_HANDLES_GROWTH, L"4294967296", L"Out of range", counts},
        {IDC_SUSTAIN_POLLS, L"1001", L"Out of range",
         L"Enter a whole number from 0 to 1000. Leave the field blank to alert at the first poll."},
        {IDC_GROWTH_WINDOW, L"1441", L"Out of range",
         L"Enter a whole number from 0 to 1440. Leave the field blank for 30 minutes."},
        {IDC_COOLDOWN, L"86401", L"Out of range",
         L"Enter a whole number from 0 to 86400. Leave the field blank for no cooldown."},
        {IDC_PRIVATE_BYTES_GROWTH, L"-5", L"Out of range", growth},
        {IDC_PRIVATE_BYTES_GROWTH, L"1e999", L"Not a number", growth},
        {IDC_PATTERN, L"", L"No process pattern", L"Enter a process name or pattern, such as chrome.exe or *.exe."},
        {IDC_PATTERN, L" \t ", L"No process pattern", L"Enter a process name or pattern, such as chrome.exe or *.exe."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.id << " " << ::testing::PrintToString(c.typed));
        ThresholdRule rule = LeakySample();
        Open(&rule);
        const HWND field = GetDlgItem(dialog_, c.id);
        SetWindowTextW(field, c.typed);
        Press(IDOK);
        EXPECT_EQ(session_.result, 0);  // still open
        // The other fields are valid, yet nothing at all is written: every check has to pass
        // before OK changes the rule.
        EXPECT_EQ(rule, LeakySample());
        // Fatal, because the next lines dereference refused. It ends the whole test, not just this
        // case.
        ASSERT_TRUE(session_.refused);
        EXPECT_EQ(session_.refused->problem.title, c.title);
        EXPECT_EQ(session_.refused->problem.text, c.text);
        EXPECT_EQ(GetFocus(), field);
        // Start is set to a value the check below rejects, so a selection query that filled in
        // nothing would fail, even for an empty field where both ends should be 0.
        DWORD start = 1, end = 0;
        SendMessageW(field, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        EXPECT_EQ(start, 0u);
        // The whole text is selected, so the user's next keystroke replaces the refused value.
        EXPECT_EQ(end, static_cast<DWORD>(GetWindowTextLengthW(field)));
        // The session records what was refused; this checks that the same text really reached the
        // screen.
        EXPECT_EQ(ShownBalloon(), c.text);
    }

    // Typing mends it: the balloon goes, and OK takes the mended value.
    ThresholdRule rule = LeakySample();
    Open(&rule);
    SetDlgItemTextW(dialog_, IDC_MAX_CPU, L"abc");
    Press(IDOK);
    ASSERT_EQ(session_.result, 0);
    // Setting the text of a single-line edit control sends EN_CHANGE, just as typing does. The
    // balloon has to go at that change, before OK is pressed again.
    SetDlgItemTextW(dialog_, IDC_MAX_CPU, L"100");
    EXPECT_EQ(ShownBalloon(), L"");
    Press(IDOK);
    EXPECT_EQ(session_.result, IDOK);
    EXPECT_EQ(rule.maxCPUPercent, 100.0);
}

TEST_F(RuleEditorTest, OkTakesEveryValueAtTheEdgesOfItsRangeAndBlankAsNoLimit) {
    struct Case {
        int id;
        const wchar_t* typed;
        // A predicate and not a plain value, because the members have different types: doubles,
        // integers of two sizes and a string.
        std::function<bool(const ThresholdRule&)> stored;
    };
    // The upper limits themselves are accepted, the other side of the refusals above: 1000 polls
    // pass where 1001 fail. Numbers may have white space around them and lack a leading digit. The
    // pattern is stored with its leading spaces, though one made only of white space is refused.
    const Case cases[] = {
        {IDC_MAX_CPU, L"100", [](auto& r) { return r.maxCPUPercent == 100.0; }},
        {IDC_MAX_CPU, L" .5 ", [](auto& r) { return r.maxCPUPercent == 0.5; }},
        {IDC_MAX_HANDLES, L"4294967295", [](auto& r) { return r.maxHandles == 4294967295u; }},
        {IDC_MAX_PRIVATE_BYTES, L"0", [](auto& r) { return r.maxPrivateBytes == 0; }},
        {IDC_GDI_QUOTA, L"100", [](auto& r) { return r.maxGDIQuotaPercent == 100u; }},
        {IDC_SUSTAIN_POLLS, L"1000", [](auto& r) { return r.sustainPolls == 1000u; }},
        {IDC_GROWTH_WINDOW, L"1440", [](auto& r) { return r.growthWindowMinutes == 1440u; }},
        {IDC_COOLDOWN, L"86400", [](auto& r) { return r.cooldownSeconds == 86400u; }},
        {IDC_COOLDOWN, L"", [](auto& r) { return r.cooldownSeconds == 0; }},
        {IDC_GDI_GROWTH, L"", [](auto& r) { return r.maxGDIGrowthPerHour == 0; }},
        {IDC_PATTERN, L"  x.exe", [](auto& r) { return r.processPattern == L"  x.exe"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.id << " " << ::testing::PrintToString(c.typed));
        ThresholdRule rule = LeakySample();
        Open(&rule);
        SetDlgItemTextW(dialog_, c.id, c.typed);
        Press(IDOK);
        EXPECT_EQ(session_.result, IDOK);
        EXPECT_FALSE(session_.refused);
        EXPECT_TRUE(c.stored(rule));
    }

    // A value a file put outside a range is kept while its field is not touched.
    ThresholdRule stored = LeakySample();
    // Both exceed what the fields accept, 100 and 86400. The range check applies only to changed
    // text; checking every field would stop the user from saving any other edit to such a rule.
    stored.maxCPUPercent = 150;
    stored.cooldownSeconds = 100000;
    ThresholdRule rule = stored;
    Open(&rule);
    Press(IDOK);
    EXPECT_EQ(session_.result, IDOK);
    EXPECT_EQ(rule, stored);
}

TEST_F(RuleEditorTest, ANewRuleIsTitledNewAndNeedsAPattern) {
    ThresholdRule existing = Sample();
    Open(&existing);
    wchar_t caption[64] = L"";
    GetWindowTextW(dialog_, caption, 64);
    EXPECT_STREQ(caption, L"Edit Threshold Rule");

    ThresholdRule fresh;
    // The caption follows the newRule flag passed here, which the first Open left false.
    Open(&fresh, true);
    GetWindowTextW(dialog_, caption, 64);
    EXPECT_STREQ(caption, L"New Threshold Rule");
    Press(IDOK);  // OK on the empty new rule adds nothing
    EXPECT_EQ(session_.result, 0);
    ASSERT_TRUE(session_.refused);
    EXPECT_FALSE(session_.refused->field);  // the pattern
    EXPECT_EQ(fresh, ThresholdRule{});
    // A refusal leaves the dialog usable: the same window accepts OK once the pattern is filled
    // in.
    SetDlgItemTextW(dialog_, IDC_PATTERN, L"chrome.exe");
    Press(IDOK);
    EXPECT_EQ(session_.result, IDOK);
    EXPECT_EQ(fresh.processPattern, L"chrome.exe");
}

TEST_F(RuleEditorTest, CancelLeavesTheRuleAndANewRuleKeepsItsDefaults) {
    ThresholdRule rule = Sample();
    Open(&rule);
    SetDlgItemTextW(dialog_, IDC_PATTERN, L"other.exe");
    CheckDlgButton(dialog_, IDC_ACTION_SOUND, BST_CHECKED);
    // The pattern and the sound box were both changed above, so an editor that wrote to the rule
    // before OK would be caught here.
    Press(IDCANCEL);
    EXPECT_EQ(session_.result, IDCANCEL);
    EXPECT_EQ(rule, Sample());

    ThresholdRule fresh;  // a new rule: alert actions 3
    // Opened without the newRule flag: the defaults shown come from the ThresholdRule itself, not
    // from the dialog's mode.
    Open(&fresh);
    EXPECT_TRUE(Checked(IDC_ACTION_BALLOON));
    EXPECT_TRUE(Checked(IDC_ACTION_LOG_LINE));
    EXPECT_FALSE(Checked(IDC_ACTION_SOUND));
    EXPECT_EQ(Text(dialog_, IDC_COOLDOWN), L"60");
    // A pasted 300-character pattern keeps its first 255.
    SetDlgItemTextW(dialog_, IDC_PATTERN, std::wstring(300, L'a').c_str());
    Press(IDOK);
    EXPECT_EQ(fresh.processPattern, std::wstring(255, L'a'));
    EXPECT_EQ(fresh.alertActions, 3u);

    // Both filling the fields and handling OK must cope with a null rule pointer.
    Open(nullptr);  // no record: OK just closes
    Press(IDOK);
    EXPECT_EQ(session_.result, IDOK);
}

TEST_F(RuleEditorTest, PatternFieldCarriesTheSyntaxTooltip) {
    ThresholdRule rule = Sample();
    Open(&rule);
    HWND tip = nullptr;
    // A tooltip is a top-level popup and not a child of the dialog, so GetDlgItem cannot find it.
    // The search goes through this thread's windows instead, and the callback, which cannot
    // capture, hands the match back through its LPARAM.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM found) {
            wchar_t name[64] = L"";
            GetClassNameW(window, name, 64);
            if (std::wstring(name) == TOOLTIPS_CLASSW) *reinterpret_cast<HWND*>(found) = window;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&tip));
    ASSERT_NE(tip, nullptr);
    // Windows destroys owned windows along with their owner, so the tooltip does not outlive the
    // dialog.
    EXPECT_EQ(GetWindow(tip, GW_OWNER), dialog_);
    EXPECT_TRUE(GetWindowLongPtrW(tip, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // Setting a maximum width is also what makes a tooltip honour line breaks; without it the help
    // text would run on as one line.
    EXPECT_EQ(SendMessageW(tip, TTM_GETMAXTIPWIDTH, 0, 0), 340);
    // In milliseconds: the help stays up for 30 seconds, long enough to read the examples.
    EXPECT_EQ(SendMessageW(tip, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0), 30000);

    wchar_t text[1024] = L"";
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = dialog_;
    // The tooltip finds a tool by window and id together. The id here is the edit control's
    // handle, so the lookup succeeds only if the tool was registered with that handle and this
    // dialog.
    tool.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(dialog_, IDC_PATTERN));
    tool.lpszText = text;
    // The 1024 is the size of the text buffer in characters, not bytes, and has to match its
    // declaration.
    SendMessageW(tip, TTM_GETTEXTW, 1024, reinterpret_cast<LPARAM>(&tool));
    EXPECT_EQ(std::wstring(text),
              L"Process name to match (e.g. chrome.exe).\n\nWildcards:  *  matches any run of characters,  ?  matches "
              L"one.\nComma-separated list: any term matches; prefix a term with  ~  to exclude it.\n\nExamples:\n"
              L"    *.exe                     all executables\n    chrome.exe, firefox.exe   either browser\n"
              L"    *, ~System                everything except System");
}

}  // namespace
}  // namespace quenmarl
