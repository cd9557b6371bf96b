/*
 * Keeps controls in step with a resized window: one pass stores their opening rectangles, and each
 * later pass computes from those and the total size change, so repeated resizes accumulate no
 * drift.
 */
#include "ui/anchor_layout.h"

namespace quenmarl {

std::vector<LayoutEntry> RecordLayout(HWND window, std::span<const Anchoring> table) {
    std::vector<LayoutEntry> layout;
    for (const Anchoring& anchoring : table) {
        const HWND control = GetDlgItem(window, anchoring.id);
        if (!control) continue;
        RECT rect{};
        GetWindowRect(control, &rect);
        // DeferWindowPos places a child in its parent's client coordinates, so both corners are
        // converted from the screen's.
        MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&rect), 2);
        layout.push_back({anchoring.id, anchoring.flags, rect});
    }
    return layout;
}

void ApplyLayout(HWND window, std::span<const LayoutEntry> layout, int dx, int dy) {
    HDWP batch = BeginDeferWindowPos(static_cast<int>(layout.size()));
    for (const LayoutEntry& entry : layout) {
        const HWND control = GetDlgItem(window, entry.id);
        if (!control || !batch) continue;
        const RECT& r = entry.rect;
        const int left = r.left + ((entry.flags & kAnchorMoveRight) ? dx : 0);
        const int top = r.top + ((entry.flags & kAnchorMoveDown) ? dy : 0);
        // With dx 50 a growing width of 200 becomes 250; dx 0 restores 200.
        const int width = (r.right - r.left) + ((entry.flags & kAnchorGrowWidth) ? dx : 0);
        const int height = (r.bottom - r.top) + ((entry.flags & kAnchorGrowHeight) ? dy : 0);
        // The returned handle may differ from the one passed; null means failure, so later entries
        // are skipped and nothing is committed.
        batch = DeferWindowPos(batch, control, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (batch) EndDeferWindowPos(batch);
}

}  // namespace quenmarl
