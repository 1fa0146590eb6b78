// The graphics statements drawing in the real window on a private Xvfb: a
// procedure fills boxes, draws lines, a frame, an ellipse, an arc and a grey
// box, and the window's picture below its toolbar shows them pixel for pixel.
#include "tests/window/display_test.h"
#include "tests/window/x_display.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace tarvo {
namespace {

using namespace xtest;

constexpr int kToolbar = 24;
constexpr std::uint32_t kBlack = 0x000000, kBlue = 0x0000B4, kLightBlue = 0x0000FF, kRed = 0xFF0000, kYellow = 0xFFFF00,
                        kGreen = 0x00FF00, kWhite = 0xFFFFFF, kCyan = 0x00FFFF;

class GraphicsInAWindow : public DisplayTest {
protected:
    // The canvas pixel (x, y) as the window shows it.
    static std::uint32_t at(const Screenshot& shot, int x, int y) { return shot.at(x, kToolbar + y); }
};

TEST_F(GraphicsInAWindow, DrawingStatementsShowInTheWindow) {
    std::ofstream(dir_ + "/t.cmd", std::ios::binary)
        << ".es\n.enable graphics\n"
           "#cls 0,160,640,240,0\n"
           "#cls 20,180,40,20,14\n"          // a yellow box
           "#line 100,180,199,180,12,2\n"    // a red line two pixels thick
           "#frame 220,180,300,230,9\n"      // a light blue frame
           "#ellipse 400,220,30,20,10\n"     // a green ellipse
           "#arc 520,220,560,220,90,15,1\n"  // a white quarter from east to south
           "#gray 8,0\n#cls 20,300,8,8,11\n#gray 0\n"
           "#wpixl 600,380,1\n"              // the last statement: its pixel tells all is drawn
           ".wait\n";
    Program program(TARVO_PROGRAM, {"t"}, dir_, x_->display());
    std::string id = find_window(program.pid(), x_->display(), 20);
    ASSERT_FALSE(id.empty()) << "no window appeared";
    Screenshot shot;
    bool drawn = poll_until(
        [&] { return shoot(id, shot) && shot.height >= kToolbar + 400 && at(shot, 600, 380) == kBlue; }, 15000);
    ASSERT_TRUE(drawn) << "the drawing did not show";
    shot = settled(id);
    EXPECT_EQ(at(shot, 20, 180), kYellow);
    EXPECT_EQ(at(shot, 59, 199), kYellow);
    EXPECT_EQ(at(shot, 60, 199), kBlack);
    for (int x : {100, 150, 199}) {
        EXPECT_EQ(at(shot, x, 180), kRed) << x;
        EXPECT_EQ(at(shot, x, 181), kRed) << x;
        EXPECT_EQ(at(shot, x, 182), kBlack) << x;
    }
    for (auto [x, y] : {std::pair{220, 180}, {300, 180}, {220, 230}, {300, 230}, {260, 180}, {300, 205}})
        EXPECT_EQ(at(shot, x, y), kLightBlue) << x << "," << y;
    EXPECT_EQ(at(shot, 260, 205), kBlack);  // inside the frame
    for (auto [x, y] : {std::pair{430, 220}, {370, 220}, {400, 200}, {400, 240}})
        EXPECT_EQ(at(shot, x, y), kGreen) << x << "," << y;
    EXPECT_EQ(at(shot, 400, 220), kBlack);
    EXPECT_EQ(at(shot, 560, 220), kWhite);  // the arc's start
    EXPECT_EQ(at(shot, 520, 260), kWhite);  // and its end
    EXPECT_EQ(at(shot, 480, 220), kBlack);  // the rest of the circle is not drawn
    EXPECT_EQ(at(shot, 520, 180), kBlack);
    int grey = 0;
    for (int y = 300; y < 308; ++y)
        for (int x = 20; x < 28; ++x) {
            EXPECT_EQ(at(shot, x, y), (x + y) % 2 == 0 ? kCyan : kBlack) << x << "," << y;
            grey += at(shot, x, y) == kCyan;
        }
    EXPECT_EQ(grey, 32);
    x({"xdotool", "windowfocus", "--sync", id});
    x({"xdotool", "key", "Return"});
    x({"xdotool", "type", "--delay", "20", "bye"});
    x({"xdotool", "key", "Return"});
    EXPECT_EQ(program.wait(20), 0);
}

}  // namespace
}  // namespace tarvo
