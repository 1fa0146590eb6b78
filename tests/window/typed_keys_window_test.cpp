// Keys a procedure types in the real program's window on a private Xvfb: a
// question and a pull-down menu take them from the window's key reader, in
// order, with nobody at the keyboard, also through key recording.
#include "tests/window/display_test.h"
#include "tests/support/temp_dir.h"
#include "tests/window/x_display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tarvo {
namespace {

using namespace xtest;

TEST(TypedKeysWindow, QuestionAndMenuTakeTheKeysAProcedureTyped) {
    // Xvfb comes with scripts/install-deps.sh: without it this is a failure, not a skip.
    ASSERT_TRUE(have_program("Xvfb")) << "needs Xvfb (scripts/install-deps.sh)";
    XvfbServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    // The same with key recording in front of the window host: the keys
    // pass through it to the window's key reader and are recorded.
    for (const char* start : {"", "_putkey zaznam.keys\n"}) {
        SCOPED_TRACE(start);
        test_support::TempDir scratch("typedkeys");
        ASSERT_FALSE(scratch.path.empty());
        const std::string dir = scratch.path;
        std::ofstream(dir + "/t.cmd") << ".es\n" << start
                                      << ".put $key \"ano\", 13\n"
                                         ".asks odpoved Otazka\n"
                                         ".pdmen prvni,druha,treti\n"
                                         ".put $key $DO, $CR\n"
                                         ".askn poradi Poradi\n"
                                         "\"odpoved 'odpoved' 'poradi'\"\n"
                                         "bye\n";
        {
            Program program(TARVO_PROGRAM, {"--screen-dump", "screen.txt", "t"}, dir, x.display());
            ASSERT_EQ(program.wait(10), 0);
        }
        std::string screen = read_file(dir + "/screen.txt");
        EXPECT_NE(screen.find("odpoved ano 2\n"), std::string::npos) << screen;
        if (*start) {
            EXPECT_EQ(read_file(dir + "/zaznam.keys"), "\"a\"\n\"n\"\n\"o\"\nCR\nDO\nCR\n");
        }
    }
}

}  // namespace
}  // namespace tarvo
