// The rule editor (dialog 131): one ThresholdRule's fields, modal, owned by the main window. It
// reads the rule into its fields when it opens and writes them back on OK; it never touches the
// rule list or a file.
#pragma once

#include <windows.h>

#include <optional>

#include "engine/rule.h"
#include "ui/main_window_text.h"
#include "ui/rule_checks.h"

namespace quenmarl {

// One opening of the editor: the rule it edits (may be null: OK then only closes), whether that
// rule is a new one (the caption says so), the fields as they were shown, how it ended (IDOK,
// IDCANCEL, or 0 while open), and the last value OK refused, if any.
struct RuleEditorSession {
    ThresholdRule* rule = nullptr;
    bool newRule = false;
    RuleEditorFields shown;
    INT_PTR result = 0;
    std::optional<EditorFieldProblem> refused;
};

// The pattern field's tooltip.
extern const wchar_t kPatternTooltipText[];

// Runs the editor on `rule`, titled for a new rule or for an edit; true when the user pressed OK
// (the rule then holds the new values, every one of them checked).
bool ShowRuleEditor(HWND owner, ThresholdRule& rule, bool newRule);

// The dialog procedure; the init parameter is the RuleEditorSession.
INT_PTR CALLBACK RuleEditorProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace quenmarl
