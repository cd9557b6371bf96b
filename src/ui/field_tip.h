// The balloon tip that tells why a field's value was refused: the platform's edit balloon where it
// has one, otherwise a balloon tooltip of the window's own pointing at the field.
#pragma once

#include <windows.h>

#include "ui/rule_checks.h"

namespace quenmarl {

// Shows `problem` on `edit`, with the error icon. The platform's balloon goes when the user types
// or the field loses the focus; the window's own is hidden by HideFieldTip or after a while.
void ShowFieldTip(HWND edit, const FieldProblem& problem);

// Shows `problem` pointing at `screenRect`, for a value whose field is already gone (a cell editor
// closed by a click elsewhere). The tooltip belongs to `owner`'s top-level window.
void ShowFieldTipAt(HWND owner, const RECT& screenRect, const FieldProblem& problem);

// Hides the window's own balloon of `window`'s top-level window, if one is shown.
void HideFieldTip(HWND window);

}  // namespace quenmarl
