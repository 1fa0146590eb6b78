// Keys a procedure types in the real program's window on a private Xvfb: a
// question and a pull-down menu take them from the window's key reader, in
// order, with nobody at the keyboard.
#include "tests/window/x_display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tarvo {
namespace {

using namespace xtest;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(TypedKeysWindow, QuestionAndMenuTakeTheKeysAProcedureTyped) {
    // Xvfb comes with scripts/install-deps.sh: without it this is a failure, not a skip.
    ASSERT_TRUE(have_program("Xvfb")) << "needs Xvfb (scripts/install-deps.sh)";
    XvfbServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    char tmpl[] = "/tmp/typedkeysXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    struct Removed {
        std::string path;
        ~Removed() { std::filesystem::remove_all(path); }
    } removed{dir};
    std::ofstream(dir + "/t.cmd") << ".es\n"
                                     ".put $key \"ano\", 13\n"
                                     ".asks odpoved Otazka\n"
                                     ".pdmen prvni,druha,treti\n"
                                     ".put $key $DO, $CR\n"
                                     ".askn poradi Poradi\n"
                                     "\"odpoved 'odpoved' 'poradi'\"\n"
                                     "bye\n";
    {
        Program program(TARVO_PROGRAM, {"--screen-dump", "screen.txt", "t"}, dir, x.display());
        ASSERT_EQ(program.wait(30), 0);
    }
    std::string screen = read_file(dir + "/screen.txt");
    EXPECT_NE(screen.find("odpoved ano 2\n"), std::string::npos) << screen;
}

}  // namespace
}  // namespace tarvo
