/*
 * Checks the emulated character screen end to end: display-string parsing, text and clipping,
 * windows with shadows, frames and own bitmaps, update batching, caret reports, reading cells
 * back, headless glyphs on demand, sharing between threads and the pixel canvas beneath. Most
 * tests use cells of 40 x 60 tenths of a pixel (4 x 6 pixels, the size without a font and the size
 * of both test fonts). They write through put_text or the drawing calls, then compare cells
 * through cell(), text_dump() or read_text() and pixels through canvas(). RecordingHost stands in
 * for the window side and keeps what it is sent, so tests can assert what the host was told.
 * ScreenPair runs the same steps on a screen that draws at once and on one with glyphs on demand,
 * and requires equal pixels.
 */
#include "host/screen/text_screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepages/code_page.h"
#include "host/fonts/glyph_source.h"
#include "host/screen/canvas_png.h"
#include "host/screen/display_string.h"
#include "tests/support/temp_dir.h"

namespace tarvo {
namespace {

// 4 x 6 cells; a character's glyph is ink on its left column only, a space is empty.
class StripeGlyphs : public GlyphSource {
public:
    // Fixed 4 x 6 pixel cells match the screen's size without a font, so kCw and kCh stay valid
    // once this font is installed.
    int cell_width() const override { return 4; }
    int cell_height() const override { return 6; }
    // Every call fills the one shared mask, so a returned pointer holds only the latest glyph;
    // column 0 is ink for any code but a space, which lets tests find a character by its left
    // pixel column.
    const uint8_t* glyph(uint16_t code) override {
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 4; ++x) mask_[y * 4 + x] = code != ' ' && x == 0;
        return mask_;
    }

private:
    uint8_t mask_[24];
};

// Records the rectangles presented, the caret places and the caret shapes in call order; the input
// and message calls return fixed answers.
class RecordingHost : public HostPort {
public:
    void present(const PixelRect& r) override { presents.push_back(r); }
    void set_caret(int row, int column) override { carets.push_back({row, column}); }
    void set_caret_shape(int shape) override { shapes.push_back(shape); }
    void set_title(std::string_view) override {}
    void beep() override {}
    KeyCode wait_key(std::string_view, bool) override { return 0; }
    KeyCode poll_key() override { return 0; }
    MessageAnswer message_box(std::string_view, std::string_view, MessageButtons, MessageIcon, int) override {
        return MessageAnswer::ok;
    }
    std::vector<PixelRect> presents;
    std::vector<std::pair<int, int>> carets;
    std::vector<int> shapes;
};

// With 4 x 6 pixel cells, cell (row 2, column 3) starts at 2 * kCh = 120 and 3 * kCw = 120 tenths,
// which is pixel x 12, y 12.
constexpr int kCw = 40, kCh = 60;  // cell in tenths of a pixel

TEST(DisplayString, VisibleLength) {
    struct Case {
        std::string text;
        int length;
    };
    // Each case pairs raw bytes with visible cells: byte 1 takes an attribute byte and a font
    // byte, 2 followed by 0xFD takes a low and a high byte for one character, and a control cut
    // off by the end counts nothing; the explicit lengths keep the embedded 0 bytes.
    const Case cases[] = {
        {"abc", 3},
        {std::string("a\x01\x1E\x00" "bc", 6), 3},          // attribute change, font 0
        {std::string("\x02\xFD\x41\x01x", 5), 2},           // one 16-bit character
        {"a\x13" "b\x18" "c", 3},                            // formatting controls 19 and 24
        {std::string("ab\x01\x07", 4), 2},                  // control cut short by the end
        {"\x02" "a", 2},                                     // 2 without 0xFD is a character
    };
    for (const auto& c : cases) EXPECT_EQ(visible_length(c.text), c.length) << c.text.size();
    // zero-terminated: the font byte 0 of a control does not end the text
    const char z[] = "ab\x01\x07\x00" "cd";
    // Length -1 reads to the end byte 0, but this 0 is the font operand of control 1, so the scan
    // goes on through "cd": a, b, c and d make 4.
    EXPECT_EQ(visible_length(z, -1), 4);
}

TEST(DisplayString, ReaderYieldsAttributeAndWideCharacter) {
    // 0x1E then 0x02 after control 1 come back as 0x021E, low byte first, and 0x0C 0x01 after 2
    // 0xFD come back as 0x010C in the same order.
    std::string s("\x01\x1E\x02" "a\x02\xFD\x0C\x01", 8);
    DisplayReader r(s);
    DisplayItem item;
    ASSERT_TRUE(r.next(item));
    EXPECT_EQ(item.kind, DisplayItem::attribute);
    EXPECT_EQ(item.value, 0x021E);
    ASSERT_TRUE(r.next(item));
    EXPECT_EQ(item.value, 'a');
    ASSERT_TRUE(r.next(item));
    EXPECT_EQ(item.kind, DisplayItem::character);
    EXPECT_EQ(item.value, 0x010C);
    EXPECT_FALSE(r.next(item));
}

class ScreenTest : public ::testing::Test {
protected:
    // Builds the KOI8-CS tables for each ScreenTest; the dump test's expected UTF-8 is given for
    // that page.
    ScreenTest() : screen(options(), &host) { build_tables(kPageKoi8Cs); }
    // A 20 x 5 cell screen with no font: 4 x 6 pixel cells, 80 x 30 pixels at 8 bits.
    static ScreenOptions options() {
        ScreenOptions o;
        o.columns = 20;
        o.rows = 5;
        o.bits_per_pixel = 8;
        return o;
    }
    // Takes one byte per cell, so it suits only characters below 256 and ignores attributes.
    std::string row_text(int row) const {
        std::string s;
        for (int c = 0; c < screen.columns(); ++c) s += char(screen.cell(row, c).character);
        return s;
    }
    RecordingHost host;
    TextScreen screen;
};

TEST_F(ScreenTest, TextClippedAtTheWindowsLastColumn) {
    // window over columns 2-5, rows 1-2
    int n = screen.open_window(1 * kCh, 2 * kCw, 2 * kCh, 4 * kCw, 0x1F, 0);
    ASSERT_EQ(n, 2);
    // Attribute -1 keeps the 0x1F that open_window filled the window with; from column 3 only
    // columns 3, 4 and 5 fit, so "abc" is stored and "defgh" is dropped.
    screen.put_text(1 * kCh, 3 * kCw, -1, "abcdefgh");
    EXPECT_EQ(row_text(1), std::string("   abc              "));
    // nothing stored outside the window, on its row or left of it
    screen.put_text(1 * kCh, 0, 0x1F, "xy");
    EXPECT_EQ(screen.cell(1, 0).character, ' ');
    EXPECT_EQ(screen.cell(1, 1).character, ' ');
    screen.put_text(3 * kCh, 2 * kCw, 0x1F, "z");  // row below the window
    EXPECT_EQ(screen.cell(3, 2).character, ' ');
    // -1 kept the window's attribute found in the cells
    EXPECT_EQ(screen.cell(1, 3).attribute, 0x1F);
}

TEST_F(ScreenTest, PutTextStoresAttributesAndMovesTheCursor) {
    // a and b go to columns 1-2 in 0x4E, control 1 with 0x21 and font 0 switches the attribute,
    // then c lands at column 3 and character 0x010C at column 4, leaving the cursor at column 5.
    screen.put_text(2 * kCh, 1 * kCw, 0x4E, std::string("ab\x01\x21\x00" "c\x02\xFD\x0C\x01", 10));
    EXPECT_EQ(screen.cell(2, 1), (Cell{'a', 0x4E}));
    EXPECT_EQ(screen.cell(2, 3), (Cell{'c', 0x21}));
    EXPECT_EQ(screen.cell(2, 4), (Cell{0x010C, 0x21}));
    EXPECT_EQ(screen.current_window().cursor_column10, 5 * kCw);
    EXPECT_EQ(screen.current_window().cursor_row10, 2 * kCh);
    // the window's own attribute is back
    EXPECT_EQ(screen.attribute(), kDefaultAttribute);
    // a position inside a cell snaps to that cell
    screen.put_text(3 * kCh + 59, 2 * kCw + 39, -1, "q");
    EXPECT_EQ(screen.cell(3, 2).character, 'q');
}

TEST_F(ScreenTest, CellAtClampsBeyondTheScreen) {
    screen.put_text(4 * kCh, 19 * kCw, 0x07, "L");
    screen.put_text(4 * kCh, 0, 0x07, "B");
    // Row 5 is one past the last of 5 rows and clamps to row 4; column 20 clamps to 19, and
    // negative coordinates clamp to 0.
    EXPECT_EQ(screen.cell_at(5 * kCh, 0).character, 'B');          // one cell below the bottom
    EXPECT_EQ(screen.cell_at(5 * kCh + 5, 20 * kCw).character, 'L');
    EXPECT_EQ(screen.cell_at(100000, 100000).character, 'L');
    EXPECT_EQ(screen.cell_at(-10, -10).character, screen.cell(0, 0).character);
}

TEST_F(ScreenTest, WindowsRestoreTheAreaUnderThemAndShadow) {
    // Cells and pixels are set up in 0x70 and 0x17; the pixel indices copied below are compared
    // again after every window closes.
    screen.clear(0x70);
    screen.put_text(0, 0, 0x70, "01234567890123456789");
    screen.put_text(1 * kCh, 0, 0x17, "abcdefghijabcdefghij");
    std::string before = screen.text_dump();
    auto canvas = screen.canvas();
    std::vector<int> pixels;
    for (int y = 0; y < canvas->height(); ++y)
        for (int x = 0; x < canvas->width(); ++x) pixels.push_back(canvas->index_at(x, y));

    // Window 2 covers pixels x 8-27 and y 0-11; its shadow paints pixels only, which the checks
    // below confirm against both the cells and the canvas.
    int a = screen.open_window(0, 2 * kCw, 2 * kCh, 5 * kCw, 0x2F, kWindowShadow);
    EXPECT_EQ(screen.cell(1, 3), (Cell{' ', 0x2F}));  // a new window starts empty in its attribute
    EXPECT_EQ(screen.cell(2, 5).attribute, 0x70);  // the shadow leaves the cells alone
    EXPECT_EQ(canvas->index_at(20, 13), 0);        // but paints black: 6 pixels below the window
    EXPECT_EQ(canvas->index_at(30, 7), 0);         // and right of it, offset 6 pixels down
    EXPECT_EQ(canvas->index_at(12, 13), 7);        // not under the shadow's offset corner
    EXPECT_EQ(canvas->index_at(30, 3), 7);
    screen.put_text(0, 2 * kCw, -1, "WINDOW");
    // Opened over window 2 with a frame, it takes number 3; closing it first must bring back the
    // cells window 2 showed.
    int b = screen.open_window(kCh, 4 * kCw, 2 * kCh, 3 * kCw, 0x30, kWindowFrame);
    screen.put_text(kCh, 4 * kCw, -1, "X");
    EXPECT_EQ(screen.window_count(), 3);
    EXPECT_NE(screen.text_dump(), before);
    screen.close_window();
    EXPECT_EQ(screen.cell(0, 2).character, 'W');  // the first window came back
    screen.close_window();
    // Three closes for two windows: the third finds only window 1, which stays, so the count is 1
    // and the dump and every pixel index match the state before.
    screen.close_window();  // window 1 stays
    EXPECT_EQ(screen.window_count(), 1);
    EXPECT_EQ(screen.text_dump(), before);
    EXPECT_EQ(screen.cell(1, 5).attribute, 0x17);
    std::vector<int> after;
    for (int y = 0; y < canvas->height(); ++y)
        for (int x = 0; x < canvas->width(); ++x) after.push_back(canvas->index_at(x, y));
    EXPECT_EQ(after, pixels);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 3);
}

