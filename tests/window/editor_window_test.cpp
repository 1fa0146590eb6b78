// The text editor in the real window on a private Xvfb: the mouse wheel
// scrolls the text, a block copied goes to the X clipboard, and what another
// program put there is pasted.
#include "tests/window/display_test.h"
#include "tests/window/x_display.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tarvo {
namespace {

using namespace xtest;

class EditorInAWindow : public DisplayTest {};

TEST_F(EditorInAWindow, WheelScrollsAndTheClipboardIsTheSystems) {
    ASSERT_TRUE(have_program("xclip")) << "needs xclip (scripts/install-deps.sh)";
    {
        std::ofstream text(dir_ + "/f.txt", std::ios::binary);
        for (int i = 0; i < 60; ++i) text << "radek " << i << "\n";
    }
    std::ofstream(dir_ + "/t.cmd", std::ios::binary) << "edi f.txt\n\"po editoru\"\n";
    Program program(TARVO_PROGRAM, {"--screen-dump", "screen.txt", "t"}, dir_, x_->display());
    std::string id = find_window(program.pid(), x_->display(), 20);
    ASSERT_FALSE(id.empty()) << "no window appeared";
    x({"xdotool", "windowfocus", "--sync", id});
    // The editor is up once its status line (black on grey, not black) stands in the first text row, below the toolbar.
    const int toolbar = 24;
    bool shown = poll_until([&] {
        Screenshot shot;
        std::string error;
        if (x({"xwd", "-silent", "-id", id, "-out", dir_ + "/shot.xwd"}).exit_code != 0 ||
            !read_xwd(dir_ + "/shot.xwd", shot, error) || shot.height < toolbar + 16)
            return false;
        int light = 0;
        for (int xx = 0; xx < shot.width; ++xx) light += shot.at(xx, toolbar + 2) != 0;
        return light > shot.width / 2;
    }, 15000);
    ASSERT_TRUE(shown) << "the editor did not appear";

    // Four wheel steps down: three lines each; the cursor stays on the first line shown.
    for (int i = 0; i < 4; ++i) {
        x({"xdotool", "mousemove", "--window", id, "200", "200", "click", "5"});
        x({"xdotool", "sleep", "0.2"});
    }
    x({"xdotool", "key", "numbersign"});
    // Alt+O marks the line, Ctrl+O copies it: the X clipboard has it.
    x({"xdotool", "key", "--delay", "100", "alt+o", "ctrl+o"});
    std::string copied;
    bool in_clipboard = poll_until([&] {
        copied = x({"xclip", "-o", "-selection", "clipboard"}).out;
        return copied.rfind("#radek ", 0) == 0;
    });
    ASSERT_TRUE(in_clipboard) << "clipboard: " << copied;
    int line = std::stoi(copied.substr(7));
    EXPECT_EQ(copied, "#radek " + std::to_string(line) + "\n");
    EXPECT_TRUE(line >= 3 && line % 3 == 0) << "the wheel moved by " << line << " lines";

    // Another program's text is pasted with Ctrl+V; Alt+S saves and ends.
    std::ofstream(dir_ + "/clip.txt", std::ios::binary) << "z jineho programu ";
    // xclip serves the selection from the background and ends after two requests (or with the server).
    x({"sh", "-c", "xclip -selection clipboard -i -loops 2 '" + dir_ + "/clip.txt' >/dev/null 2>&1"});
    bool taken = poll_until([&] { return x({"xclip", "-o", "-selection", "clipboard"}).out == "z jineho programu "; });
    ASSERT_TRUE(taken);
    x({"xdotool", "key", "--delay", "100", "ctrl+v", "alt+s"});
    x({"xdotool", "sleep", "0.5"});
    x({"xdotool", "type", "--delay", "20", "bye"});
    x({"xdotool", "key", "Return"});
    ASSERT_EQ(program.wait(20), 0);

    std::ifstream in(dir_ + "/f.txt", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 60u);
    EXPECT_EQ(lines[std::size_t(line)], "#radek " + std::to_string(line));
    EXPECT_EQ(lines[std::size_t(line + 1)], "z jineho programu radek " + std::to_string(line + 1));
    EXPECT_NE(read_file(dir_ + "/screen.txt").find("po editoru"), std::string::npos);
}

}  // namespace
}  // namespace tarvo
