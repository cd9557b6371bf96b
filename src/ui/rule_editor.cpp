/*
 * Runs the modal dialog that edits one rule, carrying its values from the rule to texts, to the
 * controls and back. ShowRuleEditor keeps the session on its stack and hands it to RuleEditorProc,
 * which stores the pointer in the dialog and fetches it again for each command. The texts made on
 * opening stay in the session as `shown`; on OK, Accept reads the controls into a second set and
 * checks it against the first, then either writes the rule or keeps the dialog open. Cancel leaves
 * the rule as it was.
 */
#include "ui/rule_editor.h"

#include <commctrl.h>

#include <utility>

#include "common/string_resources.h"
#include "resource.h"
#include "ui/common_controls.h"
#include "ui/dialog_support.h"
#include "ui/field_tip.h"
#include "ui/theme.h"

namespace quenmarl {

// The header's extern declaration gives this array external linkage; a const at namespace scope is
// otherwise local to its file.
const wchar_t kPatternTooltipText[] =
    L"Process name to match (e.g. chrome.exe).\n\n"
    L"Wildcards:  *  matches any run of characters,  ?  matches one.\n"
    L"Comma-separated list: any term matches; prefix a term with  ~  to exclude it.\n\n"
    L"Examples:\n"
    L"    *.exe                     all executables\n"
    L"    chrome.exe, firefox.exe   either browser\n"
    L"    *, ~System                everything except System";

namespace {

// One more than the limit set on the pattern field, for the terminating null.
constexpr std::size_t kPatternBufferChars = kMaxPatternChars + 1;
constexpr std::size_t kDecimalBufferChars = 64;  // the CPU and private bytes growth fields
constexpr std::size_t kNumberBufferChars = 32;  // far more digits than a 32-bit number has
constexpr int kTooltipWidth = 340;
// Sent in a 16-bit word that the tooltip reads as signed, so it must not exceed 32767.
constexpr int kTooltipShowMs = 30000;

// The number fields, in EditorField order.
constexpr int kNumberFieldIds[kEditorNumberFields] = {
    IDC_MAX_HANDLES,    IDC_MAX_WORKING_SET,      IDC_MAX_PRIVATE_BYTES, IDC_MAX_CPU,     IDC_MAX_THREADS,
    IDC_MAX_GDI,        IDC_MAX_USER,             IDC_COOLDOWN,          IDC_SUSTAIN_POLLS,
    IDC_HANDLES_GROWTH, IDC_PRIVATE_BYTES_GROWTH, IDC_GDI_GROWTH,        IDC_USER_GROWTH, IDC_GROWTH_WINDOW,
    IDC_GDI_QUOTA,      IDC_USER_QUOTA};
// Each box stands for one bit of `alertActions`. ShowFields and ReadFields both walk this table,
// so a new row is shown and read back without further code.
constexpr std::pair<int, std::uint32_t> kActionBoxes[] = {
    {IDC_ACTION_BALLOON, kAlertBalloon}, {IDC_ACTION_LOG_LINE, kAlertLogLine}, {IDC_ACTION_SOUND, kAlertSound},
    {IDC_ACTION_DUMP, kAlertDump},       {IDC_ACTION_EVENT_LOG, kAlertEventLog}};

void ShowFields(HWND dialog, const RuleEditorFields& fields) {
    SetControlText(dialog, IDC_PATTERN, fields.pattern);
    SetChecked(dialog, IDC_ENABLED, fields.enabled);
    for (std::size_t i = 0; i < kEditorNumberFields; ++i) SetControlText(dialog, kNumberFieldIds[i], fields.numbers[i]);
    for (const auto& [id, bit] : kActionBoxes) SetChecked(dialog, id, (fields.alertActions & bit) != 0);
}

RuleEditorFields ReadFields(HWND dialog) {
    RuleEditorFields fields;
    fields.pattern = ControlText(dialog, IDC_PATTERN, kPatternBufferChars);
    fields.enabled = IsChecked(dialog, IDC_ENABLED);
    for (std::size_t i = 0; i < kEditorNumberFields; ++i) {
        // The two fields whose kinds accept a fraction get the longer buffer.
        const bool decimal = i == kFieldCpu || i == kFieldPrivateBytesGrowth;
        fields.numbers[i] = ControlText(dialog, kNumberFieldIds[i], decimal ? kDecimalBufferChars : kNumberBufferChars);
    }
    // Starts from zero so that the result is exactly the ticked boxes: the loop adds bits and
    // never clears one.
    fields.alertActions = 0;
    for (const auto& [id, bit] : kActionBoxes) {
        if (IsChecked(dialog, id)) fields.alertActions |= bit;
    }
    return fields;
}

// The syntax help on the pattern field. Without the field or the tooltip the dialog works as well.
void AddPatternTooltip(HWND dialog) {
    const HWND field = GetDlgItem(dialog, IDC_PATTERN);
    if (!field) return;
    const HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                     CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog, nullptr,
                                     reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog, GWLP_HINSTANCE)), nullptr);
    if (!tip) return;  // owned by the dialog, so it goes with it
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    // With TTF_IDISHWND, `uId` holds the field's window handle instead of a number; with
    // TTF_SUBCLASS the tooltip watches the field's mouse messages itself, so the dialog need not
    // relay them.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = dialog;
    tool.uId = reinterpret_cast<UINT_PTR>(field);
    tool.lpszText = const_cast<wchar_t*>(kPatternTooltipText);
    SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    // Setting a maximum width is also what makes the tooltip multi-line; without it the line
    // breaks in the text would not take effect.
    SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, kTooltipWidth);
    SendMessageW(tip, TTM_SETDELAYTIME, TTDT_AUTOPOP, MAKELPARAM(kTooltipShowMs, 0));
}

