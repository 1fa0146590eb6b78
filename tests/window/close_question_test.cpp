// The real program on a private Xvfb, with message boxes drawn in its own
// window: closing the window asks "Ukončit program?"; "Ne" keeps the program
// running, "Ano" ends it. The box is answered with keys and with the mouse.
#include "tests/window/display_test.h"
#include "tests/window/x_display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace tarvo {
namespace {

using namespace xtest;

class CloseQuestion : public DrawnBoxDisplayTest {
protected:
    void keys(const std::string& id, const std::vector<std::string>& names) {
        x({"xdotool", "windowfocus", "--sync", id});
        for (const auto& k : names) x({"xdotool", "key", "--delay", "50", k});
    }
    // What a window manager's close button sends: WM_DELETE_WINDOW.
    void close_window(const std::string& id) {
        // A wrong window is a failure of this test, not the end of the test program.
        ASSERT_TRUE(send_close(x_->display(), std::stoul(id))) << "window " << id << " gone";
    }
    // The box: the bounds of what changed against the picture before the close, polled for a while.
    bool find_box(const std::string& id, const Screenshot& before, int& left, int& top, int& right, int& bottom) {
        for (int attempt = 0; attempt < 30; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            Screenshot shot = shoot(id);
            if (shot.width != before.width || shot.height != before.height) continue;
            left = shot.width, top = shot.height, right = -1, bottom = -1;
            for (int y = 0; y < shot.height; ++y)
                for (int xx = 0; xx < shot.width; ++xx)
                    if (shot.at(xx, y) != before.at(xx, y)) {
                        left = std::min(left, xx), right = std::max(right, xx);
                        top = std::min(top, y), bottom = std::max(bottom, y);
                    }
            if (right - left > 100 && bottom - top > 60) return true;
        }
        return false;
    }
    void type_line(const std::string& id, const std::string& text) {
        x({"xdotool", "windowfocus", "--sync", id});
        x({"xdotool", "type", "--delay", "20", text});
        x({"xdotool", "key", "Return"});
    }

};

TEST_F(CloseQuestion, NeKeepsTheProgramRunningAndAnoEndsIt) {
    Program program(TARVO_PROGRAM, {"--screen-dump", "screen.txt"}, dir_, x_->display());
    std::string id = find_window(program.pid(), x_->display(), 10);
    ASSERT_FALSE(id.empty()) << "no window appeared";
    int l, t, r, b;
    // Each way of saying "Ne" leaves the program at its prompt; the typed line proves it still runs.
    const std::vector<std::vector<std::string>> answers_no = {{"n"}, {"Return"}, {"Tab", "Tab", "Return"}, {"Escape", "Return"}};
    for (std::size_t i = 0; i < answers_no.size(); ++i) {
        Screenshot before = settled(id);
        close_window(id);
        ASSERT_TRUE(find_box(id, before, l, t, r, b)) << "no box drawn for close " << i;
        keys(id, answers_no[i]);
        // The box goes: its place shows again what stood there before the close.
        poll_until([&] {
            Screenshot now = shoot(id);
            if (now.width != before.width || now.height != before.height) return false;
            for (int y = t; y <= b; ++y)
                for (int xx = l; xx <= r; ++xx)
                    if (now.at(xx, y) != before.at(xx, y)) return false;
            return true;
        }, 3000);
        type_line(id, "xyzzy" + std::to_string(i));
    }
    // "Ano" by a click on the left button of the row at the bottom of the box.
    Screenshot before = settled(id);
    close_window(id);
    ASSERT_TRUE(find_box(id, before, l, t, r, b));
    std::string bx = std::to_string(l + (r - l) / 4), by = std::to_string(b - 26);
    x({"xdotool", "mousemove", "--window", id, bx, by, "click", "1"});
    ASSERT_EQ(program.wait(10), 0) << "Ano ends the run normally";
    std::string screen = read_file(dir_ + "/screen.txt");
    for (std::size_t i = 0; i < answers_no.size(); ++i)
        EXPECT_NE(screen.find("TI:xyzzy" + std::to_string(i) + "\n"), std::string::npos) << i << "\n" << screen;
}

TEST_F(CloseQuestion, AnoByItsLetterEndsTheRun) {
    Program program(TARVO_PROGRAM, {}, dir_, x_->display());
    std::string id = find_window(program.pid(), x_->display(), 10);
    ASSERT_FALSE(id.empty()) << "no window appeared";
    Screenshot before = settled(id);
    close_window(id);
    int l, t, r, b;
    ASSERT_TRUE(find_box(id, before, l, t, r, b));
    keys(id, {"a"});
    EXPECT_EQ(program.wait(10), 0);
}

}  // namespace
}  // namespace tarvo