TEST_F(ScreenTest, WindowNumbersIncreaseThenReuseTheLowestFree) {
    std::vector<int> numbers;
    // Numbers 2 through 105 make 104 windows, every number there is, so the 105th request returns
    // 0.
    for (int i = 0; i < 104; ++i) numbers.push_back(screen.open_window(0, 0, kCh, kCw, 0x07, 0));
    EXPECT_EQ(numbers.front(), 2);
    EXPECT_EQ(numbers.back(), 105);
    EXPECT_EQ(screen.open_window(0, 0, kCh, kCw, 0x07, 0), 0);  // all taken
    screen.close_window();  // 105
    screen.close_window();  // 104
    // After 105 and 104 close, the lowest free number is 104, then 105; once all windows are
    // closed, numbering starts again at 2.
    EXPECT_EQ(screen.open_window(0, 0, kCh, kCw, 0x07, 0), 104);
    EXPECT_EQ(screen.open_window(0, 0, kCh, kCw, 0x07, 0), 105);
    for (int i = 0; i < 104; ++i) screen.close_window();
    EXPECT_EQ(screen.window_count(), 1);
    EXPECT_EQ(screen.open_window(0, 0, kCh, kCw, 0x07, 0), 2);
}

TEST(ScreenGlyphs, PaintForegroundAndBackgroundInEveryDepth) {
    // The same checks run at 4, 8 and 24 bits, compared through rgb_at and the palette so the
    // pixel format does not matter.
    for (int bpp : {4, 8, 24}) {
        SCOPED_TRACE(bpp);
        RecordingHost host;
        ScreenOptions o;
        o.columns = 6;
        o.rows = 3;
        o.bits_per_pixel = bpp;
        TextScreen screen(o, &host);
        screen.set_font(0, std::make_shared<StripeGlyphs>());
        screen.clear(0x20);
        // Attribute 0x4E gives foreground 0x0E and background 0x04; "a " covers cells 1-2 of row
        // 1, pixels x 4-11 and y 6-11, while clear(0x20) leaves background 0x02 around them.
        screen.put_text(kCh, 1 * kCw, 0x4E, "a ");
        auto c = screen.canvas();
        const auto& pal = c->palette();
        for (int y = 6; y < 12; ++y) {
            EXPECT_EQ(c->rgb_at(4, y), pal[0x0E]);  // ink column of 'a'
            for (int x = 5; x < 12; ++x) EXPECT_EQ(c->rgb_at(x, y), pal[0x04]) << x;
            EXPECT_EQ(c->rgb_at(3, y), pal[0x02]);   // left of the text: untouched
            EXPECT_EQ(c->rgb_at(12, y), pal[0x02]);  // right of it
        }
        EXPECT_EQ(c->rgb_at(4, 5), pal[0x02]);
        EXPECT_EQ(c->rgb_at(4, 12), pal[0x02]);
        // The last present is exactly the two cells written: left 4 and top 6 up to right 12 and
        // bottom 12, covering x 4-11 and y 6-11.
        ASSERT_FALSE(host.presents.empty());
        const PixelRect& r = host.presents.back();
        EXPECT_EQ(r.left, 4);
        EXPECT_EQ(r.top, 6);
        EXPECT_EQ(r.right, 12);
        EXPECT_EQ(r.bottom, 12);
    }
}

