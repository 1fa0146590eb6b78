#pragma once
// A message box drawn inside the program's own window, for when the desktop
// cannot show one (no dialog helper, no fonts for it). It keeps the box's
// state and geometry; the window host paints it and feeds it keys and clicks.
// A box that could not be shown never counts as an answer.
#include "host/port/host_port.h"

#include <optional>
#include <string>
#include <vector>

namespace tarvo::window {

struct BoxRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

struct BoxButton {
    MessageAnswer answer;
    std::string text;  // UTF-8
};

// The buttons of a button set, left to right.
std::vector<BoxButton> message_box_buttons(MessageButtons buttons);

// Keys the box understands; everything else is `other`.
enum class BoxKey { enter, escape, next, previous, other };

class DrawnMessageBox {
public:
    // default_button counts from 1; out of range means the first button.
    DrawnMessageBox(std::string caption, std::string text, MessageButtons buttons, int default_button);

    struct Layout {
        BoxRect frame, caption_bar;
        std::vector<std::string> lines;  // the text wrapped to fit the area
        int text_x = 0, text_y = 0, line_height = 0;
        std::vector<BoxRect> buttons;
    };
    // Centred in an area of area_w x area_h pixels, for glyphs of glyph_w x glyph_h;
    // long lines wrap at spaces, and a text taller than the area ends in "...".
    Layout layout(int glyph_w, int glyph_h, int area_w, int area_h) const;
    // The same, centred in `area` of the window (its visible part).
    Layout layout_in(int glyph_w, int glyph_h, const BoxRect& area) const;

    // Enter takes the focused button; Esc the set's cancel answer (none for Yes/No);
    // Tab and the arrows move the focus.
    std::optional<MessageAnswer> key(BoxKey k);
    // A typed character: the button whose text starts with it (either case).
    std::optional<MessageAnswer> letter(char32_t c);
    // A left click at (x, y) on a button of that layout.
    std::optional<MessageAnswer> click(const Layout& at, int x, int y);

    const std::string& caption() const { return caption_; }
    const std::vector<std::string>& lines() const { return lines_; }
    const std::vector<BoxButton>& buttons() const { return buttons_; }
    int focus() const { return focus_; }

private:
    std::string caption_;
    std::vector<std::string> lines_;
    std::vector<BoxButton> buttons_;
    MessageAnswer cancel_;
    int focus_ = 0;
};

// The part of a window's canvas area the user can see, in window pixels: the
// area (window pixels, from `area_top` down) cut to the desktop's bounds
// `desk` given in screen pixels, with the window's top left at (wx, wy).
// A window wholly off the desktop gives its whole area.
BoxRect visible_area(int wx, int wy, int w, int h, int area_top, const BoxRect& desk);

// Characters (code points) of a UTF-8 text: its width in cells.
int utf8_length(std::string_view text);
// A UTF-8 line cut into pieces of at most `cells` characters, at the last space where there is one.
std::vector<std::string> wrap_line(const std::string& line, int cells);

}  // namespace tarvo::window
