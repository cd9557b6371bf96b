#include "ui/main_window_layout.h"

#include <algorithm>
#include <cstdint>

#include "resource.h"

namespace quenmarl {
namespace {

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

const RECT* Find(const std::vector<std::pair<int, RECT>>& controls, int id) {
    for (const auto& [controlId, rect] : controls) {
        if (controlId == id) return &rect;
    }
    return nullptr;
}

RECT Base(const MainLayoutBase& base, int id) {
    const RECT* rect = Find(base.controls, id);
    return rect ? *rect : RECT{};
}

// The settings page's controls that stand in its rows.
constexpr int kPageRows[] = {IDC_POLL_INTERVAL_LABEL, IDC_POLL_INTERVAL,   IDC_TRAY_NOTIFICATIONS, IDC_THROTTLE_LABEL,
                             IDC_THROTTLE,            IDC_LOG_TO_FILE,     IDC_LOG_FILE_PATH,      IDC_BROWSE_LOG_FILE,
                             IDC_PLAY_SOUND,          IDC_SOUND_FILE_PATH, IDC_BROWSE_SOUND_FILE};

bool InPageRows(int id) { return std::find(std::begin(kPageRows), std::end(kPageRows), id) != std::end(kPageRows); }

// How far the rows can give up height: the band under OK and Cancel down to the size grip, the
// rules list down to its lowest height, the tab area until the settings page's last row meets the
// group's margin.
struct Slack {
    int bottomBand;
    int rulesList;
    int tabs;
};

Slack SlackOf(const MainLayoutBase& base) {
    int blockBottom = 0;
    for (const int id : {IDOK, IDCANCEL, IDC_VERSION_LINK}) blockBottom = std::max(blockBottom, static_cast<int>(Base(base, id).bottom));
    const RECT grip = Base(base, IDC_MAIN_SIZE_GRIP);
    const int clientHeight = static_cast<int>(base.client.cy);
    const int bandMin = grip.bottom > grip.top ? clientHeight - static_cast<int>(grip.top) : 0;
    int lastRow = 0;
    for (const int id : kPageRows) lastRow = std::max(lastRow, static_cast<int>(Base(base, id).bottom));
    const RECT group = Base(base, IDC_SETTINGS_GROUP);
    return {std::max(0, clientHeight - blockBottom - bandMin),
            std::max(0, Height(Base(base, IDC_RULES_LIST)) - base.rulesListMin),
            std::max(0, static_cast<int>(group.bottom) - lastRow - base.pageMargin)};
}

// The row of rule buttons and the gaps between them, as alternating parts: button, gap, button...
struct RowPart {
    int natural;
    int minimum;
};

std::vector<RowPart> RowParts(const MainLayoutBase& base) {
    std::vector<RowPart> parts;
    const RECT* previous = nullptr;
    for (const auto& [id, textWidth] : base.ruleButtons) {
        const RECT* rect = Find(base.controls, id);
        if (!rect) continue;
        if (previous) {
            const int gap = std::max(0, static_cast<int>(rect->left - previous->right));
            parts.push_back({gap, std::min(gap, base.buttonGapMin)});
        }
        parts.push_back({Width(*rect), std::min(Width(*rect), textWidth)});
        previous = rect;
    }
    return parts;
}

// What the row can give up before every part is at its minimum.
int RowSlack(const std::vector<RowPart>& parts) {
    int slack = 0;
    for (const RowPart& part : parts) slack += part.natural - part.minimum;
    return slack;
}

}  // namespace

std::vector<std::pair<int, RECT>> LayOutMainWindow(const MainLayoutBase& base, SIZE client) {
    const int dx = static_cast<int>(client.cx - base.client.cx);
    const int dy = static_cast<int>(client.cy - base.client.cy);

    // The height change: the band under OK first (only ever given up), then half each to the
    // rules list and the tab area, each no lower than its minimum while the other can still give.
    const Slack slack = SlackOf(base);
    const int band = dy < 0 ? std::max(dy, -slack.bottomBand) : 0;
    const int rest = dy - band;
    int rulesDy = rest / 2;
    int tabsDy = rest - rulesDy;
    if (tabsDy < -slack.tabs) {
        tabsDy = -slack.tabs;
        rulesDy = rest - tabsDy;
    }
    if (rulesDy < -slack.rulesList) {
        rulesDy = -slack.rulesList;
        tabsDy = rest - rulesDy;
    }

    std::vector<std::pair<int, RECT>> placed;
    placed.reserve(base.controls.size());
    for (const auto& [id, from] : base.controls) {
        RECT r = from;
        const auto shift = [&r](int x, int y) { OffsetRect(&r, x, y); };
        switch (id) {
        case IDC_RULES_GROUP:
        case IDC_RULES_LIST:
            r.right += dx;
            r.bottom += rulesDy;
            break;
        case IDC_TABS:
        case IDC_RECENT_ALERTS:
        case IDC_PROCESSES_LIST:
        case IDC_SETTINGS_GROUP:
            r.right += dx;
            r.top += rulesDy;
            r.bottom += rulesDy + tabsDy;
            break;
        case IDC_LOG_FILE_PATH:
        case IDC_SOUND_FILE_PATH:
            r.right += dx;
            shift(0, rulesDy);
            break;
        case IDC_BROWSE_LOG_FILE:
        case IDC_BROWSE_SOUND_FILE:
            shift(dx, rulesDy);
            break;
        case IDC_APPLY: {
            // At the right end of the first row, in line with the browse buttons.
            const RECT browse = Base(base, IDC_BROWSE_LOG_FILE);
            const RECT row = Base(base, IDC_POLL_INTERVAL);
            const int width = Width(from), height = Height(from);
            r.left = browse.right - width;
            r.top = row.top + (Height(row) - height) / 2;
            r.right = r.left + width;
            r.bottom = r.top + height;
            shift(dx, rulesDy);
            break;
        }
        case IDC_STATUS:
            r.right += dx;
            shift(0, rest);
            break;
        case IDC_VERSION_LINK: {
            shift(0, rest);
            // Narrower than it opened, the link gives up its empty end before it meets OK.
            const int okLeft = static_cast<int>(Base(base, IDOK).left) + dx;
            r.right = std::min(r.right, static_cast<LONG>(std::max(static_cast<int>(r.left), okLeft - base.controlGap)));
            break;
        }
        case IDOK:
        case IDCANCEL:
            shift(dx, rest);
            break;
        case IDC_MAIN_SIZE_GRIP:
            shift(dx, dy);
            break;
        default:
            if (InPageRows(id)) shift(0, rulesDy);
            break;
        }
        placed.emplace_back(id, r);
    }

    // The rule buttons: below the rules list; at the opening width or wider the left ones stay and
    // the last two follow the right edge, narrower every part shrinks by the same share of what it
    // can give up, so the row ends where the list ends.
    const std::vector<RowPart> parts = RowParts(base);
    const int rowSlack = RowSlack(parts);
    const int shrink = dx < 0 ? std::min(-dx, rowSlack) : 0;
    std::int64_t naturalSoFar = 0, minimumSoFar = 0;
    int left = 0;
    std::size_t part = 0;
    for (const auto& button : base.ruleButtons) {
        const int id = button.first;
        const RECT* from = Find(base.controls, id);
        if (!from) continue;
        const RECT first = Base(base, base.ruleButtons.front().first);
        const auto edge = [&](std::int64_t natural, std::int64_t minimum) {
            // Boundaries are placed from the running totals, so rounding never adds up.
            const std::int64_t give = rowSlack > 0 ? (natural - minimum) * shrink / rowSlack : 0;
            return static_cast<int>(first.left + natural - give);
        };
        if (part > 0) {  // the gap before this button
            naturalSoFar += parts[part].natural;
            minimumSoFar += parts[part].minimum;
            ++part;
        }
        left = edge(naturalSoFar, minimumSoFar);
        naturalSoFar += parts[part].natural;
        minimumSoFar += parts[part].minimum;
        ++part;
        RECT r{left, from->top + rulesDy, edge(naturalSoFar, minimumSoFar), from->bottom + rulesDy};
        const bool followsRight = id == IDC_IMPORT_RULES || id == IDC_EXPORT_RULES;
        if (dx >= 0 && followsRight) OffsetRect(&r, dx, 0);
        for (auto& [placedId, rect] : placed) {
            if (placedId == id) rect = r;
        }
    }
    return placed;
}

SIZE MainWindowMinimumClient(const MainLayoutBase& base) {
    const Slack slack = SlackOf(base);
    const int rowSlack = RowSlack(RowParts(base));
    // OK and Cancel follow the right edge; the link must still end before OK.
    const RECT link = Base(base, IDC_VERSION_LINK);
    const RECT ok = Base(base, IDOK);
    const int linkNeeds = static_cast<int>(link.left) + base.linkTextWidth + base.controlGap - static_cast<int>(ok.left);
    const int widthGive = std::min(rowSlack, -linkNeeds);
    return {base.client.cx - std::max(0, widthGive),
            base.client.cy - static_cast<LONG>(slack.bottomBand + slack.rulesList + slack.tabs)};
}

}  // namespace quenmarl