TEST_F(ScreenTest, WindowWithItsOwnBitmapLeavesTheScreenAlone) {
    screen.set_font(0, std::make_shared<StripeGlyphs>());
    screen.put_text(kCh, 0, 0x07, "under");
    const std::string dump = screen.text_dump();
    const int before = screen.canvas()->index_at(4, 7);
    // The window starts at screen pixel (4, 6), which is its bitmap's pixel (0, 0); drawing inside
    // it must neither change the screen canvas nor present anything.
    ASSERT_EQ(screen.open_window(kCh, kCw, 2 * kCh, 4 * kCw, 0x1E, kWindowOwnBitmap), 2);
    host.presents.clear();
    screen.put_text(kCh, 2 * kCw, -1, "ab");
    // kCw * 10 / 10 is just kCw: a line from screen pixel (4, 12) to (20, 12), which is bitmap row
    // 6 from column 0.
    screen.draw_line(kCw * 10 / 10, 2 * kCh, 5 * kCw, 2 * kCh, 12);
    const ScreenWindow& w = screen.current_window();
    ASSERT_NE(w.own_bitmap, nullptr);
    EXPECT_EQ(w.own_bitmap->bits_per_pixel(), 24);
    // 'a' at screen column 2 is the bitmap's column 1; its ink is the left pixel column
    EXPECT_EQ(w.own_bitmap->rgb_at(4, 0), w.own_bitmap->palette()[0x0E]);
    // Pixel 5 of the cell is background, palette entry 0x01 from attribute 0x1E.
    EXPECT_EQ(w.own_bitmap->rgb_at(5, 0), w.own_bitmap->palette()[0x01]);
    EXPECT_EQ(w.own_bitmap->rgb_at(0, 6), w.own_bitmap->palette()[12]);  // the line, one row down
    EXPECT_EQ(w.cursor_column10, kCw);  // the cursor stays where it was
    EXPECT_EQ(screen.text_dump(), dump);
    EXPECT_EQ(screen.canvas()->index_at(4, 7), before);
    EXPECT_TRUE(host.presents.empty());
    screen.close_window();
    EXPECT_EQ(screen.text_dump(), dump);
}

