#include "host/terminal/screen_painter.h"

#include <gtest/gtest.h>

#include <regex>

namespace tarvo::terminal {
namespace {

std::vector<PaintCell> blank(int rows, int columns, Rgb fg = {170, 170, 170}, Rgb bg = {0, 0, 170}) {
    return std::vector<PaintCell>(std::size_t(rows * columns), PaintCell{U' ', fg, bg, false});
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

TEST(ScreenPainter, NearestColours) {
    EXPECT_EQ(nearest_terminal_colour({0, 0, 170}, ColourDepth::basic16), 4);     // blue is ANSI 4
    EXPECT_EQ(nearest_terminal_colour({170, 85, 0}, ColourDepth::basic16), 3);    // brown
    EXPECT_EQ(nearest_terminal_colour({255, 255, 85}, ColourDepth::basic16), 11); // yellow
    EXPECT_EQ(nearest_terminal_colour({0, 0, 0}, ColourDepth::indexed256), 16);
    EXPECT_EQ(nearest_terminal_colour({255, 255, 255}, ColourDepth::indexed256), 231);
    EXPECT_EQ(nearest_terminal_colour({0, 0, 175}, ColourDepth::indexed256), 19);
    EXPECT_EQ(nearest_terminal_colour({128, 128, 128}, ColourDepth::indexed256), 244);
}

TEST(ScreenPainter, OnlyChangedCellsAreWrittenAndRunsShareColours) {
    ScreenPainter painter(ColourDepth::indexed256);
    painter.set_terminal_size(25, 80);
    auto grid = blank(25, 80);
    std::string first = painter.paint(grid, 25, 80, 0, 0, true);
    EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(painter.paint(grid, 25, 80, 0, 0, true), "");  // nothing changed, nothing written
    // one word in one colour pair: one move, one colour sequence, the letters
    for (int i = 0; i < 5; ++i) grid[std::size_t(10 * 80 + 20 + i)] = PaintCell{U"HELLO"[i], {255, 255, 85}, {0, 0, 170}, false};
    std::string word = painter.paint(grid, 25, 80, 0, 0, false);
    EXPECT_EQ(word, "\x1b[11;21H\x1b[38;5;227mHELLO\x1b[?25l");
    // two changes close together on one row: the gap is written over, not moved across
    grid[std::size_t(10 * 80 + 20)].character = U'J';
    grid[std::size_t(10 * 80 + 23)].character = U'P';
    std::string two = painter.paint(grid, 25, 80, 0, 0, false);
    EXPECT_EQ(two, "\x1b[11;21HJELP");
    // a line character of the screen arrives as its box-drawing form
    grid[0].character = U'─';
    EXPECT_NE(painter.paint(grid, 25, 80, 0, 0, false).find("─"), std::string::npos);
}

TEST(ScreenPainter, ColourDepths) {
    auto grid = blank(2, 2, {255, 85, 85}, {0, 170, 0});
    ScreenPainter basic(ColourDepth::basic16), direct(ColourDepth::direct);
    basic.set_terminal_size(2, 2);
    direct.set_terminal_size(2, 2);
    EXPECT_NE(basic.paint(grid, 2, 2, 0, 0, false).find("\x1b[91;42m"), std::string::npos);
    EXPECT_NE(direct.paint(grid, 2, 2, 0, 0, false).find("\x1b[38;2;255;85;85;48;2;0;170;0m"), std::string::npos);
}

TEST(ScreenPainter, SmallScreenIsCentredLargeOneFollowsTheCaret) {
    ScreenPainter painter(ColourDepth::indexed256);
    painter.set_terminal_size(30, 100);
    auto small = blank(25, 80);
    painter.paint(small, 25, 80, 0, 0, true);
    EXPECT_EQ(painter.origin_row(), 2);
    EXPECT_EQ(painter.origin_column(), 10);
    painter.set_terminal_size(20, 60);
    auto big = blank(25, 80);
    painter.paint(big, 25, 80, 0, 0, true);
    EXPECT_EQ(painter.origin_row(), 0);
    EXPECT_EQ(painter.origin_column(), 0);
    std::string moved = painter.paint(big, 25, 80, 24, 79, true);
    EXPECT_EQ(painter.origin_row(), -5);
    EXPECT_EQ(painter.origin_column(), -20);
    EXPECT_NE(moved.find("\x1b[20;60H"), std::string::npos);  // the caret on the terminal's last cell
    // the caret's form is sent once, with the caret shown
    painter.set_caret_style(4);
    std::string styled = painter.paint(big, 25, 80, 24, 79, true);
    EXPECT_NE(styled.find("\x1b[4 q"), std::string::npos);
    EXPECT_EQ(painter.paint(big, 25, 80, 24, 79, true).find(" q"), std::string::npos);
    // the caret back inside the view: the view stays
    painter.paint(big, 25, 80, 10, 30, true);
    EXPECT_EQ(painter.origin_row(), -5);
    EXPECT_EQ(painter.origin_column(), -20);
}

TEST(ScreenPainter, FullChangeUsesOneColourSequencePerRun) {
    ScreenPainter painter(ColourDepth::indexed256);
    painter.set_terminal_size(25, 80);
    auto grid = blank(25, 80);
    painter.paint(grid, 25, 80, 0, 0, false);
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            PaintCell& cell = grid[std::size_t(r * 80 + c)];
            cell.character = U'x';
            if (c >= 40) cell.background = {170, 0, 0};
        }
    std::string out = painter.paint(grid, 25, 80, 0, 0, false);
    // two colour changes per row (to red and back to blue), one move per row
    EXPECT_EQ(count(out, "m"), 25 * 2 - 1);
    EXPECT_LE(out.size(), std::size_t(25 * 80 + 25 * 8 + 50 * 12));
}

}  // namespace
}  // namespace tarvo::terminal
