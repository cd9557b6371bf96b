// Where the main window's controls go at a client size, from where they stood when it opened.
//
// Extra height is shared by the rules list and the tab area (half each); when the window is made
// smaller than it opened, the empty band under OK and Cancel goes first, then both share the loss,
// the tab area down to what the settings page needs and the rules list down to a few rows. Extra
// width goes to the lists, the tab area and the two path fields. The rule buttons keep their sizes
// at the opening width and more; narrower, they and their gaps shrink evenly towards the width
// their texts need. Apply stands at the right end of the settings page's first row.
#pragma once

#include <windows.h>

#include <vector>

namespace quenmarl {

// The opening layout, in client pixels.
struct MainLayoutBase {
    SIZE client{};
    std::vector<std::pair<int, RECT>> controls;  // each control the layout moves, by id
    // The rule buttons in their row order, with the width each one's text needs.
    std::vector<std::pair<int, int>> ruleButtons;
    int buttonGapMin = 0;    // the narrowest gap between two rule buttons
    int rulesListMin = 0;    // the lowest height of the rules list
    int pageMargin = 0;      // the space under the settings page's last row inside its group
    int linkTextWidth = 0;   // what the version link's text needs
    int controlGap = 0;      // between the version link and OK
};

// Every control of the base, placed for the client size.
std::vector<std::pair<int, RECT>> LayOutMainWindow(const MainLayoutBase& base, SIZE client);

// The smallest client size at which nothing overlaps or leaves its frame.
SIZE MainWindowMinimumClient(const MainLayoutBase& base);

}  // namespace quenmarl