TEST_F(ScreenTest, UpdateCollectsOneRectangleAndHidesTheCaret) {
    // A shape is set first so that hiding the caret for the update and showing it again at
    // end_update send ' ' and then '_'.
    screen.set_cursor_shape('_');
    host.presents.clear();
    host.shapes.clear();
    // Between begin_update and end_update changed areas are merged: cell (0, 0) covers pixels 0-3
    // by 0-5 and cell (2, 3) pixels 12-15 by 12-17, so the single present spans 0, 0 to 16, 18.
    screen.begin_update();
    screen.put_text(0, 0, 0x07, "a");
    screen.put_text(2 * kCh, 3 * kCw, 0x07, "b");
    EXPECT_TRUE(host.presents.empty());
    screen.end_update();
    ASSERT_EQ(host.presents.size(), 1u);
    EXPECT_EQ(host.presents[0].left, 0);
    EXPECT_EQ(host.presents[0].top, 0);
    EXPECT_EQ(host.presents[0].right, 16);
    EXPECT_EQ(host.presents[0].bottom, 18);
    EXPECT_EQ(host.shapes, (std::vector<int>{' ', '_'}));
    // the same caret place is not sent twice
    screen.set_cursor(1, 1);
    screen.set_cursor(1, 1);
    EXPECT_EQ(host.carets.size(), 1u);
}

