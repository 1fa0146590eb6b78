// The window host is a module the program loads only when a run opens a
// window: with a display the window still opens (and only then are the
// module and SDL mapped); without the module a run with a display goes on
// headless and says so in one line.
#include "tests/support/program_run.h"
#include "tests/window/display_test.h"
#include "tests/window/x_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace tarvo {
namespace {

using namespace xtest;

class WindowModule : public DisplayTest {};

TEST_F(WindowModule, IsLoadedWhenTheRunOpensAWindow) {
    Program program(TARVO_PROGRAM, {"--screen-dump", "screen.txt"}, dir_, x_->display());
    std::string id = find_window(program.pid(), x_->display(), 10);
    ASSERT_FALSE(id.empty()) << "no window appeared";
    std::string maps = read_file("/proc/" + std::to_string(program.pid()) + "/maps");
    EXPECT_NE(maps.find("/libtarvo_window.so"), std::string::npos);
    EXPECT_NE(maps.find("/libSDL2"), std::string::npos);
    x({"xdotool", "windowfocus", "--sync", id});
    x({"xdotool", "type", "--delay", "20", "bye"});
    x({"xdotool", "key", "Return"});
    ASSERT_EQ(program.wait(10), 0);
    EXPECT_NE(read_file(dir_ + "/screen.txt").find("TI:bye"), std::string::npos);
}

TEST_F(WindowModule, MissingModuleLeavesARunWithADisplayHeadlessWithOneLine) {
    // The program alone in a directory of its own: no module beside it.
    const std::string alone = dir_ + "/alone";
    std::filesystem::create_directory(alone);
    std::error_code linked;
    std::filesystem::create_hard_link(TARVO_PROGRAM, alone + "/wintarvo", linked);
    if (linked) std::filesystem::copy_file(TARVO_PROGRAM, alone + "/wintarvo");
    test_support::Running run(dir_, {"--screen-dump", "screen.txt"}, {"DISPLAY=" + x_->display()},
                              alone + "/wintarvo");
    test_support::Outcome outcome = run.finish(30);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.err.find("wintarvo: no window host ("), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find("); running headless\n"), std::string::npos) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_NE(read_file(dir_ + "/screen.txt").find("TI:"), std::string::npos);
}

}  // namespace
}  // namespace tarvo
