// The real program in a window on a private Xvfb: a command line typed with
// xdotool arrives at the "TI:" prompt, and the window's place and size are
// kept in the run file and used at the next start.
#include "tests/support/png_pixels.h"
#include "host/startup/run_file.h"
#include "tests/window/display_test.h"
#include "tests/window/x_display.h"

#include <gtest/gtest.h>

#include <set>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

namespace tarvo {
namespace {

using namespace xtest;

using test_support::read_png;

class ProgramWindow : public DisplayTest {
protected:
    void type_line(const std::string& id, const std::string& text) {
        x({"xdotool", "windowfocus", "--sync", id});
        x({"xdotool", "type", "--delay", "20", text});
        x({"xdotool", "key", "Return"});
    }

};

TEST_F(ProgramWindow, TypedCommandArrivesAndTheWindowPlaceIsKept) {
    {
        Program program(TARVO_PROGRAM, {"--screen-dump", "screen.txt", "--canvas-dump", "canvas.png"}, dir_,
                        x_->display());
        std::string id = find_window(program.pid(), x_->display(), 10);
        ASSERT_FALSE(id.empty()) << "no window appeared";
        type_line(id, "xyzzy");
        // Shot once the error line stands in the second text row, below the toolbar.
        poll_until([&] {
            Screenshot shot;
            std::string error;
            if (x({"xwd", "-silent", "-id", id, "-out", dir_ + "/shot.xwd"}).exit_code != 0 ||
                !read_xwd(dir_ + "/shot.xwd", shot, error) || shot.height < 24 + 2 * 16)
                return false;
            std::set<std::uint32_t> colours;
            for (int y = 24 + 16; y < 24 + 2 * 16; ++y)
                for (int xx = 0; xx < shot.width; ++xx) colours.insert(shot.at(xx, y));
            return colours.size() >= 2;
        });
        x({"xdotool", "windowsize", "--sync", id, "500", "300"});
        x({"xdotool", "windowmove", "--sync", id, "40", "50"});
        poll_until([&] {
            std::string g = x({"xdotool", "getwindowgeometry", id}).out;
            return g.find("Position: 40,50") != std::string::npos && g.find("Geometry: 500x300") != std::string::npos;
        });
        type_line(id, "bye");
        ASSERT_EQ(program.wait(10), 0);
    }
    std::string screen = read_file(dir_ + "/screen.txt");
    EXPECT_NE(screen.find("TI:xyzzy\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Chyba číslo 068: xyzzy\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("TI:bye\n"), std::string::npos) << screen;
    // No "vga16.fnt" on the search path: the one installed beside the program, and no notice.
    EXPECT_EQ(screen.find("TrueType"), std::string::npos) << screen;
    // The window showed the first two text rows ("TI:xyzzy" and the error line,
    // which the rest of the run leaves alone) exactly as the canvas has them,
    // below the toolbar.
    Screenshot shot, canvas;
    std::string error;
    ASSERT_TRUE(read_xwd(dir_ + "/shot.xwd", shot, error)) << error;
    ASSERT_TRUE(read_png(dir_ + "/canvas.png", canvas));
    const int toolbar = 24, rows_height = 2 * 16;
    ASSERT_GE(shot.height, toolbar + rows_height);
    std::set<std::uint32_t> colours;
    int differences = 0;
    for (int y = 0; y < rows_height; ++y)
        for (int x = 0; x < std::min(canvas.width, shot.width); ++x) {
            colours.insert(canvas.at(x, y));
            differences += shot.at(x, toolbar + y) != canvas.at(x, y);
        }
    EXPECT_EQ(differences, 0);
    EXPECT_GE(colours.size(), 2u) << "the text and its background";

    RunFile saved = parse_run_file(read_file(dir_ + "/" + kRunFileName));
    ASSERT_TRUE(saved.window.has_value());
    EXPECT_EQ(*saved.window, (WindowRect{40, 50, 540, 350}));

    // The next start opens the window there, with the system's font file.
    std::ofstream(dir_ + "/vga16.fnt", std::ios::binary) << std::string(4096, '\x01');
    Program again(TARVO_PROGRAM, {"--screen-dump", "screen2.txt"}, dir_, x_->display());
    std::string id = find_window(again.pid(), x_->display(), 10);
    ASSERT_FALSE(id.empty());
    CommandResult geometry = x({"xdotool", "getwindowgeometry", id});
    EXPECT_NE(geometry.out.find("Position: 40,50"), std::string::npos) << geometry.out;
    EXPECT_NE(geometry.out.find("Geometry: 500x300"), std::string::npos) << geometry.out;
    type_line(id, "bye");
    EXPECT_EQ(again.wait(10), 0);
    std::string screen2 = read_file(dir_ + "/screen2.txt");
    EXPECT_EQ(screen2.find("TrueType"), std::string::npos) << screen2;
}

TEST_F(ProgramWindow, KeyTranslationFileOfTheConfiguredKeyboardIsLoadedAtStart) {
    // Keyboard C (column 6 of the first option line): "ceska.kla" makes q type "bye".
    std::ofstream(dir_ + "/init5w", std::ios::binary) << "/\nV  13 C\n";
    std::ofstream(dir_ + "/ceska.kla", std::ios::binary) << "q bye\n";
    Program program(TARVO_PROGRAM, {"--screen-dump", "screen.txt"}, dir_, x_->display());
    std::string id = find_window(program.pid(), x_->display(), 10);
    ASSERT_FALSE(id.empty()) << "no window appeared";
    type_line(id, "q");
    ASSERT_EQ(program.wait(10), 0) << "the translated command ended the run";
    std::string screen = read_file(dir_ + "/screen.txt");
    EXPECT_NE(screen.find("TI:bye\n"), std::string::npos) << screen;
}

TEST_F(ProgramWindow, WindowLargerThanTheCanvasShowsItAtWholeMultiples) {
    // 12 rows of 40 columns (option line columns 36, 39-41, 45-47): a canvas of 320 x 192 pixels.
    std::ofstream(dir_ + "/init5w", std::ios::binary) << "/\nV" << std::string(35, ' ') << "+  012   040\n";
    Program program(TARVO_PROGRAM, {"--screen-dump", "screen.txt", "--canvas-dump", "canvas.png"}, dir_,
                    x_->display());
    std::string id = find_window(program.pid(), x_->display(), 20);
    ASSERT_FALSE(id.empty()) << "no window appeared";
    type_line(id, "xyzzy");
    x({"xdotool", "windowsize", "--sync", id, "700", "500"});
    // Screenshots a while apart: the window repaints after the resize in its own time.
    const int shots = 8;
    for (int i = 0; i < shots; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        x({"xwd", "-silent", "-id", id, "-out", dir_ + "/shot" + std::to_string(i) + ".xwd"});
    }
    type_line(id, "bye");
    ASSERT_EQ(program.wait(20), 0);
    EXPECT_EQ(read_file(dir_ + "/screen.txt").find("TrueType"), std::string::npos);
    Screenshot canvas;
    ASSERT_TRUE(read_png(dir_ + "/canvas.png", canvas));
    ASSERT_EQ(canvas.width, 320);
    ASSERT_EQ(canvas.height, 192);
    const int toolbar = 24;
    // Every canvas pixel of the first two rows ("TI:xyzzy" and its error line;
    // the caret waits further down) is a 2 x 2 square of the window, the
    // picture centred in the window below the toolbar, in the last screenshots at least.
    int fewest = -1;
    for (int i = 0; i < shots; ++i) {
        Screenshot shot;
        std::string error;
        ASSERT_TRUE(read_xwd(dir_ + "/shot" + std::to_string(i) + ".xwd", shot, error)) << error;
        if (shot.width < 2 * canvas.width || shot.height < toolbar + 2 * canvas.height) continue;
        const int left = (shot.width - 2 * canvas.width) / 2, top = toolbar + (shot.height - toolbar - 2 * canvas.height) / 2;
        int differences = 0;
        for (int y = 0; y < 2 * 16; ++y)
            for (int x = 0; x < canvas.width; ++x)
                for (int d = 0; d < 4; ++d)
                    differences += shot.at(left + 2 * x + d % 2, top + 2 * y + d / 2) != canvas.at(x, y);
        if (fewest < 0 || differences < fewest) fewest = differences;
    }
    EXPECT_EQ(fewest, 0) << "-1: no screenshot as large as twice the canvas";
}

TEST_F(ProgramWindow, GraphicModeTakesItsFontFromTheDefinitionFileAndTheWindowFollows) {
    // Graphic mode (W in column 2): font 0 of "font5w" is 8 x 14 pixels, so 25 rows are 350 pixels high.
    std::ofstream(dir_ + "/init5w", std::ios::binary) << "/\nV W13\n";
    std::ofstream(dir_ + "/font5w", std::ios::binary) << "0 \"ega14.fnt\" 14x8\n";
    std::ofstream(dir_ + "/ega14.fnt", std::ios::binary) << std::string(3584, '\x0F');
    Program program(TARVO_PROGRAM, {"--canvas-dump", "canvas.png"}, dir_, x_->display());
    std::string id = find_window(program.pid(), x_->display(), 10);
    ASSERT_FALSE(id.empty()) << "no window appeared";
    std::string geometry;
    for (int i = 0; i < 50 && geometry.find("Geometry: 640x374") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        geometry = x({"xdotool", "getwindowgeometry", id}).out;
    }
    EXPECT_NE(geometry.find("Geometry: 640x374"), std::string::npos) << "window fitted to the canvas: " << geometry;
    type_line(id, "bye");
    ASSERT_EQ(program.wait(10), 0);
    Screenshot canvas;
    ASSERT_TRUE(read_png(dir_ + "/canvas.png", canvas));
    EXPECT_EQ(canvas.width, 640);
    EXPECT_EQ(canvas.height, 350);
}

TEST_F(ProgramWindow, BadFontDefinitionFallsBackToTheTextModeAndSaysWhy) {
    // A font file one byte short of 14 x 8 x 256 is rejected: the text mode is used and the line says so.
    std::ofstream(dir_ + "/init5w", std::ios::binary) << "/\nV W13\n";
    std::ofstream(dir_ + "/font5w", std::ios::binary) << "0 \"ega14.fnt\" 14x8\n";
    std::ofstream(dir_ + "/ega14.fnt", std::ios::binary) << std::string(3583, '\x0F');
    Program program(TARVO_PROGRAM, {"--screen-dump", "screen.txt", "--canvas-dump", "canvas.png"}, dir_, x_->display());
    std::string id = find_window(program.pid(), x_->display(), 10);
    ASSERT_FALSE(id.empty()) << "no window appeared";
    type_line(id, "bye");
    ASSERT_EQ(program.wait(10), 0);
    Screenshot canvas;
    ASSERT_TRUE(read_png(dir_ + "/canvas.png", canvas));
    EXPECT_EQ(canvas.height, 400) << "the text mode's 8 x 16 cells";
    std::string screen = read_file(dir_ + "/screen.txt");
    EXPECT_NE(screen.find("Chybná definice písma ega14.fnt"), std::string::npos) << screen;
}

// The font definition file named in the braces argument takes the place of "font5w".
TEST_F(ProgramWindow, TheBracesArgumentNamesTheFontDefinitionFile) {
    std::ofstream(dir_ + "/init5w", std::ios::binary) << "/\nV W13\n";  // a graphic mode
    std::ofstream(dir_ + "/pismo", std::ios::binary) << "0 \"ega14.fnt\" 14x8\n";
    std::ofstream(dir_ + "/ega14.fnt", std::ios::binary) << std::string(3584, '\x0F');
    for (bool named : {true, false}) {
        SCOPED_TRACE(named ? "named" : "not named");
        std::vector<std::string> args = {"--canvas-dump", "canvas.png"};
        if (named) args.push_back("{,,,,pismo}");
        Program program(TARVO_PROGRAM, args, dir_, x_->display());
        std::string id = find_window(program.pid(), x_->display(), 10);
        ASSERT_FALSE(id.empty()) << "no window appeared";
        type_line(id, "bye");
        ASSERT_EQ(program.wait(10), 0);
        Screenshot canvas;
        ASSERT_TRUE(read_png(dir_ + "/canvas.png", canvas));
        // Its font 0 has cells of 8 x 14: 25 rows are 350 pixels; without it (no "font5w") the text mode's 8 x 16.
        EXPECT_EQ(canvas.height, named ? 350 : 400);
        std::filesystem::remove(dir_ + "/canvas.png");
    }
}

}  // namespace
}  // namespace tarvo
