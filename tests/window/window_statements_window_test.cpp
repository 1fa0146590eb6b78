// Window and mouse statements of procedures in the real window on a private
// Xvfb: the pointer moved to a cell, a click read back by .getmouse, the
// window placed and sized by .gopos(.
#include "tests/window/display_test.h"
#include "tests/window/x_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

namespace tarvo {
namespace {

using namespace xtest;

class WindowStatementsInAWindow : public DisplayTest {
protected:
    // Values of "Name: A,B" or "Name: AxB" in xdotool's answer.
    static bool pair_of(const std::string& text, const std::string& name, int& a, int& b) {
        std::smatch m;
        if (!std::regex_search(text, m, std::regex(name + ":? ?x?:?(-?[0-9]+)[,x ]+y?:?(-?[0-9]+)"))) return false;
        a = std::stoi(m[1]), b = std::stoi(m[2]);
        return true;
    }
    bool wait_for(const std::function<bool()>& ready) {
        for (int i = 0; i < 100; ++i) {
            if (ready()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return ready();
    }
};

TEST_F(WindowStatementsInAWindow, PointerMovedToACellAndAClickReadBack) {
    // The pointer to row 5, column 10 (the middle of that 8 x 16 cell); then a
    // question; after the click and Enter the last mouse event is shown.
    std::ofstream(dir_ + "/t.cmd", std::ios::binary)
        << ".es\n.putmouse(5,10)\n.asks s Klikni\n.getmouse\n\"mys '$strlen' '$filerr' '$exstat'\"\n";
    Program program(TARVO_PROGRAM, {"--screen-dump", "screen.txt", "t"}, dir_, x_->display());
    std::string id = find_window(program.pid(), x_->display(), 20);
    ASSERT_FALSE(id.empty()) << "no window appeared";
    int wx = 0, wy = 0;
    ASSERT_TRUE(pair_of(x({"xdotool", "getwindowgeometry", id}).out, "Position", wx, wy));
    const int toolbar = 24;
    int px = 0, py = 0;
    bool moved = wait_for([&] {
        std::string where = x({"xdotool", "getmouselocation"}).out;
        int sx = 0, sy = 0;
        std::smatch m;
        if (!std::regex_search(where, m, std::regex("x:(-?[0-9]+) y:(-?[0-9]+)"))) return false;
        sx = std::stoi(m[1]), sy = std::stoi(m[2]);
        px = sx - wx, py = sy - wy;
        return px == 9 * 8 + 4 && py == toolbar + 4 * 16 + 8;
    });
    EXPECT_TRUE(moved) << "pointer at " << px << "," << py;
    // A click in row 3, column 2, then Enter ends the question.
    x({"xdotool", "mousemove", "--window", id, std::to_string(1 * 8 + 3), std::to_string(toolbar + 2 * 16 + 5)});
    x({"xdotool", "click", "1"});
    x({"xdotool", "windowfocus", "--sync", id});
    x({"xdotool", "key", "Return"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x({"xdotool", "type", "--delay", "20", "bye"});
    x({"xdotool", "key", "Return"});
    ASSERT_EQ(program.wait(20), 0);
    std::string screen = read_file(dir_ + "/screen.txt");
    EXPECT_NE(screen.find("mys 3 2 -1"), std::string::npos) << "row 3, column 2, the left button released\n" << screen;
}

TEST_F(WindowStatementsInAWindow, GoposPlacesTheWindowHotKeyIsHadAndSoundNeverWaits) {
    // 500 x 300 of client area below the 24-pixel toolbar, at 40,50.
    // The global hot key is had from the X server; a WAV file plays without
    // waiting, or not at all on a machine without sound, and the run goes on.
    std::ofstream(dir_ + "/t.cmd", std::ios::binary)
        << ".es\n.gopos(40,50,500,300)\n.external_hotkey 316\n\"klavesa '$exstat'\"\n.sound\n.play tone.wav\n"
           "\"hrano\"\n";
    std::string samples(8000, '\0');
    std::ofstream(dir_ + "/tone.wav", std::ios::binary)
        << "RIFF" << std::string("\x64\x1f\0\0", 4) << "WAVEfmt " << std::string("\x10\0\0\0\1\0\1\0\x40\x1f\0\0\x80\x3e\0\0\2\0\x10\0", 20)
        << "data" << std::string("\x40\x1f\0\0", 4) << samples;
    Program program(TARVO_PROGRAM, {"--screen-dump", "screen.txt", "t"}, dir_, x_->display());
    std::string id = find_window(program.pid(), x_->display(), 20);
    ASSERT_FALSE(id.empty()) << "no window appeared";
    std::string geometry;
    bool placed = wait_for([&] {
        geometry = x({"xdotool", "getwindowgeometry", id}).out;
        return geometry.find("Position: 40,50") != std::string::npos &&
               geometry.find("Geometry: 500x324") != std::string::npos;
    });
    EXPECT_TRUE(placed) << geometry;
    x({"xdotool", "windowfocus", "--sync", id});
    x({"xdotool", "type", "--delay", "20", "bye"});
    x({"xdotool", "key", "Return"});
    EXPECT_EQ(program.wait(20), 0);
    std::string screen = read_file(dir_ + "/screen.txt");
    EXPECT_NE(screen.find("klavesa 1"), std::string::npos) << screen;
    EXPECT_NE(screen.find("hrano"), std::string::npos) << screen;
}

TEST_F(WindowStatementsInAWindow, GomaxFillsTheDisplayAtWholeMultiplesWithTheProceduresToolbarAndWheelStep) {
    // A canvas of 12 rows of 40 columns (320 x 192). With no window manager on
    // the server .gomax fills the 1024 x 768 display itself: the client area
    // of 1024 x 744 below the toolbar shows the canvas three times as large.
    // The toolbar holds only the buttons of the .btb block; one wheel step
    // gives the three down arrows of .mousevh(3,1).
    std::ofstream(dir_ + "/init5w", std::ios::binary) << "/\nV" << std::string(35, ' ') << "+  012   040\n";
    std::ofstream(dir_ + "/t.cmd", std::ios::binary)
        << ".es\n.btb 1 0\n15\n.etb\n.gomax\n.mousevh(3,1)\n\"cekam\"\n$key\n.setn a = $strlen\n$key\n"
           ".setn b = $strlen\n$key\n.setn c = $strlen\n\"kolecko 'a' 'b' 'c'\"\n";
    Program program(TARVO_PROGRAM, {"--screen-dump", "screen.txt", "t"}, dir_, x_->display());
    std::string id = find_window(program.pid(), x_->display(), 20);
    ASSERT_FALSE(id.empty()) << "no window appeared";
    std::string geometry;
    bool filled = wait_for([&] {
        geometry = x({"xdotool", "getwindowgeometry", id}).out;
        return geometry.find("Position: 0,0") != std::string::npos &&
               geometry.find("Geometry: 1024x768") != std::string::npos;
    });
    ASSERT_TRUE(filled) << geometry;
    const int toolbar = 24, k = 3;
    // The picture is centred in the client area: 1024 - 960 and 744 - 576 pixels are left around it.
    const int left = (1024 - 320 * k) / 2, top = toolbar + (744 - 192 * k) / 2;
    Screenshot shot;
    bool scaled = wait_for([&] {
        std::string error;
        if (x({"xwd", "-silent", "-id", id, "-out", dir_ + "/shot.xwd"}).exit_code != 0 ||
            !read_xwd(dir_ + "/shot.xwd", shot, error) || shot.width < 320 * k || shot.height < toolbar + 192 * k)
            return false;
        // The first text row ("cekam"): every canvas pixel a uniform 3 x 3 square, text and background.
        std::set<std::uint32_t> colours;
        for (int y = 0; y < 16; ++y)
            for (int xx = 0; xx < 320; ++xx) {
                std::uint32_t c = shot.at(left + xx * k, top + y * k);
                colours.insert(c);
                for (int d = 1; d < k * k; ++d)
                    if (shot.at(left + xx * k + d % k, top + y * k + d / k) != c) return false;
            }
        return colours.size() >= 2;
    });
    EXPECT_TRUE(scaled) << "the canvas is not shown at three times its size";
    // Right of the two buttons and the spacer the toolbar is empty.
    int buttons = 0;
    for (int xx = 120; xx < 600; ++xx)
        for (int y = 4; y < toolbar - 4; ++y) buttons += shot.at(xx, y) != shot.at(119, 4);
    EXPECT_EQ(buttons, 0) << "the built-in buttons are still there";
    x({"xdotool", "mousemove", "--window", id, "200", "200"});
    x({"xdotool", "click", "5"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x({"xdotool", "windowfocus", "--sync", id});
    x({"xdotool", "type", "--delay", "20", "bye"});
    x({"xdotool", "key", "Return"});
    ASSERT_EQ(program.wait(20), 0);
    std::string screen = read_file(dir_ + "/screen.txt");
    EXPECT_NE(screen.find("kolecko 336 336 336"), std::string::npos) << screen;
}

}  // namespace
}  // namespace tarvo
