// Scrolling a block of cells inside the current window, and releasing a
// window so that what it shows stays on the screen below it.
#include "host/screen/text_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvo {
namespace {

// A screen of 10 x 5 cells (4 x 6 pixels without a font); cells in tenths of a pixel.
constexpr int kW = 40, kH = 60;

std::string row(const TextScreen& s, int r) { return s.read_text(r, 0, s.columns()); }

TEST(WindowScroll, CellsMoveInsideTheWindowOnly) {
    TextScreen s(ScreenOptions{10, 5});
    for (int r = 0; r < 5; ++r) s.put_text(r * kH, 0, 0x07, std::string(10, char('a' + r)));
    s.open_window(1 * kH, 2 * kW, 3 * kH, 5 * kW, 0x1E, 0);  // rows 1-3, columns 2-6
    for (int r = 1; r <= 3; ++r) s.put_text(r * kH, 2 * kW, -1, std::string(5, char('1' + r)));
    s.scroll_cells(1, 2, 3, 5, 1, 0x1E);
    EXPECT_EQ(row(s, 1), "bb33333bbb");
    EXPECT_EQ(row(s, 2), "cc44444ccc");
    EXPECT_EQ(row(s, 3), "dd     ddd");
    EXPECT_EQ(s.cell(3, 2).attribute, 0x1E);
    // down again, and far more lines than the block has: all blank
    s.scroll_cells(1, 2, 3, 5, -1, 0x1E);
    EXPECT_EQ(row(s, 1), "bb     bbb");
    EXPECT_EQ(row(s, 2), "cc33333ccc");
    s.scroll_cells(0, 0, 5, 10, 100000, 0x1E);  // clipped to the window
    EXPECT_EQ(row(s, 0), "aaaaaaaaaa");
    EXPECT_EQ(row(s, 2), "cc     ccc");
    EXPECT_EQ(row(s, 4), "eeeeeeeeee");
}

TEST(WindowScroll, ReleasedWindowStaysOnTheScreen) {
    TextScreen s(ScreenOptions{10, 5});
    s.put_text(0, 0, 0x07, "xxxxxxxxxx");
    s.open_window(0, 0, 1 * kH, 4 * kW, 0x1E, 0);
    s.put_text(0, 0, -1, "okno");
    s.release_window();
    EXPECT_EQ(s.window_count(), 1);
    EXPECT_EQ(row(s, 0), "oknoxxxxxx");
    EXPECT_EQ(s.cell(0, 0).attribute, 0x1E);
    s.release_window();  // window 1 stays
    EXPECT_EQ(s.window_count(), 1);
}

}  // namespace
}  // namespace tarvo
