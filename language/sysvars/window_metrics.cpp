/*
 * Maps two-letter metric codes to table indexes and table indexes to WindowInfo fields, and fills
 * a WindowInfo from a text screen. window_info reads the whole-screen sizes first. For the current
 * window it then overwrites them with the window's rectangle, cursor, scroll and attribute.
 * metric_value reads those fields in kMetricCodes order.
 */
#include "language/sysvars/window_metrics.h"

#include "host/screen/text_screen.h"

namespace tarvo::sysvars {

std::optional<int> metric_index(std::string_view pair) {
    if (pair.size() != 2) return std::nullopt;
    // OR-ing with 0x20 lowers ASCII capitals, so "TR" and "tr" both give index 0.
    char a = static_cast<char>(pair[0] | 0x20), b = static_cast<char>(pair[1] | 0x20);
    for (std::size_t i = 0; i < kMetricCodes.size(); ++i)
        if (kMetricCodes[i][0] == a && kMetricCodes[i][1] == b) return static_cast<int>(i);
    return std::nullopt;
}

int metric_value(const WindowInfo& w, int index) {
    switch (index) {
    case 0: return w.rows;
    case 1: return w.columns;
    case 2: return w.height;
    case 3: return w.width;
    case 4: return w.top;
    case 5: return w.left;
    case 6: return w.cell_height;
    case 7: return w.cell_width;
    case 8: return w.font;
    case 9: return w.cursor_row;
    // Indexes 10 and 11 give the cursor in pixels, e.g. row 3 with 6-pixel cells gives 18.
    case 10: return w.cursor_row * w.cell_height;
    case 11: return w.cursor_column * w.cell_width;
    case 12: return w.scroll_y;
    case 13: return w.scroll_x;
    case 14: return w.number;
    case 15: return w.screen_rows;
    case 16: return w.canvas_height;
    case 17: return w.flags;
    case 18: return w.foreground;
    case 19: return w.background;
    case 20: return w.screen_columns;
    case 21: return w.cursor_column;
    case 22: return w.capacity_rows;
    case 23: return w.capacity_columns;
    // Any index outside 0-23 reads as 0.
    default: return 0;
    }
}

WindowInfo window_info(const TextScreen* screen, bool main) {
    WindowInfo w;
    if (!screen) return w;
    // The fallbacks 40 and 60 give the 4 by 6 pixel cells of the WindowInfo defaults.
    int cw10 = screen->cell_width10() > 0 ? screen->cell_width10() : 40;
    int ch10 = screen->cell_height10() > 0 ? screen->cell_height10() : 60;
    w.cell_width = cw10 / 10;
    w.cell_height = ch10 / 10;
    w.screen_rows = screen->rows();
    w.screen_columns = screen->columns();
    w.capacity_rows = screen->capacity_rows();
    w.capacity_columns = screen->capacity_columns();
    w.canvas_height = screen->height();
    w.rows = screen->rows();
    w.columns = screen->columns();
    w.width = screen->width();
    w.height = screen->height();
    // The whole screen keeps number 1, a zero cursor and scroll, and the default colours.
    if (main) return w;
    const ScreenWindow& cur = screen->current_window();
    w.number = cur.number;
    w.left = cur.rect.left / 10;
    w.top = cur.rect.top / 10;
    w.width = cur.rect.width() / 10;
    w.height = cur.rect.height() / 10;
    // Rows and columns divide the rectangle, before its division by 10, by the undivided cell
    // size, e.g. a height of 1500 over 60 gives 25 rows.
    w.rows = cur.rect.height() / ch10;
    w.columns = cur.rect.width() / cw10;
    w.cursor_row = cur.cursor_row10 / ch10;
    w.cursor_column = cur.cursor_column10 / cw10;
    w.scroll_x = cur.scroll_x;
    w.scroll_y = cur.scroll_y;
    w.flags = cur.flags;
    // An attribute of 0x0172 yields font 1, background 7 and foreground 2.
    w.font = cur.attribute >> 8;
    w.foreground = cur.attribute & 0x0F;
    w.background = (cur.attribute >> 4) & 0x0F;
    return w;
}

}  // namespace tarvo::sysvars