TEST_F(ScreenTest, TextDumpOneLinePerRowWithoutTrailingBlanks) {
    // Each of the 5 rows ends with a newline once trailing blanks are removed, so rows 1 and 4
    // come out as empty lines.
    screen.put_text(0, 0, 0x07, "\xD2\xC9zen\xC9  ");  // "řízení" in KOI8-CS
    screen.put_text(2 * kCh, 2 * kCw, 0x07, "\x82\x80\x84");     // ┌─┐
    screen.put_text(3 * kCh, 0, 0x07, std::string("\x02\xFD\xAC\x20", 4));  // €
    EXPECT_EQ(screen.text_dump(), "řízení\n\n  ┌─┐\n€\n\n");
}

TEST_F(ScreenTest, ReadTextGivesBackWhatWasWritten) {
    // Three cells: 'a', one byte of the internal page, and character 0x20AC given as 2 0xFD lo hi;
    // written at column 17 they fill columns 17-19, the last three.
    const std::string text("a\xC3\x02\xFD\xAC\x20", 6);
    screen.put_text(kCh, 17 * kCw, 0x1E, text);
    EXPECT_EQ(screen.read_text(1, 17, 3), text);
    EXPECT_EQ(visible_length(screen.read_text(1, 17, 3)), 3);
    // From column 18 only two of the ten cells asked for lie on the 20-column screen; row 9 is
    // beyond the 5 rows and gives an empty string.
    EXPECT_EQ(screen.read_text(1, 18, 10), text.substr(1));  // stops at the last column
    EXPECT_EQ(screen.read_text(1, 16, 1), " ");
    EXPECT_EQ(screen.read_text(9, 0, 5), "");
}

TEST_F(ScreenTest, WorksWithoutAHost) {
    // With a null host nothing is reported, yet cells still change: "ok" lands in cells 0 and 1.
    TextScreen bare(options(), nullptr);
    bare.begin_update();
    bare.put_text(0, 0, 0x07, "ok");
    bare.set_cursor(0, 2);
    bare.set_cursor_shape('_');
    bare.end_update();
    bare.fill_box(0, 0, 100, 100, 3);
    bare.scroll_view(5, 1);
    EXPECT_EQ(bare.cell(0, 1).character, 'k');
}

TEST(ScreenThreads, WorkersShareTheScreen) {
    ScreenOptions o;
    o.columns = 10;
    o.rows = 4;
    TextScreen screen(o);
    screen.set_font(0, std::make_shared<StripeGlyphs>());
    // Each worker rewrites its own row 300 times and fills the pixel row below it; fill_box
    // changes pixels only, so rows 1 and 3 stay blank in the dump.
    auto worker = [&screen](int row, char c) {
        for (int i = 0; i < 300; ++i) {
            screen.put_text(row * kCh, 0, 0x07, std::string(10, char(c + i % 3)));
            screen.fill_box(0, (row + 1) * kCh, 10 * kCw, kCh, i % 16);
            (void)screen.cell_at(row * kCh, 0);
        }
    };
    std::thread a(worker, 0, 'a'), b(worker, 2, 'x');
    a.join();
    b.join();
    // The last pass has i = 299 and 299 % 3 = 2, so row 0 ends as 'a' + 2 = 'c' and row 2 as 'x' +
    // 2 = 'z'; an interleaved write would leave mixed letters.
    EXPECT_EQ(screen.text_dump(), "cccccccccc\n\nzzzzzzzzzz\n\n");
}

