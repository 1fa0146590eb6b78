/*
 * Keeps a grid of character cells with attributes and paints them as glyphs into a pixel canvas,
 * through a stack of windows whose top one receives text, scrolling and drawing. Caller positions
 * are in tenths of a pixel: cell_w10_ and cell_h10_ turn them into cells, and division by 10 turns
 * them into pixels. Every change reports its pixel rectangle to the host, and these rectangles are
 * merged between begin_update and end_update. Opening a window saves the pixels and cells under it
 * for close_window to put back, while a window with its own bitmap draws into a separate 24-bit
 * canvas that the host shows. With glyphs_on_demand, printable-ASCII cells may be queued and drawn
 * later; other drawing flushes the queue first so paint order holds.
 */
#include "host/screen/text_screen.h"

#include <algorithm>

#include "platform/codepages/code_page.h"
#include "host/fonts/glyph_source.h"
#include "host/screen/display_string.h"

namespace tarvo {

namespace {

// These round toward negative infinity for b > 0, where plain division truncates toward zero.
// floor_div(-5, 10) is -1 rather than 0, ceil_div(5, 10) is 1 and ceil_div(-5, 10) is 0.
int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int ceil_div(int a, int b) { return -floor_div(-a, b); }

// Gives the bounding box of two rectangles. An empty one is ignored, so an empty PixelRect can
// start an accumulation.
PixelRect unite(PixelRect a, const PixelRect& b) {
    if (b.empty()) return a;
    if (a.empty()) return b;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

}  // namespace

TextScreen::TextScreen(const ScreenOptions& options, HostPort* host) : TextScreen(options, host, nullptr) {}

// The cell size is font 0's cell in tenths of a pixel. The capacities never fall below the visible
// size.
TextScreen::TextScreen(const ScreenOptions& options, HostPort* host, std::shared_ptr<GlyphSource> font)
    : host_(host), options_(options), columns_(std::max(options.columns, 1)), rows_(std::max(options.rows, 1)) {
    cap_columns_ = std::max(options.capacity_columns, columns_);
    cap_rows_ = std::max(options.capacity_rows, rows_);
    attribute_table_.set_default(options.default_attribute);
    fonts_.resize(128);
    if (font) {
        cell_w10_ = font->cell_width() * 10;
        cell_h10_ = font->cell_height() * 10;
        fonts_[0] = std::move(font);
    }
    make_canvas();
}

TextScreen::~TextScreen() = default;

// Rebuilds everything for the current columns_, rows_ and cell size. Owed cells are drawn into the
// old canvas first, and the palette carries over only when its entry count still matches. The
// window stack becomes a single full-screen window numbered 1, and clear repaints, so earlier
// contents are lost.
void TextScreen::make_canvas() {
    draw_owed_cells();
    int cw = cell_w10_ / 10, ch = cell_h10_ / 10;
    int entries = options_.palette_entries ? options_.palette_entries : (options_.bits_per_pixel == 4 ? 16 : 256);
    std::vector<Rgb> palette;
    if (auto old = canvas_.get()) palette = old->palette();
    if (int(palette.size()) != entries) palette = default_palette(entries);
    canvas_.swap(std::make_shared<Canvas>(columns_ * cw, rows_ * ch, options_.bits_per_pixel, std::move(palette)));
    cap_columns_ = std::max(cap_columns_, columns_);
    cap_rows_ = std::max(cap_rows_, rows_);
    // Rows of the logical screen only (every access stays within them), a
    // row as long as the widest screen.
    cells_.assign(size_t(rows_ + 1) * cap_columns_, Cell{' ', options_.default_attribute});
    ScreenWindow full;
    full.number = 1;
    full.rect = {0, 0, columns_ * cell_w10_, rows_ * cell_h10_};
    full.attribute = options_.default_attribute;
    windows_.assign(1, full);
    next_number_ = kFirstWindowNumber;
    clear(options_.default_attribute);
}

// These are the pixel sizes of the current canvas.
int TextScreen::width() const { return canvas_.get()->width(); }
int TextScreen::height() const { return canvas_.get()->height(); }

// Only font 0 defines the cell grid. Replacing or removing it rebuilds the canvas and clears the
// screen; without it the grid falls back to 40 by 60 tenths, that is 4 by 6 pixels. Out-of-range
// numbers are ignored.
void TextScreen::set_font(int number, std::shared_ptr<GlyphSource> font) {
    std::lock_guard lock(mutex_);
    if (number < 0 || number >= int(fonts_.size())) return;
    fonts_[number] = std::move(font);
    if (number == 0) {
        if (fonts_[0]) {
            cell_w10_ = fonts_[0]->cell_width() * 10;
            cell_h10_ = fonts_[0]->cell_height() * 10;
        } else {
            cell_w10_ = 40;
            cell_h10_ = 60;
        }
        make_canvas();
    }
}

bool TextScreen::has_font(int number) const {
    std::lock_guard lock(mutex_);
    return number >= 0 && number < int(fonts_.size()) && fonts_[number] != nullptr;
}

// An empty or out-of-range slot falls back to font 0, so the result is null only when font 0 is
// empty too.
std::shared_ptr<GlyphSource> TextScreen::font(int number) const {
    std::lock_guard lock(mutex_);
    if (number >= 0 && number < int(fonts_.size()) && fonts_[number]) return fonts_[number];
    return fonts_.empty() ? nullptr : fonts_[0];
}

void TextScreen::resize(int columns, int rows) {
    std::lock_guard lock(mutex_);
    columns_ = std::max(columns, 1);
    rows_ = std::max(rows, 1);
    make_canvas();
}

// Owed cells are drawn before the entry changes, so they come out as if they had been drawn at
// once. The whole screen is reported because any pixel may use the entry.
void TextScreen::set_palette_entry(int index, Rgb colour) {
    std::lock_guard lock(mutex_);
    draw_owed_cells();
    canvas_.get()->set_palette_entry(index, colour);
    changed({0, 0, width(), height()});
}

// The font number comes from the attribute. An empty slot falls back to font 0, which may itself
// be null; draw_cell then paints only the background.
GlyphSource* TextScreen::font_for(uint16_t attr) const {
    int f = attribute_font(attr);
    if (f < int(fonts_.size()) && fonts_[f]) return fonts_[f].get();
    return fonts_[0].get();
}

namespace {

// Printable ASCII is the same character in every internal code page, so its
// glyph does not change when the page does before the cell is drawn.
bool same_in_every_page(uint16_t ch) { return ch >= 0x20 && ch <= 0x7E; }

}  // namespace

// Only printable ASCII going to the screen canvas is deferred. Any other cell flushes the queue
// first, so queued cells are never painted later over something drawn after them.
void TextScreen::put_cell(Canvas& c, int x0, int y0, uint16_t ch, uint16_t attr) {
    if (options_.glyphs_on_demand && same_in_every_page(ch) && &c == canvas_.get().get()) {
        owed_cells_.push_back({x0, y0, ch, attr});
        return;
    }
    draw_owed_cells();
    draw_cell(c, x0, y0, ch, attr);
}

// The list is swapped out under the lock and drawn into whatever canvas is current then.
// make_canvas flushes before its swap, so queued cells never land on a new canvas.
void TextScreen::draw_owed_cells() const {
    if (!options_.glyphs_on_demand) return;  // nothing is ever owed: no lock to take
    std::lock_guard lock(mutex_);
    if (owed_cells_.empty()) return;
    std::vector<OwedCell> owed;
    owed.swap(owed_cells_);
    // Drawing changes only the canvas's pixels, not what this screen knows.
    auto* self = const_cast<TextScreen*>(this);
    std::shared_ptr<Canvas> canvas = canvas_.get();
    for (const OwedCell& c : owed) self->draw_cell(*canvas, c.x0, c.y0, c.character, c.attribute);
}

int TextScreen::snap_row(int row10, uint16_t attr) const {
    GlyphSource* f = font_for(attr);
    int offset10 = f ? f->vertical_offset() * 10 : 0;
    // Example: with cell_h10_ = 160 and no vertical offset, row10 = 330 gives row 2. Positions
    // above the screen give negative rows.
    return floor_div(row10 + offset10, cell_h10_);
}

// Inside begin_update/end_update, rectangles are merged into pending_ and presented once at the
// end; otherwise each goes to the host at once.
void TextScreen::changed(PixelRect r) {
    if (r.empty()) return;
    if (update_depth_ > 0) {
        pending_ = unite(pending_, r);
        return;
    }
    if (host_) host_->present(r);
}

// x0, y0 is the pixel corner of the cell. A negative corner skips the cell entirely, and a cell
// crossing the right or bottom edge is cut by w and h. Glyph bytes hold one pixel each, and
// nonzero means foreground.
void TextScreen::draw_cell(Canvas& c, int x0, int y0, uint16_t ch, uint16_t attr) {
    const int cw = cell_w10_ / 10, chh = cell_h10_ / 10;
    if (x0 < 0 || y0 < 0) return;
    AttributeInks inks = attribute_inks(attr, c, extended_);
    GlyphSource* font = font_for(attr);
    if (!font || font->cell_width() <= 0 || font->cell_height() <= 0) {
        c.fill({x0, y0, x0 + cw, y0 + chh}, inks.background);
        return;
    }
    const uint8_t* g = font->glyph(ch);
    const int gw = font->cell_width(), gh = font->cell_height();
    const int w = std::min(cw, c.width() - x0), h = std::min(chh, c.height() - y0);
    const Ink fg = inks.foreground, bg = inks.background;
    for (int y = 0; y < h; ++y) {
        // rows and columns outside the font's own cell (a font smaller than the grid) are background
        const int inked_w = y < gh ? std::min(w, gw) : 0;
        // The clamp keeps src inside the glyph for rows beyond gh, whose inked width is 0 anyway.
        const uint8_t* src = g + size_t(std::min(y, gh - 1)) * gw;
        uint8_t* dst = c.row(y0 + y);
        switch (c.bits_per_pixel()) {
            case 8: {
                uint8_t* d = dst + x0;
                for (int x = 0; x < inked_w; ++x) d[x] = src[x] ? fg.index : bg.index;
                for (int x = inked_w; x < w; ++x) d[x] = bg.index;
                break;
            }
            case 24: {
                uint8_t* d = dst + 3 * x0;
                for (int x = 0; x < w; ++x, d += 3) {
                    const Rgb& k = x < inked_w && src[x] ? fg.rgb : bg.rgb;
                    // 24-bit pixels are stored in the order blue, green, red.
                    d[0] = k.b, d[1] = k.g, d[2] = k.r;
                }
                break;
            }
            default:  // 4 bits: the left pixel of a byte is its high half
                for (int x = 0; x < w; ++x) {
                    const uint8_t v = (x < inked_w && src[x] ? fg.index : bg.index) & 0x0F;
                    // Example: pixel x0 + x = 5 is written to the low half of byte 2.
                    uint8_t& b = dst[(x0 + x) / 2];
                    b = (x0 + x) & 1 ? uint8_t((b & 0xF0) | v) : uint8_t((b & 0x0F) | (v << 4));
                }
        }
    }
}

// row10 and column10 are in tenths of a pixel. A negative attribute keeps each cell's stored
// attribute until an attribute control in the text sets one. Those controls last only for this
// call, because the window's attribute is put back at the end.
void TextScreen::put_text(int row10, int column10, int attribute, const char* text, int length) {
    std::lock_guard lock(mutex_);
    if (!text) return;
    ScreenWindow& w = windows_.back();
    const uint16_t keep_attribute = w.attribute;
    const int keep_row10 = w.cursor_row10, keep_column10 = w.cursor_column10;
    const bool keep_cells = attribute < 0;
    uint16_t attr = keep_cells ? w.attribute : uint16_t(attribute);
    const int row = snap_row(row10, attr);
    int column = floor_div(column10, cell_w10_);
    // whole cells of the window and the logical screen
    const int first_col = std::max(ceil_div(w.rect.left, cell_w10_), 0);
    const int end_col = std::min(floor_div(w.rect.right, cell_w10_), columns_);
    const int first_row = std::max(ceil_div(w.rect.top, cell_h10_), 0);
    const int end_row = std::min(floor_div(w.rect.bottom, cell_h10_), rows_);
    const bool row_inside = row >= first_row && row < end_row;
    const int cw = cell_w10_ / 10, ch = cell_h10_ / 10;

    // a window with its own bitmap draws there, relative to its corner, and
    // leaves the screen's cells alone
    const bool own = w.own_bitmap != nullptr;
    std::shared_ptr<Canvas> canvas = own ? w.own_bitmap : canvas_.get();
    const int origin_x = own ? floor_div(w.rect.left, 10) : 0, origin_y = own ? floor_div(w.rect.top, 10) : 0;
    PixelRect dirty;
    DisplayReader reader(text, length);
    DisplayItem item;
    bool own_attribute = !keep_cells || own;  // an own bitmap has no cells to keep attributes from
    while (reader.next(item)) {
        if (item.kind == DisplayItem::attribute) {
            attr = item.value;
            own_attribute = true;
            continue;
        }
        if (item.kind == DisplayItem::format) continue;
        // Characters outside the window still advance column, so the cursor ends after the whole
        // text.
        if (row_inside && column >= first_col && column < end_col) {
            Cell& cell = grid(row, column);
            uint16_t a = own_attribute ? attr : cell.attribute;
            if (!own) cell = {item.value, a};
            put_cell(*canvas, column * cw - origin_x, row * ch - origin_y, item.value, a);
            dirty = unite(dirty, {column * cw, row * ch, column * cw + cw, row * ch + ch});
        }
        ++column;
    }
    w.attribute = keep_attribute;
    // An own bitmap keeps the window's cursor and is not reported, since its auxiliary window
    // shows it. On the screen canvas the cursor moves to the cell after the text and the changed
    // cells are reported.
    if (own) {
        w.cursor_row10 = keep_row10;
        w.cursor_column10 = keep_column10;
    } else {
        w.cursor_row10 = row * cell_h10_;
        w.cursor_column10 = column * cell_w10_;
        changed(dirty);
    }
}

// Numbers are handed out in rising order up to kLastWindowNumber. After that the lowest number not
// open is reused, and 0 means every number is in use.
int TextScreen::next_window_number() {
    if (next_number_ <= kLastWindowNumber) return next_number_++;
    for (int n = kFirstWindowNumber; n <= kLastWindowNumber; ++n)
        if (!window_open(n)) return n;
    return 0;
}

bool TextScreen::window_open(int number) const {
    std::lock_guard lock(mutex_);
    for (const auto& w : windows_)
        if (w.number == number) return true;
    return false;
}

int TextScreen::open_window(int top, int left, int height, int width, int attribute, int flags) {
    std::unique_lock lock(mutex_);
    const int number = next_window_number();
    if (number == 0) return 0;
    draw_owed_cells();
    uint16_t attr = uint16_t(attribute);
    // Font 0 in the attribute's high byte is replaced by the font of the default attribute.
    if (attribute_font(attr) == 0) {
        int f = attribute_font(attribute_table_.default_attribute());
        attr = uint16_t(attr | (f << 8));
    }
    // A frame adds 16 pixels (160 tenths) to each dimension.
    if (flags & kWindowFrame) {
        width += 160;
        height += 160;
    }
    // Text mode widens the window outward to whole cells. With cell_w10_ = 80, left 100 and width
    // 300 become left 80 and width 320.
    if (options_.text_mode) {
        int l = floor_div(left, cell_w10_) * cell_w10_, t = floor_div(top, cell_h10_) * cell_h10_;
        width = ceil_div(left + width - l, cell_w10_) * cell_w10_;
        height = ceil_div(top + height - t, cell_h10_) * cell_h10_;
        left = l;
        top = t;
    }
    const int screen_w10 = columns_ * cell_w10_, screen_h10 = rows_ * cell_h10_;
    // The rectangle is clamped onto the screen, and a negative width or height becomes zero.
    Rect10 r{std::clamp(left, 0, screen_w10), std::clamp(top, 0, screen_h10), 0, 0};
    r.right = std::clamp(left + std::max(width, 0), r.left, screen_w10);
    r.bottom = std::clamp(top + std::max(height, 0), r.top, screen_h10);

    Rect10 area = r;  // window and shadow
    int shadow_x = 0, shadow_y = 0;
    // The shadow is two cells by one in text mode, else 6 pixels. A side whose shadow would run
    // off the screen gets none.
    if (flags & kWindowShadow) {
        shadow_x = options_.text_mode ? 2 * cell_w10_ : 60;
        shadow_y = options_.text_mode ? cell_h10_ : 60;
        if (r.right + shadow_x <= screen_w10) area.right += shadow_x; else shadow_x = 0;
        if (r.bottom + shadow_y <= screen_h10) area.bottom += shadow_y; else shadow_y = 0;
    }

    ScreenWindow w;
    w.number = number;
    w.rect = r;
    w.attribute = attr;
    w.flags = flags;
    w.caret_shape = windows_.back().caret_shape;
    w.cursor_row10 = r.top;
    w.cursor_column10 = r.left;

    if (flags & kWindowOwnBitmap) {
        // drawn into a bitmap of its own that an auxiliary window shows; the
        // screen under it is not touched
        auto screen = canvas_.get();
        w.own_bitmap = std::make_shared<Canvas>(std::max(ceil_div(r.width(), 10), 1), std::max(ceil_div(r.height(), 10), 1),
                                                24, screen->palette());
        Canvas& own = *w.own_bitmap;
        own.fill({0, 0, own.width(), own.height()}, attribute_inks(attr, own, extended_).background);
        std::shared_ptr<const Canvas> shown = w.own_bitmap;
        windows_.push_back(std::move(w));
        // The host shows it in a window of its own, asked outside the lock; that
        // window closes when this one is removed and the host holds the last reference.
        HostPort* host = host_;
        // The host is called only after the lock is released.
        lock.unlock();
        if (host) host->open_aux_window("", shown);
        return number;
    }

    std::shared_ptr<Canvas> canvas = canvas_.get();
    // The pixels and cells under the window and its shadow are saved for close_window. Both ranges
    // are rounded outward and clamped to the screen.
    w.saved_pixels = canvas->clip({floor_div(area.left, 10), floor_div(area.top, 10), ceil_div(area.right, 10),
                                   ceil_div(area.bottom, 10)});
    w.saved_pixel_data = canvas->save(w.saved_pixels);
    w.saved_row = std::clamp(floor_div(area.top, cell_h10_), 0, rows_);
    w.saved_column = std::clamp(floor_div(area.left, cell_w10_), 0, columns_);
    w.saved_rows = std::clamp(ceil_div(area.bottom, cell_h10_), 0, rows_) - w.saved_row;
    w.saved_columns = std::clamp(ceil_div(area.right, cell_w10_), 0, columns_) - w.saved_column;
    w.saved_cells.reserve(size_t(std::max(w.saved_rows, 0)) * std::max(w.saved_columns, 0));
    // Cells are saved row by row, the order in which close_window reads them back.
    for (int y = 0; y < w.saved_rows; ++y)
        for (int x = 0; x < w.saved_columns; ++x) w.saved_cells.push_back(grid(w.saved_row + y, w.saved_column + x));
    windows_.push_back(std::move(w));

    // a new window starts empty in its attribute; the shadow is black
    AttributeInks inks = attribute_inks(attr, *canvas, extended_);
    PixelRect inside{floor_div(r.left, 10), floor_div(r.top, 10), ceil_div(r.right, 10), ceil_div(r.bottom, 10)};
    canvas->fill(inside, inks.background);
    const Ink black = canvas->ink(0);
    // The shadow is offset: the right strip starts shadow_y below the top, and the bottom strip
    // starts shadow_x right of the left edge.
    if (shadow_x) canvas->fill({inside.right, inside.top + shadow_y / 10, inside.right + shadow_x / 10,
                                inside.bottom + shadow_y / 10}, black);
    if (shadow_y) canvas->fill({inside.left + shadow_x / 10, inside.bottom, inside.right + shadow_x / 10,
                                inside.bottom + shadow_y / 10}, black);
    // Only cells wholly inside the window are blanked in the grid.
    for (int y = std::max(ceil_div(r.top, cell_h10_), 0); y < std::min(floor_div(r.bottom, cell_h10_), rows_); ++y)
        for (int x = std::max(ceil_div(r.left, cell_w10_), 0); x < std::min(floor_div(r.right, cell_w10_), columns_); ++x)
            grid(y, x) = {' ', attr};
    // The saved area is reported, which also covers the shadow.
    changed(windows_.back().saved_pixels);
    return number;
}

// The first window is never closed. Owed cells are drawn before the restore; drawn later, they
// would land on the restored pixels.
void TextScreen::close_window() {
    std::lock_guard lock(mutex_);
    if (windows_.size() <= 1) return;
    ScreenWindow w = std::move(windows_.back());
    windows_.pop_back();
    draw_owed_cells();
    canvas_.get()->restore(w.saved_pixels, w.saved_pixel_data);
    size_t i = 0;
    for (int y = 0; y < w.saved_rows; ++y)
        for (int x = 0; x < w.saved_columns; ++x) grid(w.saved_row + y, w.saved_column + x) = w.saved_cells[i++];
    changed(w.saved_pixels);
    set_cursor_shape(windows_.back().caret_shape);
}

void TextScreen::scroll_cells(int top, int left, int rows, int columns, int lines, int attribute) {
    std::lock_guard lock(mutex_);
    const ScreenWindow& w = windows_.back();
    if (w.own_bitmap) return;
    const int first_row = std::max({top, ceil_div(w.rect.top, cell_h10_), 0});
    const int end_row = std::min({top + rows, floor_div(w.rect.bottom, cell_h10_), rows_});
    const int first_col = std::max({left, ceil_div(w.rect.left, cell_w10_), 0});
    const int end_col = std::min({left + columns, floor_div(w.rect.right, cell_w10_), columns_});
    if (first_row >= end_row || first_col >= end_col) return;
    const int height = end_row - first_row;
    const Cell blank{' ', uint16_t(attribute)};
    std::shared_ptr<Canvas> canvas = canvas_.get();
    const int cw = cell_w10_ / 10, ch = cell_h10_ / 10;
    // rows are taken in the order that never reads a row already overwritten
    for (int i = 0; i < height; ++i) {
        const int y = lines >= 0 ? first_row + i : end_row - 1 - i;
        const int from = y + lines;
        for (int x = first_col; x < end_col; ++x) {
            Cell c = from >= first_row && from < end_row ? grid(from, x) : blank;
            grid(y, x) = c;
            put_cell(*canvas, x * cw, y * ch, c.character, c.attribute);
        }
    }
    changed({first_col * cw, first_row * ch, end_col * cw, end_row * ch});
}

void TextScreen::refresh() {
    std::lock_guard lock(mutex_);
    changed({0, 0, width(), height()});
}

// Pops the top window without restoring what lay under it, so its contents stay on screen. An
// own-bitmap window still goes through close_window, and the first window is kept.
void TextScreen::release_window() {
    std::lock_guard lock(mutex_);
    if (windows_.size() <= 1 || windows_.back().own_bitmap) return close_window();
    windows_.pop_back();
    set_cursor_shape(windows_.back().caret_shape);
}

// The caller holds mutex_. For an own bitmap, the origin is the window's corner in pixels, which
// callers subtract from screen coordinates.
std::shared_ptr<Canvas> TextScreen::drawing_canvas(int& origin_x, int& origin_y) const {
    const ScreenWindow& w = windows_.back();
    if (w.own_bitmap) {
        origin_x = floor_div(w.rect.left, 10);
        origin_y = floor_div(w.rect.top, 10);
        return w.own_bitmap;
    }
    origin_x = origin_y = 0;
    return canvas_.get();
}

// r is in screen pixels and colour is a palette index. Drawing into an own bitmap is not reported.
void TextScreen::fill_pixels(PixelRect r, int colour) {
    std::lock_guard lock(mutex_);
    draw_owed_cells();
    int ox, oy;
    std::shared_ptr<Canvas> canvas = drawing_canvas(ox, oy);
    r = canvas->clip({r.left - ox, r.top - oy, r.right - ox, r.bottom - oy});
    if (r.empty()) return;
    canvas->fill(r, canvas->ink(colour));
    if (canvas == windows_.back().own_bitmap) return;
    changed(r);
}

// Both edges are rounded down, so left 15 with width 30 covers pixels 1 to 3.
void TextScreen::fill_box(int left, int top, int width, int height, int colour) {
    std::lock_guard lock(mutex_);
    if (width <= 0 || height <= 0) return;
    fill_pixels({floor_div(left, 10), floor_div(top, 10), floor_div(left + width, 10), floor_div(top + height, 10)},
                colour);
}

void TextScreen::draw_line(int x1, int y1, int x2, int y2, int colour) {
    std::lock_guard lock(mutex_);
    int ax = floor_div(x1, 10), ay = floor_div(y1, 10), bx = floor_div(x2, 10), by = floor_div(y2, 10);
    // A horizontal or vertical line becomes a one-pixel-wide fill that includes both end points.
    if (ax == bx || ay == by) {
        fill_pixels({std::min(ax, bx), std::min(ay, by), std::max(ax, bx) + 1, std::max(ay, by) + 1}, colour);
        return;
    }
    draw_owed_cells();
    int ox, oy;
    std::shared_ptr<Canvas> canvas = drawing_canvas(ox, oy);
    ax -= ox, bx -= ox, ay -= oy, by -= oy;
    const Ink ink = canvas->ink(colour);
    // Other lines use Bresenham's integer error term. Each step moves x, y or both, ending exactly
    // at (bx, by).
    int dx = std::abs(bx - ax), sx = ax < bx ? 1 : -1, dy = -std::abs(by - ay), sy = ay < by ? 1 : -1;
    int err = dx + dy;
    PixelRect dirty{std::min(ax, bx), std::min(ay, by), std::max(ax, bx) + 1, std::max(ay, by) + 1};
    for (int x = ax, y = ay;;) {
        canvas->set_pixel(x, y, ink);
        if (x == bx && y == by) break;
        int e2 = 2 * err;
        if (e2 >= dy) err += dy, x += sx;
        if (e2 <= dx) err += dx, y += sy;
    }
    if (canvas != windows_.back().own_bitmap) changed(canvas->clip(dirty));
}

void TextScreen::set_attribute(int attribute) {
    std::lock_guard lock(mutex_);
    windows_.back().attribute = uint16_t(attribute);
}
int TextScreen::attribute() const {
    std::lock_guard lock(mutex_);
    return windows_.back().attribute;
}

// The caret position is sent to the host only when it changes.
void TextScreen::set_cursor(int row, int column) {
    std::lock_guard lock(mutex_);
    if (row == caret_row_ && column == caret_column_) return;
    caret_row_ = row;
    caret_column_ = column;
    if (host_) host_->set_caret(row, column);
}

// A negative shape resends the top window's current shape. Nothing is sent while an update is
// open, and a shape equal to the last one sent is skipped.
void TextScreen::set_cursor_shape(int shape) {
    std::lock_guard lock(mutex_);
    ScreenWindow& w = windows_.back();
    if (shape >= 0) w.caret_shape = shape;
    if (update_depth_ > 0 || w.caret_shape == caret_shape_sent_) return;
    caret_shape_sent_ = w.caret_shape;
    if (host_) host_->set_caret_shape(w.caret_shape);
}

int TextScreen::cursor_shape() const {
    std::lock_guard lock(mutex_);
    return windows_.back().caret_shape;
}

// Calls nest. Only the outermost clears pending_ and hides the caret by sending the shape ' '.
void TextScreen::begin_update() {
    std::lock_guard lock(mutex_);
    if (update_depth_++ > 0) return;
    pending_ = {};
    if (caret_shape_sent_ != ' ') {
        caret_shape_sent_ = ' ';
        if (host_) host_->set_caret_shape(' ');
    }
}

// An unmatched call at depth 0 is ignored. The outermost call presents the merged rectangle once
// and restores the top window's caret shape.
void TextScreen::end_update() {
    std::lock_guard lock(mutex_);
    if (update_depth_ == 0 || --update_depth_ > 0) return;
    PixelRect r = pending_;
    pending_ = {};
    if (!r.empty() && host_) host_->present(r);
    set_cursor_shape(-1);
}

// Coordinates in tenths are clamped onto the screen, so a cell is always returned. cell() instead
// returns an empty Cell outside the screen.
Cell TextScreen::cell_at(int row10, int column10) const {
    std::lock_guard lock(mutex_);
    int row = std::clamp(floor_div(row10, cell_h10_), 0, rows_ - 1);
    int column = std::clamp(floor_div(column10, cell_w10_), 0, columns_ - 1);
    return grid(row, column);
}

// Scrolling each bar by 0 re-clamps both offsets to the new view size.
void TextScreen::set_view_size(int width, int height) {
    std::lock_guard lock(mutex_);
    view_w_ = width;
    view_h_ = height;
    scroll_view(0, 0);
    scroll_view(0, 1);
}

// Bar 0 is horizontal and any other is vertical. The offset is limited to the part of the canvas
// beyond the view, or to 0 when no view size is set, and the screen is reported only when the
// offset moved.
void TextScreen::scroll_view(int amount, int bar) {
    std::lock_guard lock(mutex_);
    const int max_x = view_w_ > 0 ? std::max(width() - view_w_, 0) : 0;
    const int max_y = view_h_ > 0 ? std::max(height() - view_h_, 0) : 0;
    int& offset = bar == 0 ? view_x_ : view_y_;
    int before = offset;
    offset = std::clamp(offset + amount, 0, bar == 0 ? max_x : max_y);
    if (offset != before) changed({0, 0, width(), height()});
}

Cell TextScreen::cell(int row, int column) const {
    std::lock_guard lock(mutex_);
    if (row < 0 || column < 0 || row >= rows_ || column >= columns_) return {};
    return grid(row, column);
}

// Produces the encoding DisplayReader reads, so character 0x1234 becomes 2, 0xFD, 0x34, 0x12. A
// negative count gives an empty string.
std::string TextScreen::read_text(int row, int column, int count) const {
    std::lock_guard lock(mutex_);
    std::string out;
    if (row < 0 || row >= rows_) return out;
    for (int x = std::max(column, 0); x < std::min(column + std::max(count, 0), columns_); ++x) {
        uint16_t c = grid(row, x).character;
        if (c < 256) {
            out += char(c);
        } else {
            out += char(kWideControl);
            out += char(kWideMarker);
            out += char(c & 0xFF);
            out += char(c >> 8);
        }
    }
    return out;
}

// Only the visible columns_ by rows_ cells are reset, but the whole canvas is painted.
void TextScreen::clear(int attribute) {
    std::lock_guard lock(mutex_);
    uint16_t attr = uint16_t(attribute);
    for (int y = 0; y < rows_; ++y)
        for (int x = 0; x < columns_; ++x) grid(y, x) = {' ', attr};
    owed_cells_.clear();  // every pixel of the canvas is painted over
    std::shared_ptr<Canvas> canvas = canvas_.get();
    canvas->fill({0, 0, canvas->width(), canvas->height()}, attribute_inks(attr, *canvas, extended_).background);
    changed({0, 0, canvas->width(), canvas->height()});
}

// Each row gets trailing spaces trimmed by row_text_locked.
std::string TextScreen::text_dump() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (int y = 0; y < rows_; ++y) {
        out += row_text_locked(y, 0, columns_);
        out += '\n';
    }
    return out;
}

// The snapshot is row-major, columns_ cells per row, with the palette and extended colours
// alongside.
void TextScreen::copy_cells(CellView& out) const {
    std::lock_guard lock(mutex_);
    out.rows = rows_;
    out.columns = columns_;
    out.cells.resize(std::size_t(rows_) * std::size_t(columns_));
    for (int y = 0; y < rows_; ++y)
        for (int x = 0; x < columns_; ++x) out.cells[std::size_t(y) * columns_ + x] = grid(y, x);
    if (auto canvas = canvas_.get()) out.palette = canvas->palette();
    out.extended = extended_;
}

std::string TextScreen::row_text(int row, int column, int columns) const {
    std::lock_guard lock(mutex_);
    return row_text_locked(row, column, columns);
}

// Codes below 0x20 become spaces, single bytes pass through the code page's to_utf8, and wide
// characters go through append_utf8.
std::string TextScreen::row_text_locked(int row, int column, int columns) const {
    std::string line;
    if (row < 0 || row >= rows_) return line;
    for (int x = std::max(column, 0); x < std::min(column + columns, columns_); ++x) {
        uint16_t c = grid(row, x).character;
        if (c < 0x20) {
            line += ' ';
        } else if (c < 256) {
            char b = char(c);
            line += to_utf8(std::string_view(&b, 1));
        } else {
            append_utf8(line, c);
        }
    }
    // An all-space row gives npos + 1 = 0, so it is erased to an empty string.
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

}  // namespace tarvo
