#pragma once
// A message box drawn in text over the screen's cells: caption in the frame,
// the text, the buttons with the focused one inverted. It keeps the box's
// state and answers keys and clicks; the host paints it and feeds it.
#include "host/port/host_port.h"
#include "host/terminal/screen_painter.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvo::terminal {

class TextMessageBox {
public:
    // default_button counts from 1; out of range means the first button.
    TextMessageBox(std::string_view caption, std::string_view text, MessageButtons buttons, int default_button);

    // A key code: Enter takes the focused button, Esc the set's cancel answer
    // (none for Yes/No), Tab and the arrows move the focus, a letter takes the
    // button whose text starts with it.
    std::optional<MessageAnswer> key(int code);
    // A click on a screen cell: the button under it, as last painted.
    std::optional<MessageAnswer> click(int row, int column) const;
    // Draws the box centred over a grid of rows x columns.
    void paint(std::vector<PaintCell>& grid, int rows, int columns);

private:
    std::string caption_;
    std::vector<std::string> lines_;
    std::vector<std::pair<MessageAnswer, std::string>> buttons_;
    MessageAnswer cancel_;
    int focus_ = 0;
    int button_row_ = -1;
    std::vector<std::pair<int, int>> button_columns_;  // first and end column of each button
};

}  // namespace tarvo::terminal
