/*
 * Maps screen RGB colours onto the terminal's palette and builds the escape sequences that bring
 * the terminal from what it shows to a wanted grid. paint first places the view, then composes a
 * full terminal-sized frame of band, screen and margin cells, and diffs it against shown_. For
 * each difference it emits cursor moves, colour changes and characters. It keeps cursor_row_,
 * cursor_column_ and colours_ in step with what was sent, so later steps and later paints can skip
 * sequences the terminal already obeys.
 */
#include "host/terminal/screen_painter.h"

#include "platform/codepages/code_page.h"

#include <algorithm>
#include <array>
#include <climits>

namespace tarvo::terminal {

namespace {

// The sixteen colours as the text modes define them, in the terminal's (ANSI) order.
constexpr std::array<Rgb, 16> kBasic = {{{0, 0, 0},
                                         {170, 0, 0},
                                         {0, 170, 0},
                                         {170, 85, 0},
                                         {0, 0, 170},
                                         {170, 0, 170},
                                         {0, 170, 170},
                                         {170, 170, 170},
                                         {85, 85, 85},
                                         {255, 85, 85},
                                         {85, 255, 85},
                                         {255, 255, 85},
                                         {85, 85, 255},
                                         {255, 85, 255},
                                         {85, 255, 255},
                                         {255, 255, 255}}};

// Squared distance is enough for comparing. Its maximum, 3 × 255², fits easily in an int.
int distance(Rgb a, Rgb b) {
    int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

// The xterm colour of number 16-255.
Rgb indexed_colour(int n) {
    // Grey ramp: 232 gives 8 and 255 gives 238, in steps of 10.
    if (n >= 232) {
        auto v = uint8_t(8 + 10 * (n - 232));
        return {v, v, v};
    }
    n -= 16;
    // Cube levels are 0, 95, 135, 175, 215 and 255. For n = 196, 180 / 36 = 5, 30 % 6 = 0 and 180
    // % 6 = 0, which gives (255, 0, 0).
    auto level = [](int i) { return uint8_t(i == 0 ? 0 : 55 + 40 * i); };
    return {level(n / 36), level(n / 6 % 6), level(n % 6)};
}

// Number of a cursor move: how many bytes "ESC [ r ; c H" takes.
int digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

}  // namespace

// Any depth other than basic16 searches 16-255. The strict < keeps the lowest number among equal
// distances.
int nearest_terminal_colour(Rgb colour, ColourDepth depth) {
    int best = 0, best_distance = INT_MAX;
    if (depth == ColourDepth::basic16) {
        for (int i = 0; i < 16; ++i)
            if (int d = distance(colour, kBasic[std::size_t(i)]); d < best_distance) best = i, best_distance = d;
        return best;
    }
    for (int i = 16; i < 256; ++i)
        if (int d = distance(colour, indexed_colour(i)); d < best_distance) best = i, best_distance = d;
    return best;
}

// Clamped so the divisions and frame sizes in paint stay valid. Clearing shown_ makes its size
// mismatch, which forces a full redraw.
void ScreenPainter::set_terminal_size(int rows, int columns) {
    term_rows_ = std::max(rows, 1);
    term_columns_ = std::max(columns, 1);
    shown_.clear();
}

void ScreenPainter::place_view(int rows, int columns, int caret_row, int caret_column, int band_rows) {
    // One axis at a time: centred when the screen fits, else scrolled just far
    // enough that the caret stays in view.
    auto place = [](int size, int room, int caret, int origin) {
        // For example, size 25 in room 30 gives origin 2.
        if (size <= room) return (room - size) / 2;
        // origin is negative when scrolled, so first is the first screen line shown. Example: size
        // 50, room 20, origin -10 gives first 10; a caret at 35 moves first to 16; the clamp to
        // 0-30 keeps it, so the result is -16.
        int first = -origin;
        // A negative caret keeps the current scroll.
        if (caret >= 0) {
            if (caret < first) first = caret;
            if (caret >= first + room) first = caret - room + 1;
        }
        first = std::clamp(first, 0, size - room);
        return -first;
    };
    // origin_row_ is in terminal rows, so band_rows is taken off before placing and added back
    // after. The room left for the screen is at least one row.
    origin_row_ = band_rows + place(rows, std::max(1, term_rows_ - band_rows), caret_row, origin_row_ - band_rows);
    origin_column_ = place(columns, term_columns_, caret_column, origin_column_);
}

void ScreenPainter::move_to(std::string& out, int row, int column) {
    if (row == cursor_row_ && column == cursor_column_) return;
    // A forward move on the same row uses the shorter relative form, which needs a known column.
    if (row == cursor_row_ && column > cursor_column_ && cursor_column_ >= 0) {
        out += "\x1b[" + std::to_string(column - cursor_column_) + "C";
    } else if (column == 0 && row == 0) {
        out += "\x1b[H";
    } else {
        // Terminal coordinates count from 1.
        out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
    }
    cursor_row_ = row;
    cursor_column_ = column;
}

int ScreenPainter::terminal_colour(Rgb colour) {
    const std::uint32_t key = std::uint32_t(colour.r) << 16 | std::uint32_t(colour.g) << 8 | colour.b;
    // A 64-slot direct-mapped cache. A collision only replaces the slot and recomputes.
    CachedColour& slot = colour_cache_[(key ^ key >> 7 ^ key >> 15) & 63];
    if (slot.rgb != key) slot = {key, nearest_terminal_colour(colour, depth_)};
    return slot.number;
}

void ScreenPainter::colour_part(std::string& out, Rgb colour, bool background) {
    switch (depth_) {
    case ColourDepth::basic16: {
        int n = terminal_colour(colour);
        // Numbers 8-15 use the bright range. For example, foreground 12 gives 30 + 4 + 60 = 94.
        out += std::to_string((background ? 40 : 30) + (n & 7) + (n >= 8 ? 60 : 0));
        break;
    }
    case ColourDepth::indexed256:
        out += background ? "48;5;" : "38;5;";
        out += std::to_string(terminal_colour(colour));
        break;
    case ColourDepth::direct:
        out += background ? "48;2;" : "38;2;";
        out += std::to_string(colour.r) + ";" + std::to_string(colour.g) + ";" + std::to_string(colour.b);
        break;
    }
}

void ScreenPainter::set_colours(std::string& out, const PaintCell& cell) {
    // Margin cells all use the terminal's defaults, so their colours are not compared.
    if (colours_known_ && colours_.margin == cell.margin &&
        (cell.margin || (colours_.foreground == cell.foreground && colours_.background == cell.background)))
        return;
    if (cell.margin) {
        out += "\x1b[0m";
    } else {
        std::string parts;
        bool fg = !colours_known_ || colours_.margin || !(colours_.foreground == cell.foreground);
        bool bg = !colours_known_ || colours_.margin || !(colours_.background == cell.background);
        // Colours that map to the same terminal colour need no sequence either.
        if (colours_known_ && !colours_.margin && depth_ != ColourDepth::direct) {
            fg = fg && terminal_colour(colours_.foreground) != terminal_colour(cell.foreground);
            bg = bg && terminal_colour(colours_.background) != terminal_colour(cell.background);
        }
        if (fg) colour_part(parts, cell.foreground, false);
        if (bg) {
            if (!parts.empty()) parts += ';';
            colour_part(parts, cell.background, true);
        }
        // Both parts can be skipped, in which case no sequence is written.
        if (!parts.empty()) out += "\x1b[" + parts + "m";
    }
    colours_ = cell;
    colours_known_ = true;
}

std::string ScreenPainter::paint(const std::vector<PaintCell>& grid, int rows, int columns, int caret_row,
                                 int caret_column, bool caret_visible, const std::vector<PaintCell>& band) {
    std::string out;
    // Only whole rows of band count, capped so that at least one terminal row remains for the
    // screen. For example, 170 band cells on 80 columns give 2 rows.
    const int band_rows = std::min(int(band.size()) / term_columns_, term_rows_ - 1);
    place_view(rows, columns, caret_row, caret_column, band_rows);
    const std::size_t size = std::size_t(term_rows_) * std::size_t(term_columns_);
    std::vector<PaintCell> wanted(size);
    for (int r = 0; r < term_rows_; ++r)
        for (int c = 0; c < term_columns_; ++c) {
            int sr = r - origin_row_, sc = c - origin_column_;
            PaintCell& cell = wanted[std::size_t(r) * term_columns_ + c];
            if (r < band_rows)
                cell = band[std::size_t(r) * term_columns_ + c];
            else if (sr >= 0 && sr < rows && sc >= 0 && sc < columns && std::size_t(sr) * columns + sc < grid.size())
                cell = grid[std::size_t(sr) * columns + sc];
            else
                cell = PaintCell{U' ', {}, {}, true};
        }
    // After the clear the terminal shows default-coloured blanks. Seeding shown_ with margin cells
    // means margins need no writing, and the cursor position is marked unknown so the first move
    // is absolute.
    if (shown_.size() != size) {
        // Everything anew: the margins cleared at once, then every screen cell.
        out += "\x1b[0m\x1b[2J";
        colours_known_ = true;
        colours_ = PaintCell{U' ', {}, {}, true};
        shown_.assign(size, PaintCell{U' ', {}, {}, true});
        cursor_row_ = cursor_column_ = -1;
    }
    for (int r = 0; r < term_rows_; ++r) {
        const std::size_t base = std::size_t(r) * term_columns_;
        int c = 0;
        while (c < term_columns_) {
            if (wanted[base + c] == shown_[base + c]) {
                ++c;
                continue;
            }
            // Bridge a short gap of unchanged cells in the current colours
            // when writing them costs fewer bytes than moving over them.
            if (cursor_row_ == r && cursor_column_ >= 0 && cursor_column_ < c) {
                int gap = c - cursor_column_;
                // A relative move costs 3 + digits(gap) bytes. A gap of 3 costs 3 ≤ 4, so it is
                // bridged; a gap of 5 costs more than 5, so it is not.
                bool bridge = gap <= 3 + digits(gap);
                for (int g = cursor_column_; bridge && g < c; ++g) {
                    const PaintCell& cell = wanted[base + g];
                    // Bridged cells must be single-byte ASCII in the current colours, so exactly
                    // gap bytes rewrite what is already shown.
                    bridge = colours_known_ && cell.margin == colours_.margin &&
                             (cell.margin || (cell.foreground == colours_.foreground && cell.background == colours_.background)) &&
                             cell.character < 0x80;
                }
                if (bridge) {
                    for (int g = cursor_column_; g < c; ++g) append_utf8(out, wanted[base + g].character);
                    cursor_column_ = c;
                }
            }
            move_to(out, r, c);
            const PaintCell& cell = wanted[base + c];
            set_colours(out, cell);
            append_utf8(out, cell.character);
            shown_[base + c] = cell;
            ++c;
            // Writing the last column leaves the cursor where terminals disagree.
            cursor_column_ = c < term_columns_ ? c : -1;
            if (cursor_column_ < 0) cursor_row_ = -1;
        }
    }
    int tr = caret_row + origin_row_, tc = caret_column + origin_column_;
    bool visible = caret_visible && caret_row >= 0 && tr >= 0 && tr < term_rows_ && tc >= 0 && tc < term_columns_;
    if (visible) move_to(out, tr, tc);
    // The cursor-style sequence is sent only while the caret is visible and the style has changed.
    if (visible && caret_style_ != style_sent_) {
        out += "\x1b[" + std::to_string(caret_style_) + " q";
        style_sent_ = caret_style_;
    }
    // cursor_shown_ starts at -1, so the first paint always sends either show or hide.
    if (int want = visible ? 1 : 0; want != cursor_shown_) {
        out += visible ? "\x1b[?25h" : "\x1b[?25l";
        cursor_shown_ = want;
    }
    return out;
}

}  // namespace tarvo::terminal
