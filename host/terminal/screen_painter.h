#pragma once
// Turns the cell grid into the escape sequences of an xterm-compatible
// terminal. It remembers what the terminal shows and writes only the cells
// that changed: runs of one colour pair share one colour sequence, the cursor
// is moved only where the next changed cell is not where writing left it, and
// a short gap of unchanged cells in the current colours is written over
// instead of moving. A screen smaller than the terminal is centred; a larger
// one shows the part that holds the caret (scrolling to follow it).
#include "host/screen/canvas.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvo::terminal {

// How many colours the terminal can show.
enum class ColourDepth { basic16, indexed256, direct };

// One cell as the terminal shows it.
struct PaintCell {
    char32_t character = U' ';
    Rgb foreground{170, 170, 170}, background{0, 0, 0};
    bool margin = false;  // outside the screen: the terminal's own colours
    bool operator==(const PaintCell&) const = default;
};

// The terminal's colour number nearest to `colour`: 0-15 in ANSI order for
// basic16, 16-255 (colour cube and grey ramp) for indexed256.
int nearest_terminal_colour(Rgb colour, ColourDepth depth);

class ScreenPainter {
public:
    explicit ScreenPainter(ColourDepth depth) : depth_(depth) {}

    // The terminal's size; the next paint draws everything.
    void set_terminal_size(int rows, int columns);
    // The terminal was disturbed (resumed, restored): the next paint draws everything.
    void invalidate() { shown_.clear(); }
    int terminal_rows() const { return term_rows_; }
    int terminal_columns() const { return term_columns_; }

    // The sequences that make the terminal show `grid` (rows x columns, row
    // by row) with the caret at (caret_row, caret_column) of the screen,
    // hidden when `caret_visible` is false or the caret lies out of view.
    // `band` (whole terminal rows, may be empty) takes the top rows; the
    // screen is placed in the rows below it.
    std::string paint(const std::vector<PaintCell>& grid, int rows, int columns, int caret_row, int caret_column,
                      bool caret_visible, const std::vector<PaintCell>& band = {});

    // The caret's form for the next paints: 2 a block, 4 an underline (the
    // terminal's cursor styles); 0 leaves the terminal's own.
    void set_caret_style(int style) { caret_style_ = style; }

    // Where screen cell (0, 0) lies on the terminal (negative: scrolled out).
    int origin_row() const { return origin_row_; }
    int origin_column() const { return origin_column_; }

private:
    void place_view(int rows, int columns, int caret_row, int caret_column, int band_rows);
    void move_to(std::string& out, int row, int column);
    void set_colours(std::string& out, const PaintCell& cell);
    void colour_part(std::string& out, Rgb colour, bool background);
    // nearest_terminal_colour through a small cache: a screen uses few colours.
    int terminal_colour(Rgb colour);

    ColourDepth depth_;
    int term_rows_ = 24, term_columns_ = 80;
    int origin_row_ = 0, origin_column_ = 0;
    std::vector<PaintCell> shown_;  // what the terminal shows; empty: unknown
    // The terminal's cursor and colours as the last sequences left them; -1 unknown.
    int cursor_row_ = -1, cursor_column_ = -1;
    bool colours_known_ = false;
    PaintCell colours_;
    int cursor_shown_ = -1;
    int caret_style_ = 0, style_sent_ = 0;
    struct CachedColour {
        std::uint32_t rgb = 0xFFFFFFFF;  // no colour has this key
        int number = 0;
    };
    CachedColour colour_cache_[64];
};

}  // namespace tarvo::terminal
