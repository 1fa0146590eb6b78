#pragma once
// A popup menu drawn in text over the screen's cells: a framed column of
// items at the asked cell, moved left and up to stay on the screen, the
// current item inverted. The choice itself is PopupChoice's, so the same keys
// choose the same item as in the window and the headless host.
#include "host/port/popup_choice.h"
#include "host/terminal/screen_painter.h"

#include <optional>
#include <string>
#include <vector>

namespace tarvo::terminal {

class TextPopupMenu {
public:
    TextPopupMenu(std::vector<std::string> entries, int row, int column);

    // A key code: nothing while the menu stays open, else the chosen item (0: cancelled).
    std::optional<int> key(int code) { return choice_.key(code); }
    // A click on a screen cell: the item under it, 0 outside the frame, nothing
    // on a separator or the frame (the menu stays open).
    std::optional<int> click(int row, int column);
    void paint(std::vector<PaintCell>& grid, int rows, int columns);

private:
    PopupChoice choice_;
    int row_, column_;
    int top_ = -1, left_ = 0, width_ = 0, height_ = 0;  // the frame, as last painted
};

}  // namespace tarvo::terminal
