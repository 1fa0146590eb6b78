// The window host in a real X server: keys typed with xdotool reach the
// RuntimeThread's key wait, and a screenshot shows a text in its attribute's
// colours at its cells.
#include "host/fonts/truetype_glyphs.h"
#include "host/port/end_of_run.h"
#include "host/screen/text_screen.h"
#include "host/window/sdl_host.h"
#include "tests/support/temp_dir.h"
#include "tests/window/host_run.h"
#include "tests/window/x_display.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>
#include <unistd.h>

namespace tarvo {
namespace {

using namespace xtest;

TEST(WindowHost, TypedKeysArriveAndTextIsPaintedInItsColours) {
    // Xvfb and xdotool come with scripts/install-deps.sh: without them this is a failure, not a skip.
    ASSERT_TRUE(have_program("Xvfb") && have_program("xdotool") && have_program("xwd"))
        << "needs Xvfb, xdotool and xwd (scripts/install-deps.sh)";
    XvfbServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    ::setenv("DISPLAY", x.display().c_str(), 1);

    test_support::TempDir scratch("windowhost");
    ASSERT_FALSE(scratch.path.empty());
    const std::string dir = scratch.path;

    ScreenOptions options;
    options.text_mode = true;
    TextScreen screen(options);
    screen.set_font(0, std::shared_ptr<GlyphSource>(TrueTypeGlyphs::open(8, 16)));
    window::SdlHostOptions host_options;
    host_options.title = "okno-test";
    window::SdlHost host(host_options);
    std::string error;
    ASSERT_TRUE(host.open(error)) << error;
    host.attach_screen(&screen);
    // Yellow on blue at row 2, columns 5-9.
    screen.put_text(2 * 160, 5 * 80, 0x1E, "HELLO");

    std::vector<int> keys;
    Screenshot shot;
    std::string shot_error = "no screenshot";
    run_host(host, x.display(), [&] {
        for (;;) {
            int k = host.wait_key("test", true);
            keys.push_back(k);
            if (k == 13) break;
        }
    }, [&](const std::string& id) {
        // The first paint: the yellow of the text at its cells.
        std::string file = dir + "/shot.xwd";
        poll_until([&] {
            CommandResult r = run_command({"xwd", "-silent", "-id", id, "-out", file}, x.display());
            if (r.exit_code != 0 || !read_xwd(file, shot, shot_error)) return false;
            shot_error.clear();
            for (int y = 24 + 2 * 16; y < 24 + 3 * 16 && y < shot.height; ++y)
                for (int xx = 5 * 8; xx < 10 * 8 && xx < shot.width; ++xx)
                    if (shot.at(xx, y) == 0xFFFF00u) return true;
            return false;
        });
        run_command({"xdotool", "windowfocus", "--sync", id}, x.display());
        run_command({"xdotool", "type", "--delay", "30", "ab1"}, x.display());
        run_command({"xdotool", "key", "F2", "Return"}, x.display());
    });

    EXPECT_EQ(keys, (std::vector<int>{'a', 'b', '1', 316, 13}));
    ASSERT_TRUE(shot_error.empty()) << shot_error;
    const int top = 24;  // the toolbar
    std::set<std::uint32_t> text_colours, blank_colours;
    for (int y = 2 * 16; y < 3 * 16; ++y) {
        for (int x = 5 * 8; x < 10 * 8; ++x) text_colours.insert(shot.at(x, top + y));
        for (int x = 20 * 8; x < 22 * 8; ++x) blank_colours.insert(shot.at(x, top + y));
    }
    EXPECT_EQ(text_colours, (std::set<std::uint32_t>{0xFFFF00, 0x0000B4})) << "yellow glyphs on blue";
    EXPECT_EQ(blank_colours, (std::set<std::uint32_t>{0x000000}));
}

}  // namespace
}  // namespace tarvo
