#pragma once
// The TextScreen: the emulated character screen the runtime draws on. Two
// layers: a pixel canvas (canvas.h) that the window paints, and a grid of
// cells (16-bit character, 16-bit attribute) that remembers what was written
// where, for re-reading the screen, print-screen, copying and the mouse.
//
// All positions and sizes are in tenths of a pixel. Text goes to the current
// window and is clipped to it. RuntimeThreads draw (workers share the screen:
// each operation holds the screen's lock while it runs, never per pixel); the
// window thread only reads or swaps the canvas through canvas_slot(). The
// host is told about changed pixels and the caret through HostPort (which may
// be null: then nothing is reported).
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/port/host_port.h"
#include "host/screen/attribute.h"
#include "host/screen/canvas.h"

namespace tarvo {

class GlyphSource;

struct Cell {
    uint16_t character = ' ';  // 0-255 internal code page, larger: Unicode (see display_string.h)
    uint16_t attribute = kDefaultAttribute;
    bool operator==(const Cell&) const = default;
};

struct ScreenOptions {
    int columns = 80, rows = 25;        // logical text size
    int capacity_columns = 0;           // 0: the logical size
    int capacity_rows = 0;
    int bits_per_pixel = 8;             // 4, 8 or 24
    int palette_entries = 0;            // 0: 16 for 4 bits, else 256
    uint16_t default_attribute = kDefaultAttribute;
    bool text_mode = false;             // windows snap to whole cells
    bool graphic_mode = false;          // the configuration's graphic mode: the graphics statements draw
    // A screen nobody watches (headless): text cells of plain ASCII are drawn
    // into the canvas only when something looks at the canvas or draws on it
    // otherwise, so that a run that never shows its pixels renders no glyph.
    // The pixels are the same as when drawn at once.
    bool glyphs_on_demand = false;
};

// Window flags of open_window.
enum WindowFlags : int {
    kWindowShadow = 0x10,
    kWindowFrame = 0x200,       // enlarged by 160 tenths of a pixel for a frame
    kWindowOwnBitmap = 0x400,   // drawn into its own 24-bit bitmap
};

inline constexpr int kFirstWindowNumber = 2;
inline constexpr int kLastWindowNumber = 105;

// A rectangle in tenths of a pixel, right and bottom exclusive.
struct Rect10 {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

// One window (text region) of the screen; number 1 is the full screen.
struct ScreenWindow {
    int number = 1;
    Rect10 rect;                      // tenths of a pixel
    int cursor_row10 = 0, cursor_column10 = 0;
    uint16_t attribute = kDefaultAttribute;
    int flags = 0;
    int caret_shape = ' ';
    int scroll_x = 0, scroll_y = 0;
    std::shared_ptr<Canvas> own_bitmap;  // flag 0x400
    // The area under the window and its shadow, put back on close.
    PixelRect saved_pixels;
    std::vector<uint8_t> saved_pixel_data;
    int saved_row = 0, saved_column = 0, saved_rows = 0, saved_columns = 0;
    std::vector<Cell> saved_cells;
};

class TextScreen {
public:
    explicit TextScreen(const ScreenOptions& options = {}, HostPort* host = nullptr);
    // With screen font 0 from the start (the canvas is made once).
    TextScreen(const ScreenOptions& options, HostPort* host, std::shared_ptr<GlyphSource> font);
    ~TextScreen();
    TextScreen(const TextScreen&) = delete;
    TextScreen& operator=(const TextScreen&) = delete;

    void set_host(HostPort* host) { host_ = host; }
    bool graphic_mode() const { return options_.graphic_mode; }
    HostPort* host() const { return host_; }

    // --- fonts -----------------------------------------------------------
    // Installs screen font `number` (0-127). Font 0 sets the cell size: the
    // canvas is made anew for columns x rows cells and the screen cleared.
    // Without a font the cell is 4 x 6 pixels and glyphs are left blank.
    void set_font(int number, std::shared_ptr<GlyphSource> font);
    // Whether screen font `number` is installed.
    bool has_font(int number) const;
    // Screen font `number`, or font 0 when that one is not installed.
    std::shared_ptr<GlyphSource> font(int number) const;
    int cell_width10() const { return cell_w10_; }
    int cell_height10() const { return cell_h10_; }

    // --- geometry --------------------------------------------------------
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    int capacity_columns() const { return cap_columns_; }
    int capacity_rows() const { return cap_rows_; }
    int width() const;      // canvas pixels
    int height() const;
    int width10() const { return width() * 10; }
    int height10() const { return height() * 10; }
    // Changes the logical size; the canvas is made anew and the screen cleared.
    void resize(int columns, int rows);

    // --- canvas ----------------------------------------------------------
    CanvasSlot& canvas_slot() {
        draw_owed_cells();
        return canvas_;
    }
    std::shared_ptr<Canvas> canvas() const {
        draw_owed_cells();
        return canvas_.get();
    }
    void set_palette_entry(int index, Rgb colour);
    std::vector<ColourPair>& extended_colours() {
        draw_owed_cells();
        return extended_;
    }
    AttributeTable& attribute_table() { return attribute_table_; }
    const AttributeTable& attribute_table() const { return attribute_table_; }