// Draws through fill_box on a 4-bit canvas and checks every pixel.
TEST(Canvas4Bit, FillOnOddEdgesChangesOnlyTheRightHalfBytes) {
    struct Case {
        int left, width;
    };
    // Pairs of left pixel edge and width: odd edges split a byte that holds two 4-bit pixels, and
    // width 0 must change nothing.
    const Case cases[] = {{1, 4}, {1, 3}, {2, 3}, {3, 1}, {0, 16}, {5, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + "+" + std::to_string(c.width));
        ScreenOptions o;
        o.columns = 4;
        o.rows = 2;
        o.bits_per_pixel = 4;
        TextScreen screen(o);
        auto canvas = screen.canvas();
        ASSERT_EQ(canvas->bits_per_pixel(), 4);
        // The screen is 4 x 2 cells, 16 x 12 pixels; it is first filled with 5, then pixel rows
        // 1-2 (10 to 30 tenths) from c.left get 0xA.
        screen.fill_box(0, 0, canvas->width() * 10, canvas->height() * 10, 0x5);
        screen.fill_box(c.left * 10, 10, c.width * 10, 20, 0xA);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < canvas->width(); ++x) {
                bool inside = y >= 1 && y < 3 && x >= c.left && x < c.left + c.width;
                ASSERT_EQ(canvas->index_at(x, y), inside ? 0xA : 0x5) << x << "," << y;
            }
    }
}

TEST(Canvas, BottomUpRowsAndPaletteHeader) {
    // Width 10 becomes 16; with 3 rows the top one begins at byte 2 * stride().
    Canvas c(10, 3, 8, {});
    EXPECT_EQ(c.width(), 16);  // rounded up to 8
    c.set_pixel(0, 0, c.ink(9));
    EXPECT_EQ(c.bits()[2 * c.stride()], 9);  // top row is the last in memory
    EXPECT_EQ(c.dib()[0], 40);
    EXPECT_EQ(c.palette().size(), 256u);
    EXPECT_EQ(c.palette()[7], (Rgb{0x78, 0x78, 0x78}));
    EXPECT_EQ(c.palette()[17], (Rgb{0x1C, 0x1C, 0x1C}));
    EXPECT_EQ(c.palette()[255], (Rgb{0, 0, 0}));
    // At 24 bits ink takes an RGB value directly and rgb_at returns it unchanged.
    Canvas t(8, 2, 24, {});
    t.set_pixel(1, 1, t.ink(Rgb{1, 2, 3}));
    EXPECT_EQ(t.rgb_at(1, 1), (Rgb{1, 2, 3}));
}

TEST(Canvas, ExtendedColoursOn24Bits) {
    ScreenOptions o;
    o.columns = 2;
    o.rows = 1;
    o.bits_per_pixel = 24;
    TextScreen screen(o);
    // Extended number 1 picks the first pair pushed; pixel (1, 1) of a space takes that pair's
    // second colour.
    screen.extended_colours().push_back({Rgb{10, 20, 30}, Rgb{40, 50, 60}});
    screen.put_text(0, 0, make_extended_attribute(1), " ");
    EXPECT_EQ(screen.canvas()->rgb_at(1, 1), (Rgb{40, 50, 60}));
    screen.put_text(0, kCw, make_extended_attribute(7), " ");  // no such entry: the default attribute
    EXPECT_EQ(screen.canvas()->rgb_at(5, 1), (Rgb{0, 0, 0}));
}

