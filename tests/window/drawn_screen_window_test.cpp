// A procedure's screen in the real window on a private Xvfb: positioned texts
// with attributes and two framed windows with shadows, as the window shows
// them below its toolbar, checked pixel by pixel at the cells where the
// frames, the texts and the shadows are.
#include "tests/window/display_test.h"
#include "tests/window/x_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

namespace tarvo {
namespace {

using namespace xtest;

constexpr int kToolbar = 24, kCellWidth = 8, kCellHeight = 16;
constexpr std::uint32_t kBlack = 0x000000, kBlue = 0x0000B4, kRed = 0xB40000, kYellow = 0xFFFF00, kWhite = 0xFFFFFF;

// The colours of a text cell as the window shows it, each once, sorted.
std::vector<std::uint32_t> cell_colours(const Screenshot& shot, int row, int column) {
    std::vector<std::uint32_t> seen;
    for (int y = kToolbar + row * kCellHeight; y < kToolbar + (row + 1) * kCellHeight && y < shot.height; ++y)
        for (int x = column * kCellWidth; x < (column + 1) * kCellWidth && x < shot.width; ++x) {
            std::uint32_t c = shot.at(x, y);
            if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
        }
    std::sort(seen.begin(), seen.end());
    return seen;
}

class DrawnScreenWindow : public DisplayTest {};

TEST_F(DrawnScreenWindow, FramesTextsAndShadowsShowInTheWindow) {
    std::ofstream(dir_ + "/t.cmd", std::ios::binary)
        << ".set_attr 20,14,1\n"
           ".set_attr 21,15,4\n"
           ".xy 0,0,\"Main screen\"\n"
           ".xyz 1,2,20,\"Yellow on blue\"\n"
           ".okno(1,4,5,14,44,21,2,\"First\")\n"
           ".opnwin(1)\n"
           ".win(\"line one\")\n"
           ".okno(2,8,20,12,60,20,1,\"Second\")\n"
           ".opnwin(2)\n"
           ".xy 0,0,\"Nested window\"\n"
           ".wait\n";
    Program program(TARVO_PROGRAM, {"t"}, dir_, x_->display());
    std::string id = find_window(program.pid(), x_->display(), 20);
    ASSERT_FALSE(id.empty()) << "no window appeared";
    // the procedure has drawn everything once the second window's text is there
    Screenshot shot;
    std::string error;
    bool drawn = false;
    for (int i = 0; i < 100 && !drawn; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        x({"xwd", "-silent", "-id", id, "-out", dir_ + "/shot.xwd"});
        drawn = read_xwd(dir_ + "/shot.xwd", shot, error) && shot.height >= kToolbar + 25 * kCellHeight &&
                cell_colours(shot, 9, 21) == std::vector<std::uint32_t>{kBlue, kYellow};
    }
    ASSERT_TRUE(drawn) << error;
    EXPECT_EQ(cell_colours(shot, 1, 2), (std::vector<std::uint32_t>{kBlue, kYellow}));      // "Y"
    EXPECT_EQ(cell_colours(shot, 4, 5), (std::vector<std::uint32_t>{kRed, kWhite}));        // a frame corner
    EXPECT_EQ(cell_colours(shot, 9, 5), (std::vector<std::uint32_t>{kRed, kWhite}));        // its left side
    EXPECT_EQ(cell_colours(shot, 5, 6), (std::vector<std::uint32_t>{kRed, kWhite}));        // "line one"
    EXPECT_EQ(cell_colours(shot, 13, 10), (std::vector<std::uint32_t>{kRed}));              // inside the first
    EXPECT_EQ(cell_colours(shot, 8, 20), (std::vector<std::uint32_t>{kBlue, kYellow}));     // the second's frame
    EXPECT_EQ(cell_colours(shot, 11, 40), (std::vector<std::uint32_t>{kBlue}));             // inside the second
    EXPECT_EQ(cell_colours(shot, 11, 61), (std::vector<std::uint32_t>{kBlack}));            // its shadow
    EXPECT_EQ(cell_colours(shot, 15, 30), (std::vector<std::uint32_t>{kBlack}));            // the first's shadow
    x({"xdotool", "windowfocus", "--sync", id});
    x({"xdotool", "key", "Return"});
    x({"xdotool", "type", "--delay", "20", "bye"});
    x({"xdotool", "key", "Return"});
    EXPECT_EQ(program.wait(20), 0);
}

// The menu bar rows of a shot: the toolbar's grey from edge to edge.
bool menu_bar_shown(const Screenshot& shot) {
    if (shot.height <= kToolbar || shot.width < 100) return false;
    for (int y : {0, kToolbar - 1})
        for (int x = 0; x < shot.width; ++x)
            if (shot.at(x, y) != 0xC0C0C0) return false;
    return shot.at(4, kToolbar) != 0xC0C0C0;  // the canvas starts below it
}

TEST_F(DrawnScreenWindow, MovedAndResizedWindowShowsTheMenuBarWithoutInput) {
    // A 30-row screen: the window grows to it by itself while the test moves it.
    std::ofstream(dir_ + "/init5w", std::ios::binary)
        << "7 15 112 31 79 47 30 113\n$10=23 $11=116\n"
           ":::0,0,0 0,0,180 0,180,0 0,180,180 180,0,0 180,0,180 180,180,0 192,192,192 128,128,128 0,0,255 "
           "0,255,0 0,255,255 255,0,0 255,0,255 255,255,0 255,255,255\n"
           "/\nV  25     E\n+LI+BA021+RP060+CP072\n"
           "-ES-OR+EB+ED-EQ-M6+AR+BP+SS-CZ+F8+SV-EM+CH-LC+AS+M2+M3-LN-50+M4\n";
    std::ofstream(dir_ + "/t.cmd", std::ios::binary)
        << ".xy 0,0,\"Top row\"\n"
           ".winmenu\n"
           "Soubor\n"
           "  Konec~Konec programu, konec\n"
           "$\n"
           ".waitwinmenu volba\n";
    Program program(TARVO_PROGRAM, {"t"}, dir_, x_->display());
    std::string id = find_window(program.pid(), x_->display(), 20);
    ASSERT_FALSE(id.empty()) << "no window appeared";
    Screenshot shot;
    std::string error;
    auto shows_menu_bar = [&](int width, int height) {
        return poll_until([&] {
            x({"xwd", "-silent", "-id", id, "-out", dir_ + "/shot.xwd"});
            return read_xwd(dir_ + "/shot.xwd", shot, error) && (width == 0 || shot.width == width) &&
                   (height == 0 || shot.height == height) && menu_bar_shown(shot);
        }, 5000);
    };
    // No key and no click from here on: each change of the window alone must bring the whole picture.
    x({"xdotool", "windowmove", "--sync", id, "0", "0"});
    EXPECT_TRUE(shows_menu_bar(0, 0)) << "after the move while the window grew " << error;
    x({"xdotool", "windowmove", "--sync", id, "40", "30"});
    EXPECT_TRUE(shows_menu_bar(0, 0)) << "after a second move " << error;
    x({"xdotool", "windowsize", "--sync", id, "600", "300"});
    EXPECT_TRUE(shows_menu_bar(600, 300)) << "after making it smaller " << error;
    x({"xdotool", "windowsize", "--sync", id, "700", "540"});
    EXPECT_TRUE(shows_menu_bar(700, 540)) << "after making it larger " << error;
}

}  // namespace
}  // namespace tarvo