    // --- operations of the runtime ----------------------------------------
    // Draws a display string at (row10, column10) in the current window:
    // attribute -1 keeps the attribute found in each cell; length < 0 means
    // the text ends at byte 0. Leaves the window's cursor behind the text.
    void put_text(int row10, int column10, int attribute, const char* text, int length);
    void put_text(int row10, int column10, int attribute, std::string_view text) {
        put_text(row10, column10, attribute, text.data(), int(text.size()));
    }
    // Pushes a window; returns its number, or 0 when all numbers are taken.
    int open_window(int top10, int left10, int height10, int width10, int attribute, int flags);
    // Pops the current window and puts back the area under it. Window 1 stays.
    void close_window();
    // Pops the current window leaving what it shows (text, frame, shadow) on
    // the screen below it. Window 1 stays.
    void release_window();
    void fill_box(int left10, int top10, int width10, int height10, int colour);
    // Moves the cells of a block of whole cells (screen rows and columns,
    // clipped to the current window and the screen) up by `lines` (down when
    // negative); the rows left behind are spaces in `attribute`.
    void scroll_cells(int top, int left, int rows, int columns, int lines, int attribute);
    // Has the host show the whole canvas again.
    void refresh();
    void draw_line(int x1_10, int y1_10, int x2_10, int y2_10, int colour);
    void set_attribute(int attribute);
    int attribute() const;
    // Caret in cell coordinates of the screen; repeated requests for the
    // same place are not sent again.
    void set_cursor(int row, int column);
    void set_cursor_shape(int shape);  // -1 keeps
    int cursor_shape() const;          // the current window's
    void begin_update();
    void end_update();
    // The cell under a point; coordinates beyond the screen are clamped.
    Cell cell_at(int row10, int column10) const;
    // Scrolls the visible part of an oversized screen: bar 0 horizontal, 1
    // vertical; amount in pixels, added to the offset and clamped.
    void scroll_view(int amount, int bar);
    int view_x() const { return view_x_; }
    int view_y() const { return view_y_; }
    void set_view_size(int width, int height);  // the host's client area in pixels

    // --- pixel-level drawing for the graphics statements -------------------
    void fill_pixels(PixelRect r, int colour);

    // --- windows ---------------------------------------------------------
    // The current window record; valid until the next window operation.
    const ScreenWindow& current_window() const { return windows_.back(); }
    int window_count() const {
        std::lock_guard lock(mutex_);
        return int(windows_.size());
    }
    bool window_open(int number) const;

    // --- cells -----------------------------------------------------------
    // The cell at grid position (row, column) of the logical screen.
    Cell cell(int row, int column) const;
    // `count` cells of a row from `column` as a display string of the internal
    // page (characters beyond it as 2 0xFD lo hi), without attributes; cells
    // beyond the logical screen are left out.
    std::string read_text(int row, int column, int count) const;
    // Clears the whole screen to spaces in the attribute.
    void clear(int attribute);
    // The grid as UTF-8, one line per logical row, trailing blanks removed.
    std::string text_dump() const;
    // `columns` cells of a row from `column` (clipped to the logical screen)
    // as UTF-8, control characters as blanks, trailing blanks removed.
    std::string row_text(int row, int column, int columns) const;

    // The logical screen's cells with the colours they need, taken under one
    // lock, for a host that shows the cells itself (a terminal). No glyph is drawn.
    struct CellView {
        int rows = 0, columns = 0;
        std::vector<Cell> cells;  // row by row
        std::vector<Rgb> palette;
        std::vector<ColourPair> extended;
    };
    void copy_cells(CellView& out) const;

private:
    std::string row_text_locked(int row, int column, int columns) const;
    void make_canvas();
    Cell& grid(int row, int column) { return cells_[size_t(row) * cap_columns_ + column]; }
    const Cell& grid(int row, int column) const { return cells_[size_t(row) * cap_columns_ + column]; }
    void changed(PixelRect r);
    void draw_cell(Canvas& c, int x0, int y0, uint16_t ch, uint16_t attr);
    // draw_cell now, or for a screen with glyphs on demand (the screen's own
    // canvas, a character whose glyph no code page changes) when the canvas
    // is next needed.
    void put_cell(Canvas& c, int x0, int y0, uint16_t ch, uint16_t attr);
    // Draws the cells put_cell left for later, in their order.
    void draw_owed_cells() const;
    // Where drawing of the current window goes: its own bitmap or the screen canvas.
    std::shared_ptr<Canvas> drawing_canvas(int& origin_x, int& origin_y) const;
    GlyphSource* font_for(uint16_t attr) const;
    int snap_row(int row10, uint16_t attr) const;
    int next_window_number();

    mutable std::recursive_mutex mutex_;  // one operation at a time
    HostPort* host_;
    ScreenOptions options_;
    int columns_, rows_, cap_columns_, cap_rows_;
    int cell_w10_ = 40, cell_h10_ = 60;
    CanvasSlot canvas_;
    std::vector<Cell> cells_;
    std::vector<ColourPair> extended_;
    AttributeTable attribute_table_;
    std::vector<std::shared_ptr<GlyphSource>> fonts_;
    struct OwedCell {
        int x0, y0;
        uint16_t character, attribute;
    };
    mutable std::vector<OwedCell> owed_cells_;  // on the screen's canvas
    std::vector<ScreenWindow> windows_;  // the stack, bottom first; back() is current
    int next_number_ = kFirstWindowNumber;
    int update_depth_ = 0;
    PixelRect pending_;
    int caret_row_ = -1, caret_column_ = -1, caret_shape_sent_ = -2;
    int view_x_ = 0, view_y_ = 0, view_w_ = 0, view_h_ = 0;
};

}  // namespace tarvo
