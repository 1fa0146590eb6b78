/*
 * Sizes a popup menu from its entries, places it inside the window and gives one row rectangle per
 * entry.
 */
#include "host/window/popup_menu_view.h"

#include "host/port/popup_choice.h"

#include <algorithm>

namespace tarvo::window {

int PopupMenuLayout::entry_at(int x, int y) const {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].contains(x, y)) return int(i);
    return -1;
}

PopupMenuLayout popup_menu_layout(const std::vector<std::string>& entries, int x, int y, int glyph_width,
                                  int line_height, int window_width, int window_height) {
    // 60 is the smallest width. The 4 pixels of height are the 2-pixel border at the top and at
    // the bottom.
    int width = 60, height = 4;
    for (const std::string& e : entries) {
        if (PopupChoice::separator(e)) {
            height += kPopupSeparatorHeight;
            continue;
        }
        // Each label adds 24 pixels of margin to its width in glyphs.
        width = std::max(width, utf8_length(PopupChoice::label(e)) * glyph_width + 24);
        height += line_height;
    }
    PopupMenuLayout l;
    // Shifted left and up to fit, but never past 0. A menu larger than the window therefore starts
    // at the corner and runs over the edge.
    l.frame = {std::max(0, std::min(x, window_width - width)), std::max(0, std::min(y, window_height - height)), width,
               height};
    int top = l.frame.y + 2;
    for (const std::string& e : entries) {
        int h = PopupChoice::separator(e) ? kPopupSeparatorHeight : line_height;
        // Rows are inset by the 2-pixel border, so a point on the border is in no row.
        l.rows.push_back({l.frame.x + 2, top, width - 4, h});
        top += h;
    }
    return l;
}

}  // namespace tarvo::window
