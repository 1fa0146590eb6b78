// The Pause key of the real program's window on a private Xvfb: pressed while
// a procedure runs, it holds the procedure before its next statement until a
// key, which is used up.
#include "tests/window/display_test.h"
#include "tests/support/temp_dir.h"
#include "tests/window/x_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace tarvo {
namespace {

using namespace xtest;

TEST(PauseKeyWindow, HoldsTheRunningProcedureUntilAKeyWhichIsUsedUp) {
    // Xvfb and xdotool come with scripts/install-deps.sh: without them this is a failure, not a skip.
    ASSERT_TRUE(have_program("Xvfb") && have_program("xdotool")) << "needs Xvfb and xdotool (scripts/install-deps.sh)";
    XvfbServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    test_support::TempDir scratch("pausekey");
    ASSERT_FALSE(scratch.path.empty());
    const std::string dir = scratch.path;
    // The procedure says it runs, then keeps running statements for about
    // three clock seconds: the Pause key lands while it does, whatever the
    // machine's speed. Without the pause, .getkey would read y.
    std::ofstream(dir + "/t.cmd") << ".es\n"
                                     ".open #1 bezi.txt\n.data #1 ano\n.close #1\n"
                                     ".sets s = $time\n.setn k = 0\n"
                                     ".do(k < 3)\n"
                                     ".if($time != s)\n.begin\n.setn k = k + 1\n.sets s = $time\n.end\n"
                                     ".end_do\n"
                                     ".getkey a\n"
                                     "\"klavesa 'a'\"\n"
                                     "bye\n";
    {
        Program program(TARVO_PROGRAM, {"--screen-dump", "screen.txt", "t"}, dir, x.display());
        std::string id = find_window(program.pid(), x.display(), 10);
        ASSERT_FALSE(id.empty()) << "no window appeared";
        poll_until([&] { return std::filesystem::exists(dir + "/bezi.txt"); }, 10000);
        ASSERT_TRUE(std::filesystem::exists(dir + "/bezi.txt")) << "the procedure did not start";
        run_command({"xdotool", "windowfocus", "--sync", id}, x.display());
        run_command({"xdotool", "key", "Pause"}, x.display());
        run_command({"xdotool", "type", "--delay", "20", "yz"}, x.display());
        ASSERT_EQ(program.wait(10), 0);
    }
    std::string screen = read_file(dir + "/screen.txt");
    EXPECT_NE(screen.find("klavesa 122\n"), std::string::npos) << screen;
}

}  // namespace
}  // namespace tarvo
