// Compiled HTML help in a window on a private Xvfb: the configured outside
// viewer starts from an argument vector (a file name with a blank and a
// semicolon stays one argument) with the topic in five digits.
#include "tests/window/display_test.h"
#include "tests/window/x_display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tarvo {
namespace {

using namespace xtest;

class HelpChmWindow : public DisplayTest {};

TEST_F(HelpChmWindow, ConfiguredViewerGetsTheFileAndTopicAsArguments) {
    const std::string name = "muj navod;x.chm";
    std::ofstream(dir_ + "/" + name, std::ios::binary) << "ITSF";
    std::ofstream(dir_ + "/t.cmd", std::ios::binary) << ".help \"" << name << "\",1050\nbye\n";
    ::setenv("TARVO_CHM_VIEWER", "touch %f-%t", 1);
    Program program(TARVO_PROGRAM, {"t"}, dir_, x_->display());
    ::unsetenv("TARVO_CHM_VIEWER");
    const std::string opened = dir_ + "/" + name + "-01050";
    EXPECT_TRUE(poll_until([&] { return std::filesystem::exists(opened); }, 10000)) << opened;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/muj")) << "split by a shell";
    EXPECT_EQ(program.wait(20), 0);
}

}  // namespace
}  // namespace tarvo
