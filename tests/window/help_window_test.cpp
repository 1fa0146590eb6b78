// The help viewer in the real program's window, on a private Xvfb: a click
// on a line with a chapter reference follows it, as Enter does.
#include "tests/window/display_test.h"
#include "tests/window/x_display.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace tarvo {
namespace {

using namespace xtest;

constexpr int kToolbar = 24, kCellW = 8, kCellH = 16;

class HelpWindow : public DisplayTest {};

// Topic 1's second line refers to topic 2. A click there opens topic 2, so
// Backspace goes back to topic 1 and the viewer stays; only Esc then ends it
// (without the click, Backspace would end the viewer at once).
TEST_F(HelpWindow, AClickFollowsAReference) {
    std::ofstream(dir_ + "/napoveda.hlp", std::ios::binary) << "<<< 5\n>>> 1\nObsah\nDruha kapitola {{2}}\n"
                                                               ">>> 2\nDruha kapitola\nText druhe kapitoly\n";
    std::ofstream(dir_ + "/t.cmd", std::ios::binary)
        << ".es\ntrhlp napoveda\n.help napoveda,1\n.open #1 po.txt\n.data #1 konec\n.close #1\nbye\n";
    Program program(TARVO_PROGRAM, {"t"}, dir_, x_->display());
    std::string id = find_window(program.pid(), x_->display(), 20);
    ASSERT_FALSE(id.empty()) << "no window appeared";
    x({"xdotool", "windowfocus", "--sync", id});
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the viewer is drawn
    // The viewer's two lines stand centred on the 25 rows; the reference is on its second line.
    const int row = 12;  // the frame's title on row 10, the lines from row 11
    x({"xdotool", "mousemove", "--window", id, std::to_string(40 * kCellW), std::to_string(kToolbar + row * kCellH + kCellH / 2),
       "click", "1"});
    x({"xdotool", "sleep", "0.5", "key", "BackSpace"});
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/po.txt")) << "Backspace ended the viewer: the click followed nothing";
    x({"xdotool", "key", "Escape"});
    ASSERT_EQ(program.wait(15), 0);
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/po.txt"));
}

}  // namespace
}  // namespace tarvo
