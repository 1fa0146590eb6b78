#pragma once
// The on-screen keyboards of the large toolbar: a text keyboard of five rows
// in three layouts (English, Czech, Slovak), each with a shifted variant, and
// a numeric pad. The keyboard is drawn in a runtime window at the bottom of
// the TextScreen; a click on a key gives its key code. Shift and the layout
// key change the keyboard; Ctrl and Alt apply to the next letter.
#include <string>
#include <vector>

namespace tarvo {
class TextScreen;
}

namespace tarvo::keyboard {

struct ScreenKey {
    int row = 0, column = 0, width = 1, height = 1;  // cells of the keyboard grid
    std::string label;                               // UTF-8
    int code = 0;                                    // key code; negative: a key of the keyboard itself
};

struct ScreenKeyPress {
    bool hit = false;     // the click was on a key that gives a code
    int code = 0;
    bool redraw = false;  // the keyboard changed (layout, Shift, Ctrl, Alt)
};

class ScreenKeyboard {
public:
    enum Kind { text, numeric };
    enum Layout { english, czech, slovak };
    static constexpr int kShiftKey = -1, kLayoutKey = -2, kCtrlKey = -3, kAltKey = -4;

    explicit ScreenKeyboard(Kind kind);

    Kind kind() const { return kind_; }
    Layout layout() const { return layout_; }
    bool shifted() const { return shifted_; }
    // The keys as they are now, and the grid size in cells.
    const std::vector<ScreenKey>& keys() const { return keys_; }
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    // A click on grid cell (row, column).
    ScreenKeyPress press(int row, int column);

    // Where the keyboard's grid starts on the screen (set when it is drawn).
    int origin_row = 0, origin_column = 0;

private:
    void build();
    Kind kind_;
    Layout layout_ = czech;
    bool shifted_ = false, ctrl_ = false, alt_ = false;
    std::vector<ScreenKey> keys_;
    int columns_ = 0, rows_ = 0;
};

// Draws the keyboard in a new window at the bottom centre of the screen,
// replacing the window `previous` (0: none) when it is still the current one.
// Returns the window number (0 when no window could be opened).
int draw_screen_keyboard(TextScreen& screen, ScreenKeyboard& keyboard, int previous);
// Closes the keyboard's window when it is the current one.
void remove_screen_keyboard(TextScreen& screen, int window);
// A click at screen cell (row, column) while the keyboard is shown.
ScreenKeyPress press_screen_keyboard(ScreenKeyboard& keyboard, int window, const TextScreen& screen, int row,
                                     int column);

}  // namespace tarvo::keyboard
