#pragma once
// Where a popup menu's entries go in the window: a raised frame at the asked
// client position, moved left and up as far as needed to stay inside the
// window; one line per item, a thin line per separator, as the drop-down
// lists of the menu bar draw them.
#include "host/window/drawn_message_box.h"

#include <string>
#include <vector>

namespace tarvo::window {

struct PopupMenuLayout {
    BoxRect frame;
    std::vector<BoxRect> rows;  // one per entry, separators included

    // The entry under a point (from 0), -1 outside the frame or on its border.
    int entry_at(int x, int y) const;
};

inline constexpr int kPopupSeparatorHeight = 6;

PopupMenuLayout popup_menu_layout(const std::vector<std::string>& entries, int x, int y, int glyph_width,
                                  int line_height, int window_width, int window_height);

}  // namespace tarvo::window
