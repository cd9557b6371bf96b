// Controls that follow a resizable window: each is anchored by flags and moves or grows with the
// change of the client size since the window opened.
#pragma once

#include <windows.h>

#include <span>
#include <vector>

namespace quenmarl {

enum AnchorFlags : unsigned {
    kAnchorMoveRight = 1,    // the left edge moves with the width change
    kAnchorMoveDown = 4,     // the top edge moves with the height change
    kAnchorGrowWidth = 16,   // the width grows with the width change
    kAnchorGrowHeight = 32,  // the height grows with the height change
};

struct Anchoring {
    int id;
    unsigned flags;
};

struct LayoutEntry {
    int id;
    unsigned flags;
    RECT rect;  // in the window's client coordinates, as it opened
};

// Records every control of the table that exists, with its rectangle now.
std::vector<LayoutEntry> RecordLayout(HWND window, std::span<const Anchoring> table);

// Places every recorded control for a client size dx wider and dy taller than at the recording, in
// one deferred batch that changes no stacking order and activates nothing.
void ApplyLayout(HWND window, std::span<const LayoutEntry> layout, int dx, int dy);

}  // namespace quenmarl
