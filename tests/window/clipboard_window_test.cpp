// The clipboard statements in the real window on a private Xvfb, with xclip
// as the other program: the slots a procedure adds are separator characters
// 1, 2, 3 in the X clipboard's text, and a slot of a text another program put
// there is read back.
#include "tests/window/display_test.h"
#include "tests/window/x_display.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace tarvo {
namespace {

using namespace xtest;

class ClipboardInAWindow : public DisplayTest {};

TEST_F(ClipboardInAWindow, SlotsAreSeparatorsInTheSystemClipboard) {
    ASSERT_TRUE(have_program("xclip")) << "needs xclip (scripts/install-deps.sh)";
    std::ofstream(dir_ + "/t.cmd", std::ios::binary) << ".es\n"
                                                        ".putclip \"prvni\"\n"
                                                        ".putclips \"druhy\"\n"
                                                        ".putclips \"treti\"\n"
                                                        ".putclips \"ctvrty\"\n"
                                                        ".getclip s,2\n"
                                                        "\"vlastni 's'\"\n"
                                                        ".read $key\n"
                                                        ".getclip g,2\n"
                                                        "\"cizi 'g' '$strlen'\"\n"
                                                        ".getclip g,5\n"
                                                        "\"zadny '$strlen'\"\n";
    Program program(TARVO_PROGRAM, {"--screen-dump", "screen.txt", "t"}, dir_, x_->display());
    std::string id = find_window(program.pid(), x_->display(), 20);
    ASSERT_FALSE(id.empty()) << "no window appeared";
    std::string copied;
    bool in_clipboard = poll_until([&] {
        copied = x({"xclip", "-o", "-selection", "clipboard"}).out;
        return copied == std::string("prvni\x01" "druhy\x02" "treti\x03" "ctvrty");
    });
    ASSERT_TRUE(in_clipboard) << "clipboard: " << copied;

    // Another program's text with two slots; the procedure reads slot 2 after a key.
    std::ofstream(dir_ + "/clip.txt", std::ios::binary) << "hlavicka\x01" "jedna\x02" "dva";
    x({"sh", "-c", "xclip -selection clipboard -i -loops 3 '" + dir_ + "/clip.txt' >/dev/null 2>&1"});
    ASSERT_TRUE(poll_until([&] { return x({"xclip", "-o", "-selection", "clipboard"}).out.rfind("hlavicka", 0) == 0; }));
    x({"xdotool", "windowfocus", "--sync", id});
    x({"xdotool", "key", "Return"});
    x({"xdotool", "sleep", "0.5"});
    x({"xdotool", "type", "--delay", "20", "bye"});
    x({"xdotool", "key", "Return"});
    ASSERT_EQ(program.wait(20), 0);
    std::string screen = read_file(dir_ + "/screen.txt");
    EXPECT_NE(screen.find("vlastni treti"), std::string::npos) << screen;
    EXPECT_NE(screen.find("cizi dva 3"), std::string::npos) << screen;
    EXPECT_NE(screen.find("zadny 0"), std::string::npos) << screen;
}

}  // namespace
}  // namespace tarvo
