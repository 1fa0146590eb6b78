#pragma once
// The window metrics behind `$w..` (current window) and `$h..` (main window)
// names and the `$win` / `$wino` strings. Sizes in pixels, text in cells.
#include <array>
#include <optional>
#include <string_view>

namespace tarvo {
class TextScreen;
}

namespace tarvo::sysvars {

struct WindowInfo {
    int rows = 25, columns = 80;              // text rows and columns of the window
    int width = 320, height = 150;            // pixels
    int left = 0, top = 0;                    // pixels from the canvas corner
    int cell_width = 4, cell_height = 6;      // pixels of one text cell
    int font = 0;                             // screen font of the attribute
    int cursor_row = 0, cursor_column = 0;    // cells, from 0
    int scroll_x = 0, scroll_y = 0;           // pixels
    int number = 1;                           // window number (1: whole screen)
    int flags = 0;
    int foreground = 7, background = 0;       // colour indexes of the attribute
    int screen_rows = 25, screen_columns = 80;
    int capacity_rows = 25, capacity_columns = 80;
    int canvas_height = 150;
};

// The two-letter codes in table order.
inline constexpr std::array<std::string_view, 24> kMetricCodes = {
    "tr", "ts", "gr", "gs", "mr", "ms", "fr", "fs", "fb", "rs", "pr", "ps",
    "hr", "hs", "mn", "rh", "rd", "rf", "sf", "bf", "sr", "ss", "rp", "sp"};

// Index of a code pair (case-insensitive), nullopt when unknown.
std::optional<int> metric_index(std::string_view pair);
// The value of metric `index` of a window.
int metric_value(const WindowInfo& w, int index);

// The current window (main == false) or the whole screen of `screen`;
// defaults of a 80 x 25 screen when there is none.
WindowInfo window_info(const TextScreen* screen, bool main);

}  // namespace tarvo::sysvars
