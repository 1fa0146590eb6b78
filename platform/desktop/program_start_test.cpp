// The console start: a command through the command interpreter, in a
// terminal window when there is one.
#include "platform/desktop/program_start.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace tarvo::desktop_queries {
namespace {

TEST(ConsoleStart, TheCommandAndItsStatusFileAreArgumentsOfAFixedScript) {
    auto argv = terminal_arguments("/usr/bin/xterm", "titul", "echo \"$HOME\"; rm x", "/tmp/d/status");
    ASSERT_EQ(argv.size(), 10u);
    EXPECT_EQ(argv[0], "/usr/bin/xterm");
    EXPECT_EQ(argv[2], "titul");
    EXPECT_EQ(argv[6], "/bin/sh -c \"$1\"; echo $? > \"$2\"");
    EXPECT_EQ(argv[8], "echo \"$HOME\"; rm x");
    EXPECT_EQ(argv[9], "/tmp/d/status");
    ::setenv("TARVO_TERMINAL", "none", 1);
    EXPECT_EQ(terminal_program(), "");
    EXPECT_EQ(run_in_console("exit 5", "t"), 5);
    ::unsetenv("TARVO_TERMINAL");
}

}  // namespace
}  // namespace tarvo::desktop_queries
