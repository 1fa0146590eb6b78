#pragma once
// A procedure's menu bar drawn in text: the titles (level 0 items) on one
// row, the items of the open title dropped down below it. F10 opens the bar,
// Left/Right choose the title, Down or Enter open its items, Up/Down move,
// Enter chooses, Esc closes. Items are counted from 0 over the whole list,
// as the window counts them.
#include "host/port/host_port.h"
#include "host/terminal/key_decoder.h"
#include "host/terminal/screen_painter.h"

#include <vector>

namespace tarvo::terminal {

class TextMenuBar {
public:
    explicit TextMenuBar(std::vector<HostMenuItem> items) : items_(std::move(items)) {}

    bool empty() const { return items_.empty(); }
    bool is_open() const { return open_; }

    // A decoded key while the bar is shown: true when the bar took it;
    // `chosen` gets the chosen item (from 0), else -1.
    bool key(const TerminalEvent& e, int& chosen);
    // A click at `column` of the bar's row: opens the title there; false when none is there.
    bool click(int column);
    // Draws the bar into `bar` (one row, its own width) and the open items over
    // `grid` (rows x columns) from `first_row`, shifted left by `column_shift`
    // (where the bar lies further right than the grid).
    void paint(std::vector<PaintCell>& bar, std::vector<PaintCell>& grid, int first_row, int rows, int columns,
               int column_shift) const;

private:
    std::vector<int> titles() const;
    std::vector<int> items_under(int title) const;
    std::vector<int> title_columns() const;  // where each title's text starts on the bar

    std::vector<HostMenuItem> items_;
    bool open_ = false;  // the bar has the keyboard
    int title_ = 0;      // the chosen title (index into items_)
    int entry_ = -1;     // the chosen item of its list (index into items_); -1: the list is closed
};

}  // namespace tarvo::terminal
