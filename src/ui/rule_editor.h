// The rule editor (dialog 131): one ThresholdRule's fields, modal, owned by the main window. It
// reads the rule into its fields when it opens and writes them back on OK; it never touches the
// rule list or a file.
#pragma once

#include <windows.h>

#include "engine/rule.h"
#include "ui/main_window_text.h"

namespace quenmarl {

// One opening of the editor: the rule it edits (may be null: OK then only closes), the fields as
// they were shown, and how it ended (IDOK, IDCANCEL, or 0 while open).
struct RuleEditorSession {
    ThresholdRule* rule = nullptr;
    RuleEditorFields shown;
    INT_PTR result = 0;
};

// The pattern field's tooltip.
extern const wchar_t kPatternTooltipText[];

// Runs the editor on `rule`; true when the user pressed OK (the rule then holds the new values).
bool ShowRuleEditor(HWND owner, ThresholdRule& rule);

// The dialog procedure; the init parameter is the RuleEditorSession.
INT_PTR CALLBACK RuleEditorProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace quenmarl
