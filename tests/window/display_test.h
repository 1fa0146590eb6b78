#pragma once
// The base of the window test fixtures: a private X server, DISPLAY pointing
// at it, and a scratch directory for each test, both gone afterwards. Xvfb,
// xdotool and xwd come with scripts/install-deps.sh: without them a test
// fails, not skips.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/fonts/truetype_glyphs.h"
#include "host/screen/text_screen.h"
#include "tests/support/temp_dir.h"
#include "tests/window/x_display.h"

namespace tarvo::xtest {

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(have_program("Xvfb") && have_program("xdotool") && have_program("xwd"))
            << "needs Xvfb, xdotool and xwd (scripts/install-deps.sh)";
        x_ = std::make_unique<XvfbServer>();
        ASSERT_TRUE(x_->ok()) << x_->error();
        ::setenv("DISPLAY", x_->display().c_str(), 1);
        scratch_ = std::make_unique<test_support::TempDir>("tarvo-window");
        ASSERT_FALSE(scratch_->path.empty());
        dir_ = scratch_->path;
    }
    void TearDown() override { scratch_.reset(); }
    CommandResult x(const std::vector<std::string>& argv) { return run_command(argv, x_->display()); }

    // The window's picture; false when none could be taken.
    bool shoot(const std::string& id, Screenshot& shot) {
        std::string file = dir_ + "/shot.xwd", error;
        bool taken = x({"xwd", "-silent", "-id", id, "-out", file}).exit_code == 0 && read_xwd(file, shot, error);
        std::filesystem::remove(file);
        return taken;
    }
    Screenshot shoot(const std::string& id) {
        Screenshot shot;
        shoot(id, shot);
        return shot;
    }
    // The window's picture once it stopped changing (at most about 4.5 s).
    Screenshot settled(const std::string& id) {
        Screenshot last = shoot(id);
        for (int attempt = 0; attempt < 30; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            Screenshot now = shoot(id);
            if (now.width == last.width && now.height == last.height && now.pixels == last.pixels && now.width > 0) break;
            last = std::move(now);
        }
        return last;
    }
    // Whether a drawn message box stands in the window: a row with a long run
    // of its navy caption bar (the toolbar's product button has navy letters too).
    bool box_shown(const std::string& id) {
        constexpr std::uint32_t kCaptionBar = 0x000080;
        Screenshot shot;
        if (!shoot(id, shot)) return false;
        for (int y = 0; y < shot.height; ++y) {
            int n = 0;
            for (int xx = 0; xx < shot.width; ++xx) n += shot.at(xx, y) == kCaptionBar;
            if (n > 50) return true;
        }
        return false;
    }

    std::unique_ptr<XvfbServer> x_;
    std::unique_ptr<test_support::TempDir> scratch_;
    std::string dir_;
};

// The base of the tests of boxes: whatever the desktop offers, the box drawn
// in the window is the one under test.
class DrawnBoxDisplayTest : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        if (HasFatalFailure()) return;
        ::setenv("TARVO_DRAWN_MESSAGE_BOX", "1", 1);
    }
    void TearDown() override {
        ::unsetenv("TARVO_DRAWN_MESSAGE_BOX");
        DisplayTest::TearDown();
    }
};

// The base of the tests that run a host in the test itself: a text-mode
// screen drawn with an 8x16 TrueType face.
class TextScreenDisplayTest : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        if (HasFatalFailure()) return;
        ScreenOptions options;
        options.text_mode = true;
        screen_ = std::make_unique<TextScreen>(options);
        screen_->set_font(0, std::shared_ptr<GlyphSource>(TrueTypeGlyphs::open(8, 16)));
    }
    std::unique_ptr<TextScreen> screen_;
};

// A file the program left, whole ("" when there is none).
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace tarvo::xtest