// Null until WM_INITDIALOG has stored the pointer, or when the dialog was started without a
// session, so callers must test it.
RuleEditorSession* SessionOf(HWND dialog) {
    return reinterpret_cast<RuleEditorSession*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// OK: the fields are written back only when every one passes its check. A refused field takes the
// focus with its text selected, and its balloon tip names what it accepts.
bool Accept(HWND dialog, RuleEditorSession& session) {
    const RuleEditorFields edited = ReadFields(dialog);
    // Assigned on each attempt, so an OK that succeeds clears what an earlier one refused.
    session.refused = CheckRuleEditorFields(session.shown, edited);
    if (session.refused) {
        const int id = session.refused->field ? kNumberFieldIds[*session.refused->field] : IDC_PATTERN;
        const HWND field = GetDlgItem(dialog, id);
        // Unlike a bare SetFocus, this message lets the dialog manager keep the default button in
        // step with the focus. TRUE says that wParam is a window handle.
        SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(field), TRUE);
        SendMessageW(field, EM_SETSEL, 0, -1);
        ShowFieldTip(field, session.refused->problem);
        return false;
    }
    // The dialog changes the rule only here, after the checks, so a refused OK never leaves it
    // half written.
    ReadRuleEditorFields(session.shown, edited, *session.rule);
    return true;
}

// The result goes both into the session and to DialogBoxParamW, whose return value ShowRuleEditor
// compares. EndDialog only marks the dialog for closing; it is destroyed after the procedure has
// returned.
void End(HWND dialog, RuleEditorSession* session, INT_PTR result) {
    if (session) session->result = result;
    EndDialog(dialog, result);
}

}  // namespace

bool ShowRuleEditor(HWND owner, ThresholdRule& rule, bool newRule) {
    EnsureCommonControls();
    // A local is enough, because DialogBoxParamW returns only once the dialog has ended.
    RuleEditorSession session;
    session.rule = &rule;
    session.newRule = newRule;
    const HINSTANCE resources = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(owner, GWLP_HINSTANCE));
    // A dialog that could not be created returns 0 or -1, which is not IDOK, so failure reads as a
    // cancel.
    return DialogBoxParamW(resources, MAKEINTRESOURCEW(IDD_RULE_EDITOR), owner, RuleEditorProc,
                           reinterpret_cast<LPARAM>(&session)) == IDOK;
}

INT_PTR CALLBACK RuleEditorProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        SetProgramIcons(dialog);
        auto* session = reinterpret_cast<RuleEditorSession*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        if (session && session->rule) {
            session->shown = RuleEditorFieldsFor(*session->rule);
            ShowFields(dialog, session->shown);
        }
        if (session && session->newRule) SetWindowTextW(dialog, LoadStringResource(IDS_RULE_EDITOR_NEW_TITLE).c_str());
        // Keeps typing and pasting within what ReadFields has room for.
        SendDlgItemMessageW(dialog, IDC_PATTERN, EM_LIMITTEXT, kMaxPatternChars, 0);
        AddPatternTooltip(dialog);
        ApplyDialogTheme(dialog, theme_ids::kRuleEditor);
        // TRUE lets the dialog manager give the focus to the first control that takes it.
        return TRUE;
    }
    case WM_COMMAND: {
        RuleEditorSession* session = SessionOf(dialog);
        switch (LOWORD(wParam)) {
        case IDOK:
            if (session && session->rule && !Accept(dialog, *session)) return TRUE;  // stays open
            HideFieldTip(dialog);
            End(dialog, session, IDOK);
            return TRUE;
        case IDCANCEL:  // also Escape and the close box
            HideFieldTip(dialog);
            End(dialog, session, IDCANCEL);
            return TRUE;
        default:
            // Typing mends the value: the window's own balloon goes, as the platform's does.
            if (HIWORD(wParam) == EN_CHANGE) HideFieldTip(dialog);
            return FALSE;
        }
    }
    default:
        return FALSE;
    }
}

}  // namespace quenmarl