TEST(CanvasPng, WritesAPngFile) {
    test_support::TempDir dir("tarvo-png");
    ASSERT_FALSE(dir.path.empty());
    std::string path = dir / "c.png";
    Canvas c(8, 4, 4, {});
    c.fill({0, 0, 8, 4}, c.ink(12));
    std::string error;
    ASSERT_TRUE(write_canvas_png(c, path, error)) << error;
    std::ifstream in(path, std::ios::binary);
    std::string head(8, '\0');
    in.read(head.data(), 8);
    EXPECT_EQ(head, "\x89PNG\r\n\x1A\n");
    // A path through a directory that does not exist makes write_canvas_png return false.
    EXPECT_FALSE(write_canvas_png(c, dir / "no/such/dir.png", error));
}

// Numbers 1 to 94 can be set while 0 and 95 are refused; get on an unset or out-of-range number
// returns the default, 0x0E here.
TEST(AttributeTable, NumbersOneTo94) {
    AttributeTable t;
    t.set_default(0x0E);
    EXPECT_TRUE(t.set(94, 0x1F));
    EXPECT_FALSE(t.set(95, 0x1F));
    EXPECT_FALSE(t.set(0, 0x1F));
    EXPECT_EQ(t.get(94), 0x1F);
    EXPECT_EQ(t.get(3), 0x0E);
    EXPECT_EQ(t.get(200), 0x0E);
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

// A glyph per code (its bits as ink, row by row) that counts the glyphs asked for.
class CodeGlyphs : public GlyphSource {
public:
    int cell_width() const override { return 4; }
    int cell_height() const override { return 6; }
    // Entry i of the mask is bit i % 16 of the code, so codes differing in any bit get different
    // glyphs; asked counts every glyph request.
    const uint8_t* glyph(uint16_t code) override {
        ++asked;
        for (int i = 0; i < 24; ++i) mask_[i] = (code >> (i % 16)) & 1;
        return mask_;
    }
    int asked = 0;

private:
    uint8_t mask_[24];
};

// The same operations on a screen that draws at once and on one with glyphs on demand.
struct ScreenPair {
    // Each screen gets its own counting font, so the glyphs requested by the on-demand screen are
    // counted apart.
    std::shared_ptr<CodeGlyphs> now_font = std::make_shared<CodeGlyphs>();
    std::shared_ptr<CodeGlyphs> later_font = std::make_shared<CodeGlyphs>();
    TextScreen now, later;
    static ScreenOptions options(bool on_demand) {
        ScreenOptions o;
        o.columns = 20;
        o.rows = 6;
        o.glyphs_on_demand = on_demand;
        return o;
    }
    ScreenPair() : now(options(false)), later(options(true)) {
        now.set_font(0, now_font);
        later.set_font(0, later_font);
    }
    template <class Operation>
    void both(Operation op) {
        op(now);
        op(later);
    }
    // Takes width bytes per row, one byte per pixel at the default 8 bits.
    std::vector<uint8_t> pixels(const TextScreen& s) const {
        auto c = s.canvas();
        std::vector<uint8_t> out;
        for (int y = 0; y < c->height(); ++y) out.insert(out.end(), c->row(y), c->row(y) + c->width());
        return out;
    }
};

// Codes 0x20-0x7E of each page from kPageKoi8Cs to kPageMacCe must map to themselves.
TEST(GlyphsOnDemand, PrintableAsciiIsTheSameCharacterInEveryCodePage) {
    // what lets such a cell wait: its glyph cannot change with the page
    for (int page = kPageKoi8Cs; page <= kPageMacCe; ++page)
        for (int c = 0x20; c <= 0x7E; ++c) EXPECT_EQ(to_unicode(c, page), char32_t(c)) << page << " " << c;
}

TEST(GlyphsOnDemand, TextIsDrawnOnlyWhenTheCanvasIsLookedAt) {
    ScreenPair s;
    // The on-demand screen stores the cells but asks for no glyph; text_dump reads only cells,
    // while the pixel read goes through canvas(), which draws the owed cells.
    s.both([](TextScreen& t) { t.put_text(0, 0, 0x1F, "TI:"); });
    EXPECT_EQ(s.later_font->asked, 0);
    EXPECT_EQ(s.later.text_dump(), s.now.text_dump());
    EXPECT_EQ(s.pixels(s.later), s.pixels(s.now));
    EXPECT_GT(s.later_font->asked, 0);
}

TEST(GlyphsOnDemand, PixelsAreTheSameAsDrawnAtOnceWhateverComesBetween) {
    ScreenPair s;
    // Mixes owed ASCII text with steps that paint over it, non-ASCII text, a shadowed window,
    // scrolling, a palette change and a close; each must see the pixels as if the text had been
    // drawn at once.
    s.both([](TextScreen& t) {
        t.put_text(0, 0, 0x1F, "Hello");
        t.fill_box(2 * kCw, 0, 3 * kCw, kCh, 4);          // over part of the text
        t.put_text(kCh, 0, 0x2E, "world");
        t.draw_line(0, 0, 19 * kCw, 5 * kCh, 2);
        t.put_text(2 * kCh, kCw, 0x1F, std::string("\x8A\x9F\xE8", 3));  // not ASCII: drawn at once
        t.open_window(kCh, 2 * kCw, 2 * kCh, 6 * kCw, 0x4F, kWindowShadow);
        t.put_text(kCh, 2 * kCw, -1, "in");
        t.scroll_cells(0, 0, 6, 20, 1, 0x07);
        t.set_palette_entry(3, Rgb{1, 2, 3});
        t.put_text(3 * kCh, 0, 0x3F, "after");
        t.close_window();
        t.put_text(4 * kCh, 0, 0x1F, "last");
    });
    EXPECT_EQ(s.pixels(s.later), s.pixels(s.now));
    EXPECT_EQ(s.later.text_dump(), s.now.text_dump());
    // a clear paints over every cell owed: those glyphs are never needed
    s.both([](TextScreen& t) { t.put_text(0, 0, 0x1F, "gone"); });
    const int asked = s.later_font->asked;
    // clear paints every cell, so the cells owed for "gone" are dropped without drawing and the
    // glyph count stays the same.
    s.both([](TextScreen& t) { t.clear(0x07); });
    EXPECT_EQ(s.pixels(s.later), s.pixels(s.now));
    EXPECT_EQ(s.later_font->asked, asked);
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

TEST(Canvas, PaintingIndexZeroOnANewCanvasLeavesItAsAfterDrawingItClears) {
    // At each depth index 0 painted on a fresh canvas, and again after other indices, must read
    // back as 0; a later fill of 7 over part of it leaves the rest at 0.
    for (int bits : {4, 8, 24}) {
        Canvas c(16, 4, bits, {});
        c.fill({0, 0, 16, 4}, c.ink(0));
        EXPECT_EQ(c.index_at(3, 2), 0) << bits;
        c.set_pixel(3, 2, c.ink(5));
        c.fill({0, 0, 8, 4}, c.ink(9));
        c.fill({0, 0, 16, 4}, c.ink(0));  // after drawing, index 0 is painted like any other
        for (int x : {0, 3, 7, 12}) EXPECT_EQ(c.index_at(x, 2), 0) << bits << " " << x;
        c.fill({2, 1, 6, 3}, c.ink(7));
        EXPECT_EQ(c.index_at(3, 2), 7) << bits;
        EXPECT_EQ(c.index_at(7, 2), 0) << bits;
    }
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

TEST(TextScreen, MadeWithItsFontIsAsMadeAndThenGivenIt) {
    ScreenOptions options;
    options.columns = 30;
    options.rows = 8;
    options.capacity_columns = 120;
    options.capacity_rows = 50;
    auto font = std::make_shared<StripeGlyphs>();
    // given receives the font after construction, made in its constructor; both use a logical 30 x
    // 8 screen inside a 120 x 50 capacity.
    TextScreen given(options), made(options, nullptr, font);
    given.set_font(0, font);
    for (TextScreen* s : {&given, &made}) {
        s->put_text(kCh, kCw, 0x1F, "text");
        // Column 26 of 30 leaves room for four cells, so only "last" is stored.
        s->put_text(7 * kCh, 26 * kCw, 0x1F, "last cell");  // clipped at the end of the last row
    }
    EXPECT_EQ(made.cell_width10(), given.cell_width10());
    EXPECT_EQ(made.width(), given.width());
    EXPECT_EQ(made.text_dump(), given.text_dump());
    EXPECT_EQ(made.canvas()->dib_size(), given.canvas()->dib_size());
    // Beyond equal sizes, the DIB bytes of both canvases must match one by one.
    EXPECT_TRUE(std::equal(made.canvas()->dib(), made.canvas()->dib() + made.canvas()->dib_size(), given.canvas()->dib()));
    EXPECT_EQ(made.capacity_rows(), 50);
}

}  // namespace
}  // namespace tarvo
