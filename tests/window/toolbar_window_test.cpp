// The real program's toolbar on a private Xvfb: the buttons show their
// pictures (the files installed beside the program), a button whose command
// is switched off looks disabled, the product menu leaves the screen when
// its item's box opens, and the configuration chooses the bar: none for the
// screen kind M, the large pictures, the alternative set, a maximised window;
// the display's real size chooses the configuration file; MIN asks the
// desktop to start the window minimised.
#include "host/window/toolbar.h"
#include "host/window/toolbar_pictures.h"
#include "tests/window/display_test.h"
#include "tests/window/x_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>

namespace tarvo {
namespace {

using namespace xtest;

// Option line 3 with the default settings; column 65 is the toolbar's.
const std::string kSettingsLine = "-ES-OR+EB+ED-EQ-M6+AR+BP+SS-CZ+F8+SV-EM+CH-LC+AS+M2+M3-LN-30+M4";

// A configuration file: option line 1 with the screen kind at column 1 and
// MAX or MIN at column 33, the print line, and the settings line with the
// toolbar letter at column 65.
std::string configuration(char screen_kind, const std::string& size_word, char toolbar) {
    std::string line1 = "V" + std::string(1, screen_kind) + std::string(31, ' ') + size_word;
    std::string line3 = kSettingsLine + "  " + std::string(1, toolbar);
    return "/\n" + line1 + "\n-LI-BA021-RP065-CP072\n" + line3 + "\n";
}

class ToolbarWindow : public DrawnBoxDisplayTest {
protected:
    static window::Picture picture(const std::string& file) {
        std::string folder = std::filesystem::path(TARVO_PROGRAM).parent_path().string() + "/toolbar/";
        std::ifstream in(folder + file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto p = window::read_xpm(text);
        return p ? *p : window::Picture{};
    }
    // Where a button's picture stands: centred in its slot of the bar.
    static void picture_place(int index, bool large, int& left, int& top) {
        auto layout = window::toolbar_layout(window::ToolbarKind::main, false, large);
        const window::ToolbarButton& b = window::toolbar_buttons()[std::size_t(index)];
        window::PictureSize size = window::picture_size(b, large);
        for (const auto& s : window::toolbar_slots(layout, large))
            if (s.index == index) left = s.x + (s.width - size.width) / 2;
        top = 1 + (window::toolbar_height(large) - 2 - size.height) / 2;
    }
    // How many of the picture's opaque pixels the screenshot shows at their place.
    static int matching(const Screenshot& shot, const window::Picture& p, int left, int top, int& opaque) {
        int same = 0;
        opaque = 0;
        for (int y = 0; y < p.height; ++y)
            for (int xx = 0; xx < p.width; ++xx) {
                std::uint32_t c = p.argb[std::size_t(y * p.width + xx)];
                if ((c >> 24) == 0) continue;
                ++opaque;
                if (left + xx < shot.width && top + y < shot.height && shot.at(left + xx, top + y) == (c & 0xFFFFFFu))
                    ++same;
            }
        return same;
    }
    ::testing::AssertionResult shows(const Screenshot& shot, const window::Picture& p, int index, bool large) {
        int left = 0, top = 0, opaque = 0;
        picture_place(index, large, left, top);
        int same = matching(shot, p, left, top, opaque);
        if (opaque > 0 && same == opaque) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << same << " of " << opaque << " pixels of button " << index;
    }
    void type_line(const std::string& id, const std::string& text) {
        x({"xdotool", "windowfocus", "--sync", id});
        x({"xdotool", "type", "--delay", "20", text});
        x({"xdotool", "key", "Return"});
    }
};

TEST_F(ToolbarWindow, PicturesDisabledButtonsAndTheProductMenu) {
    Program program(TARVO_PROGRAM, {}, dir_, x_->display());
    std::string id = find_window(program.pid(), x_->display(), 10);
    ASSERT_FALSE(id.empty()) << "no window appeared";
    Screenshot shot = settled(id);
    ASSERT_EQ(shot.height, 400 + window::toolbar_height(false));
    for (auto [index, file] : {std::pair{1, "TARVO.xpm"}, {2, "HELP.xpm"}, {3, "HELPA.xpm"}, {9, "TPSCR.xpm"},
                               {15, "UNIK.xpm"}})
        EXPECT_TRUE(shows(shot, picture(file), index, false)) << file;
    // `.nohlp` switches the help commands off: their buttons turn grey.
    type_line(id, ".nohlp");
    poll_until([&] { return shows(shoot(id), window::disabled_look(picture("HELP.xpm")), 2, false); }, 5000);
    shot = settled(id);
    EXPECT_TRUE(shows(shot, window::disabled_look(picture("HELP.xpm")), 2, false));
    EXPECT_TRUE(shows(shot, window::disabled_look(picture("HELPA.xpm")), 3, false));
    EXPECT_TRUE(shows(shot, picture("CUT.xpm"), 6, false)) << "the others stay as they were";

    // The product menu, then its item "O aplikaci Tarvo": the menu is gone while the box is up.
    Screenshot before = settled(id);
    auto slots = window::toolbar_slots(window::toolbar_layout(window::ToolbarKind::main, false, false));
    x({"xdotool", "mousemove", "--window", id, std::to_string(slots[0].x + 10), "10", "click", "1"});
    // The menu: a grey panel below the bar (right of the typed line); its height gives the rows (six items, two separators).
    int menu_bottom = 0;
    ASSERT_TRUE(poll_until([&] {
        Screenshot s = shoot(id);
        if (s.height != before.height) return false;
        menu_bottom = 24;
        while (menu_bottom < s.height && s.at(150, menu_bottom) != before.at(150, menu_bottom)) ++menu_bottom;
        return menu_bottom > 24 + 60;
    })) << "no menu opened";
    int row = (menu_bottom - 24 - 4 - 12) / 6;
    int about_y = 24 + 2 + 3 * row + 6 + row / 2;
    x({"xdotool", "mousemove", "--window", id, "60", std::to_string(about_y), "click", "1"});
    // The box opens in the middle; where the menu was, the screen shows again what it showed before.
    bool menu_gone = poll_until([&] {
        Screenshot s = shoot(id);
        if (s.height != before.height) return false;
        bool box = false;
        for (int xx = 200; xx < 440 && !box; ++xx) box = s.at(xx, 24 + 200) != before.at(xx, 24 + 200);
        if (!box) return false;
        for (int y = 30; y < menu_bottom; y += 3)
            if (s.at(150, y) != before.at(150, y)) return false;
        return true;
    });
    EXPECT_TRUE(menu_gone) << "the menu stays on the screen under the box";
    x({"xdotool", "key", "Return"});
    type_line(id, "bye");
    EXPECT_EQ(program.wait(10), 0);
}

TEST_F(ToolbarWindow, TheConfigurationChoosesTheBar) {
    const int bar = window::toolbar_height(false), large = window::toolbar_height(true);
    struct Case {
        const char* name;
        std::string init5w;
        int width, height;         // of the window
        const char* help_picture;  // the help button's picture; null: no bar
        bool large;
    };
    const Case cases[] = {
        {"plain", configuration(' ', "   ", ' '), 640, 400 + bar, "HELP.xpm", false},
        {"screen kind M", configuration('M', "   ", ' '), 640, 400, nullptr, false},
        {"large toolbar", configuration(' ', "   ", '5'), 640, 400 + large, "HELP2.xpm", true},
        {"alternative set", configuration(' ', "   ", 'T'), 640, 400 + bar, "alt/HELP.xpm", false},
        {"maximised", configuration(' ', "MAX", ' '), 1024, 768, "HELP.xpm", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir_ + "/init5w", std::ios::binary) << c.init5w;
        Program program(TARVO_PROGRAM, {}, dir_, x_->display());
        std::string id = find_window(program.pid(), x_->display(), 10);
        ASSERT_FALSE(id.empty()) << "no window appeared";
        Screenshot shot;
        poll_until([&] {
            shot = settled(id);
            return shot.width == c.width && shot.height == c.height;
        }, 8000);
        EXPECT_EQ(shot.width, c.width);
        EXPECT_EQ(shot.height, c.height);
        if (c.help_picture) {
            EXPECT_TRUE(shows(shot, picture(c.help_picture), 2, c.large));
        } else if (shot.height > 0) {
            EXPECT_NE(shot.at(2, 2), 0xC0C0C0u) << "no grey bar at the top";
        }
        type_line(id, "bye");
        EXPECT_EQ(program.wait(10), 0);
        std::filesystem::remove(dir_ + "/atp000.his");  // the next start is not placed by this one
    }
}

// Stands in for the window manager of the private display: maps and places
// what asks for it, and notes a window that asks to be minimised as the
// desktop's rules have it (WM_CHANGE_STATE to IconicState, or WM_HINTS
// that start it in IconicState).
class IconifyWatch {
public:
    explicit IconifyWatch(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
        if (!d_) return;
        XSelectInput(d_, DefaultRootWindow(d_), SubstructureRedirectMask | SubstructureNotifyMask);
        XSync(d_, False);
        change_state_ = XInternAtom(d_, "WM_CHANGE_STATE", False);
    }
    ~IconifyWatch() {
        if (d_) XCloseDisplay(d_);
    }
    IconifyWatch(const IconifyWatch&) = delete;
    IconifyWatch& operator=(const IconifyWatch&) = delete;
    bool ok() const { return d_ != nullptr; }
    bool mapped() const { return mapped_; }
    bool iconic() const { return iconic_; }
    // Serves the requests until `done` holds or `ms` pass.
    void serve(int ms, const std::function<bool()>& done) {
        for (int waited = 0; waited < ms && !done(); waited += 20) {
            while (XPending(d_)) handle();
            if (done()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

private:
    void handle() {
        XEvent e;
        XNextEvent(d_, &e);
        if (e.type == MapRequest) {
            if (XWMHints* hints = XGetWMHints(d_, e.xmaprequest.window)) {
                if ((hints->flags & StateHint) && hints->initial_state == IconicState) iconic_ = true;
                XFree(hints);
            }
            XMapWindow(d_, e.xmaprequest.window);
            mapped_ = true;
        } else if (e.type == ConfigureRequest) {
            const XConfigureRequestEvent& r = e.xconfigurerequest;
            XWindowChanges c{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
            XConfigureWindow(d_, r.window, static_cast<unsigned>(r.value_mask), &c);
        } else if (e.type == ClientMessage && e.xclient.message_type == change_state_ &&
                   e.xclient.data.l[0] == IconicState) {
            iconic_ = true;
            XUnmapWindow(d_, e.xclient.window);
        }
        XFlush(d_);
    }

    Display* d_;
    Atom change_state_ = 0;
    bool mapped_ = false, iconic_ = false;
};

TEST_F(ToolbarWindow, MinStartsTheWindowMinimised) {
    struct Case {
        const char* name;
        std::string init5w;
        bool minimised;
    } cases[] = {{"MIN", configuration(' ', "MIN", ' '), true}, {"plain", configuration(' ', "   ", ' '), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IconifyWatch wm(x_->display());
        ASSERT_TRUE(wm.ok());
        std::ofstream(dir_ + "/init5w", std::ios::binary) << c.init5w;
        Program program(TARVO_PROGRAM, {}, dir_, x_->display());
        wm.serve(10000, [&] { return wm.mapped(); });
        ASSERT_TRUE(wm.mapped()) << "no window appeared";
        // A minimised start asks at once; the plain one is given time to ask wrongly.
        wm.serve(c.minimised ? 8000 : 1500, [&] { return wm.iconic(); });
        EXPECT_EQ(wm.iconic(), c.minimised);
        ::kill(program.pid(), SIGTERM);
        program.wait(10);
        std::filesystem::remove(dir_ + "/atp000.his");
    }
}

// The start-up takes the display's size (Xvfb's 1024 x 768), not an assumed
// 1280 x 1024: of the configuration files named after the screen width it
// reads "init5w.102" (here the screen kind M: no toolbar).
TEST_F(ToolbarWindow, TheDisplaysSizeChoosesTheConfigurationFile) {
    std::ofstream(dir_ + "/init5w.102", std::ios::binary) << configuration('M', "   ", ' ');
    Program program(TARVO_PROGRAM, {}, dir_, x_->display());
    std::string id = find_window(program.pid(), x_->display(), 10);
    ASSERT_FALSE(id.empty()) << "no window appeared";
    Screenshot shot;
    poll_until([&] {
        shot = settled(id);
        return shot.height == 400;
    }, 8000);
    EXPECT_EQ(shot.height, 400) << "the configuration for a display 1024 pixels wide was not read";
    type_line(id, "bye");
    EXPECT_EQ(program.wait(10), 0);
}

}  // namespace
}  // namespace tarvo
