// The window's answers to the runtime's requests, in a real X server: a menu
// bar the runtime built hands its choices back as keys, a new screen size
// resizes the window, the numeric on-screen keyboard types, the hot key and
// mouse releases arrive, a print-screen button writes its file, and the
// download indicator and an auxiliary window show.
#include "host/fonts/truetype_glyphs.h"
#include "host/port/end_of_run.h"
#include "host/screen/text_screen.h"
#include "host/window/sdl_host.h"
#include "host/window/toolbar.h"
#include "tests/window/display_test.h"
#include "tests/window/host_run.h"
#include "tests/window/x_display.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <unistd.h>

// Xlib last: its macros would clash with the headers above.
#include <X11/Xlib.h>
#undef None
#undef Bool
#undef Status

namespace tarvo {
namespace {

using namespace xtest;
using Clock = std::chrono::steady_clock;

constexpr int kToolbar = 24;

class WindowRequests : public TextScreenDisplayTest {
protected:
    // Runs `runtime` as the RuntimeThread and `driver` beside the window's
    // loop, bounded as run_host says.
    void run(window::SdlHostOptions options, const std::function<void(window::SdlHost&)>& runtime,
             const std::function<void(window::SdlHost&, const std::string& id)>& driver) {
        options.print_screen_directory = dir_;
        window::SdlHost host(options);
        std::string error;
        ASSERT_TRUE(host.open(error)) << error;
        host.attach_screen(screen_.get());
        run_host(host, x_->display(), [&] { runtime(host); }, [&](const std::string& id) { driver(host, id); });
    }

    void click(const std::string& id, int px, int py) {
        x({"xdotool", "mousemove", "--window", id, std::to_string(px), std::to_string(py)});
        x({"xdotool", "click", "1"});
    }
    // The centre of toolbar button `index` in a layout.
    static int button_x(const std::vector<int>& layout, int index, bool large = false) {
        for (const auto& s : window::toolbar_slots(layout, large))
            if (s.index == index) return s.x + s.width / 2;
        return -1;
    }
    static bool wait_for(const std::function<bool()>& ready, int ms = 5000) { return poll_until(ready, ms); }
    static int red_pixels(const Screenshot& shot) {
        int red = 0;
        for (int y = 0; y < shot.height; ++y)
            for (int xx = 0; xx < shot.width; ++xx) red += shot.at(xx, y) == 0xFF0000u;
        return red;
    }
    // A screenshot of window `id`; false when none could be taken.
    bool shoot(const std::string& id, Screenshot& shot, std::string& error) {
        std::string file = dir_ + "/shot.xwd";
        bool taken = x({"xwd", "-silent", "-id", id, "-out", file}).exit_code == 0 && read_xwd(file, shot, error);
        std::filesystem::remove(file);
        if (taken) error.clear();
        return taken;
    }

};

TEST_F(WindowRequests, MenuBarChoicesArriveAsItemKeysAndTheToolbarComesBack) {
    std::vector<int> keys;
    std::atomic<bool> shown{false};
    Screenshot shot;
    std::string shot_error = "no screenshot";
    run({}, [&](window::SdlHost& host) {
        host.show_menu_bar({{0, "Soubor", ""}, {1, "Konec", "ukončí program"}, {0, "Tisk", ""}});
        shown = true;
        keys.push_back(host.wait_key("menu", false));
        keys.push_back(host.wait_key("menu", false));
        host.remove_menu_bar();
    }, [&](window::SdlHost&, const std::string& id) {
        wait_for([&] { return shown.load(); });  // the bar is laid out before show_menu_bar returns
        click(id, 10, kToolbar / 2);      // "Soubor" opens its list
        // Resting on "Konec" shows its help text after a second: a tooltip framed in red.
        x({"xdotool", "mousemove", "--window", id, "12", std::to_string(kToolbar + 5)});
        wait_for([&] { return shoot(id, shot, shot_error) && red_pixels(shot) > 20; });
        click(id, 12, kToolbar + 5);      // its first item, "Konec": item 1
        click(id, 70, kToolbar / 2);      // "Tisk" has no list: item 2
    });
    EXPECT_EQ(keys, (std::vector<int>{5002, 5003}));
    ASSERT_TRUE(shot_error.empty()) << shot_error;
    EXPECT_GT(red_pixels(shot), 20) << "no tooltip frame";
}

TEST_F(WindowRequests, NewScreenSizeResizesTheWindow) {
    std::optional<WindowRect> before, after;
    std::atomic<bool> found{false};
    run({}, [&](window::SdlHost& host) {
        // The run ends when this is done: not before the driver has found the window
        // (it looks for at most 10 s).
        wait_for([&] { return found.load(); }, 10000);
        wait_for([&] { return host.window_rect() && host.window_rect()->right - host.window_rect()->left == 640; });
        before = host.window_rect();
        screen_->resize(100, 30);
        host.canvas_size_changed();
        wait_for([&] { return host.window_rect() && host.window_rect()->right - host.window_rect()->left == 800; });
        after = host.window_rect();
    }, [&](window::SdlHost&, const std::string&) { found = true; });
    ASSERT_TRUE(before && after);
    EXPECT_EQ(before->bottom - before->top, 400 + kToolbar) << "fitted to the first canvas";
    EXPECT_EQ(after->right - after->left, 800);
    EXPECT_EQ(after->bottom - after->top, 30 * 16 + kToolbar);
}

TEST_F(WindowRequests, NumericKeyboardHotKeyAndMouseRelease) {
    window::SdlHostOptions options;
    options.large_toolbar = true;
    const int bar = window::toolbar_height(true);  // the large pictures' bar
    std::vector<int> keys;
    MouseEvent release;
    std::atomic<int> step{0};
    run(options, [&](window::SdlHost& host) {
        host.register_hot_key(360);  // Alt+F1
        step = 1;
        keys.push_back(host.wait_key("key", false));  // from the on-screen keyboard
        step = 2;
        keys.push_back(host.wait_key("key", false));  // the hot key
        step = 3;
        keys.push_back(host.wait_key("key", false));  // the hot key with the window unmapped
        step = 4;
        keys.push_back(host.wait_key("key", false));  // a click on the canvas
        wait_for([&] { return !host.last_mouse_event().down; });
        release = host.last_mouse_event();
    }, [&](window::SdlHost&, const std::string& id) {
        wait_for([&] { return step == 1; });
        x({"xdotool", "windowfocus", "--sync", id});
        auto layout = window::toolbar_layout(window::ToolbarKind::main, false, true);
        // 80 x 25 cells of 8 x 16: the pad (25 x 7 cells) sits at the bottom centre; "7" is its first key.
        Screenshot before, now;
        std::string error;
        shoot(id, before, error);
        auto pad_shown = [&] {
            if (!shoot(id, now, error) || now.width != before.width || now.height != before.height) return false;
            for (int y = bar + 18 * 16; y < bar + 25 * 16 && y < now.height; ++y)
                for (int xx = 27 * 8; xx < 53 * 8 && xx < now.width; ++xx)
                    if (now.at(xx, y) != before.at(xx, y)) return true;
            return false;
        };
        click(id, button_x(layout, 18, true), bar / 2);  // "NUM"
        wait_for(pad_shown);
        click(id, (28 + 2) * 8 + 4, bar + 19 * 16 + 8);
        wait_for([&] { return step == 2; });
        x({"xdotool", "key", "alt+F1"});
        wait_for([&] { return step == 3; });
        // With no window of the program shown the hot key still arrives: it is grabbed on the root window.
        x({"xdotool", "windowunmap", "--sync", id});
        CommandResult root = x({"xdotool", "search", "--maxdepth", "0", "--name", ""});
        if (root.exit_code == 0) x({"xdotool", "windowfocus", root.out.substr(0, root.out.find('\n'))});
        x({"xdotool", "key", "alt+F1"});
        wait_for([&] { return step == 4; });
        x({"xdotool", "windowmap", "--sync", id});
        wait_for([&] { return is_viewable(x_->display(), id); });
        click(id, 100, bar + 50);
    });
    EXPECT_EQ(keys, (std::vector<int>{'7', kHotKeyCode, kHotKeyCode, 423}));
    EXPECT_EQ(release.button, MouseEvent::left);
    EXPECT_FALSE(release.down);
    EXPECT_EQ(release.x10, 1000);
    EXPECT_EQ(release.y10, 500);
    EXPECT_EQ(screen_->current_window().number, 1) << "the physical key put the on-screen keyboard away";
}

TEST_F(WindowRequests, PrintScreenButtonDownloadIndicatorAndAuxiliaryWindow) {
    screen_->put_text(0, 0, 0x1E, "UCET 42");
    Screenshot shot;
    std::string shot_error = "no screenshot", aux_id;
    std::atomic<bool> ready{false};
    int aux = 0;
    auto own = std::make_shared<Canvas>(64, 32, 8, default_palette(256));
    int key = 0;
    run({}, [&](window::SdlHost& host) {
        host.set_download_indicator(true);
        aux = host.open_aux_window("pomocne okno", own);
        ready = true;
        key = host.wait_key("key", false);
        host.close_aux_window(aux);
        host.set_download_indicator(false);
    }, [&](window::SdlHost&, const std::string& id) {
        wait_for([&] { return ready.load(); });
        // The indicator box (white, black frame) over the top left of the canvas, once painted.
        wait_for([&] {
            return shoot(id, shot, shot_error) && shot.at(4, kToolbar + 4) == 0x000000u &&
                   shot.at(10, kToolbar + 6) == 0xFFFFFFu;
        });
        wait_for([&] {
            CommandResult found = x({"xdotool", "search", "--name", "pomocne okno"});
            aux_id = found.exit_code == 0 ? found.out : "";
            return !aux_id.empty();
        });
        auto layout = window::toolbar_layout(window::ToolbarKind::main, false, false);
        click(id, button_x(layout, 9), kToolbar / 2);  // "TPSCR"
        wait_for([&] { return std::filesystem::exists(dir_ + "/Pscr000.txt"); });
        x({"xdotool", "windowfocus", "--sync", id});
        // Scroll Lock, then 6: the graphic print-screen.
        x({"xdotool", "key", "Scroll_Lock", "6"});
        wait_for([&] { return std::filesystem::exists(dir_ + "/Pscr000.png"); });
        x({"xdotool", "key", "Return"});
    });
    EXPECT_EQ(key, 13) << "the print-screen requests and the 6 gave no key";
    EXPECT_NE(aux, 0);
    EXPECT_FALSE(aux_id.empty()) << "the auxiliary window was not found by its title";
    std::ifstream in(dir_ + "/Pscr000.txt", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.substr(0, 9), "UCET 42\r\n");
    std::ifstream png(dir_ + "/Pscr000.png", std::ios::binary);
    std::string head(4, '\0');
    png.read(head.data(), 4);
    EXPECT_EQ(head, "\x89PNG") << "Scroll Lock and 6 wrote the graphic print-screen";
    ASSERT_TRUE(shot_error.empty()) << shot_error;
    // The indicator box (white, black frame) over the top left of the canvas.
    EXPECT_EQ(shot.at(4, kToolbar + 4), 0x000000u);
    EXPECT_EQ(shot.at(10, kToolbar + 6), 0xFFFFFFu);
}

// A stand-in notification area: owns the tray selection of screen 0, takes
// the dock request and shows the icon inside its own window.
class FakeTray {
public:
    explicit FakeTray(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
        if (!d_) return;
        w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 900, 0, 100, 30, 0, 0, 0xC0C0C0);
        XMapWindow(d_, w_);
        XSetSelectionOwner(d_, XInternAtom(d_, "_NET_SYSTEM_TRAY_S0", False), w_, CurrentTime);
        XSync(d_, False);
    }
    ~FakeTray() {
        if (d_) XCloseDisplay(d_);
    }
    // Waits at most `ms` for the dock request; the icon is then shown in the tray. 0 when none came.
    unsigned long wait_dock(int ms) {
        Atom opcode = XInternAtom(d_, "_NET_SYSTEM_TRAY_OPCODE", False);
        for (auto until = Clock::now() + std::chrono::milliseconds(ms); d_ && Clock::now() < until;) {
            while (XPending(d_)) {
                XEvent e;
                XNextEvent(d_, &e);
                if (e.type == ClientMessage && e.xclient.message_type == opcode && e.xclient.data.l[1] == 0) {
                    Window icon = Window(e.xclient.data.l[2]);
                    XReparentWindow(d_, icon, w_, 0, 0);
                    XMapWindow(d_, icon);
                    XSync(d_, False);
                    return icon;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }

private:
    Display* d_;
    Window w_ = 0;
};

TEST_F(WindowRequests, TrayIconHidesTheWindowAndADoubleClickBringsItBack) {
    FakeTray tray(x_->display());
    std::atomic<bool> hidden{false};
    unsigned long icon = 0;
    bool invisible_while_docked = false, back = false, icon_gone = false;
    int key = 0;
    std::atomic<bool> found{false};
    run({}, [&](window::SdlHost& host) {
        wait_for([&] { return found.load(); });  // the driver knows the window before it goes
        EXPECT_TRUE(host.hide_to_tray("Tarvo pracuje"));
        hidden = true;
        key = host.wait_key("key", false);
        icon_gone = !host.tray_icon_shown();
    }, [&](window::SdlHost&, const std::string& id) {
        found = true;
        wait_for([&] { return hidden.load(); });
        icon = tray.wait_dock(5000);
        if (!icon) return;
        invisible_while_docked = find_window(::getpid(), x_->display(), 1).empty();
        std::string icon_id = std::to_string(icon);
        x({"xdotool", "mousemove", "--window", icon_id, "5", "5"});
        x({"xdotool", "click", "--repeat", "2", "--delay", "100", "1"});
        std::string box;
        auto find_box = [&] {
            box = find_titled_window(x_->display(), "Aktivace okna");
            return !box.empty();
        };
        // The question "Aktivovat okno?" (where the display can show a box; else the click restores at once).
        wait_for([&] { return find_box() || is_viewable(x_->display(), id); });
        if (!box.empty()) {
            // Return until the box goes: a key that came before the box had the focus is lost.
            wait_for([&] {
                x({"xdotool", "windowfocus", "--sync", box});
                x({"xdotool", "key", "Return"});
                return wait_for([&] { return !find_box(); }, 500);
            });
        }
        back = wait_for([&] { return is_viewable(x_->display(), id); });
        x({"xdotool", "windowfocus", "--sync", id});
        x({"xdotool", "key", "Return"});
    });
    ASSERT_NE(icon, 0u) << "no dock request reached the tray";
    EXPECT_TRUE(invisible_while_docked);
    EXPECT_TRUE(back) << "the window did not come back";
    EXPECT_EQ(key, 13);
    EXPECT_TRUE(icon_gone);
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

// Keys that change with the tool: Ctrl+C in the editor, the keypad's + - *
// where a list asks for them, Shift with the page keys in the line-editing
// tools; each typed by xdotool into the real window.
TEST_F(WindowRequests, KeysFollowTheToolThatReadsThem) {
    struct Case {
        const char* key;
        HostPort::KeyMode mode;
        bool editor;  // in the editor instead of a mode
        int plain, in_mode;
    };
    const Case cases[] = {
        {"ctrl+c", HostPort::KeyMode::editing_tool, true, 0, 15},
        {"KP_Add", HostPort::KeyMode::keypad_specials, false, '+', 436},
        {"KP_Subtract", HostPort::KeyMode::keypad_specials, false, '-', 437},
        {"KP_Multiply", HostPort::KeyMode::keypad_specials, false, '*', 438},
        {"shift+Prior", HostPort::KeyMode::line_editing, false, 329, 431},
        {"shift+Next", HostPort::KeyMode::line_editing, false, 337, 432},
        {"shift+Insert", HostPort::KeyMode::line_editing, false, 338, 433},
        {"shift+Home", HostPort::KeyMode::line_editing, false, 327, 434},
        {"shift+End", HostPort::KeyMode::line_editing, false, 335, 435},
    };
    std::vector<int> got;
    std::atomic<int> asked{0};
    run({}, [&](window::SdlHost& host) {
        for (const Case& c : cases) {
            for (bool on : {false, true}) {
                if (c.editor) host.set_in_editor(on);
                else host.set_key_mode(c.mode, on);
                ++asked;
                // Ctrl+C outside the editing tools interrupts output and gives no key: a marker key follows it.
                int key = host.wait_key("a key", false);
                if (key == 'x') key = 0;
                got.push_back(key);
                if (key == 0) continue;
                if (!on && c.plain == 0) host.wait_key("the marker", false);
            }
            if (c.editor) host.set_in_editor(false);
            else host.set_key_mode(c.mode, false);
        }
    }, [&](window::SdlHost&, const std::string& id) {
        x({"xdotool", "windowfocus", "--sync", id});
        int n = 0;
        for (const Case& c : cases)
            for (int pass = 0; pass < 2; ++pass) {
                poll_until([&] { return asked > n; });
                ++n;
                x({"xdotool", "key", c.key});
                if (pass == 0 && c.plain == 0) x({"xdotool", "key", "x"});
            }
    });
    std::vector<int> want;
    for (const Case& c : cases) want.push_back(c.plain), want.push_back(c.in_mode);
    EXPECT_EQ(got, want);
}

// A window smaller than the canvas: the view follows the caret to a cell out of sight.
TEST_F(WindowRequests, TheViewFollowsTheCaretOutOfSight) {
    screen_->clear(0x07);
    screen_->put_text(20 * screen_->cell_height10(), 70 * screen_->cell_width10(), 0x70, "ZDE");
    std::atomic<int> step{0};
    auto lit = [](const Screenshot& shot) {
        int n = 0;
        for (int y = kToolbar; y < shot.height - 20; ++y)
            for (int xx = 0; xx < shot.width - 20; ++xx) n += shot.at(xx, y) != 0x000000u;
        return n;
    };
    int before = -1, after = -1;
    run({}, [&](window::SdlHost& host) {
        poll_until([&] { return step == 1; }, 10000);
        host.set_caret(20, 70);
        step = 2;
        poll_until([&] { return step == 3; }, 10000);
    }, [&](window::SdlHost&, const std::string& id) {
        x({"xdotool", "windowmove", "--sync", id, "0", "0"});
        x({"xdotool", "windowsize", "--sync", id, "300", "200"});
        Screenshot shot;
        std::string error;
        poll_until([&] { return shoot(id, shot, error) && shot.width == 300 && shot.height == 200; });
        before = lit(shot);
        step = 1;
        poll_until([&] { return step == 2; });
        poll_until([&] { return shoot(id, shot, error) && lit(shot) > 100; });
        after = lit(shot);
        step = 3;
    });
    EXPECT_EQ(before, 0) << "the cell is out of sight at first";
    EXPECT_GT(after, 100) << "the view did not follow the caret";
}

// At every window size the canvas is drawn at the largest whole multiple
// that fits, centred on black.
TEST_F(WindowRequests, TheCanvasIsScaledByWholeMultiplesAndCentred) {
    // A canvas of 320 x 192 pixels, so that its multiples fit the display.
    ScreenOptions small;
    small.text_mode = true;
    small.columns = 40, small.rows = 12;
    screen_ = std::make_unique<TextScreen>(small);
    screen_->set_font(0, std::shared_ptr<GlyphSource>(TrueTypeGlyphs::open(8, 16)));
    screen_->clear(0x1E);  // blue: every canvas pixel differs from the black around it
    constexpr int kWidth = 320, kHeight = 192;
    struct Case {
        int width, height;  // the window
    };
    // Fitted; between whole multiples (1, 2); three times; narrower than twice but taller.
    const Case cases[] = {{kWidth, kHeight + kToolbar}, {500, 300}, {700, 474}, {1000, 700}, {600, 700}};
    std::atomic<bool> done{false};
    std::vector<std::string> failures;
    run({}, [&](window::SdlHost& host) {
        poll_until([&] { return done.load(); }, 30000);
        (void)host;
    }, [&](window::SdlHost&, const std::string& id) {
        // At the display's corner, so that every size stays on the display (and in the screenshot).
        x({"xdotool", "windowmove", "--sync", id, "0", "0"});
        for (const Case& c : cases) {
            x({"xdotool", "windowsize", "--sync", id, std::to_string(c.width), std::to_string(c.height)});
            const int view_h = c.height - kToolbar;
            const int k = std::max(1, std::min(c.width / kWidth, view_h / kHeight));
            const int left = (c.width - kWidth * k) / 2, top = kToolbar + (view_h - kHeight * k) / 2;
            Screenshot shot;
            std::string error;
            // The picture's bounds: the pixels below the bar that are not black.
            int l = 0, t = 0, r = 0, b = 0;
            bool placed = poll_until([&] {
                if (!shoot(id, shot, error) || shot.width != c.width || shot.height != c.height) return false;
                l = shot.width, t = shot.height, r = -1, b = -1;
                for (int y = kToolbar; y < shot.height; ++y)
                    for (int xx = 0; xx < shot.width; ++xx)
                        if (shot.at(xx, y) != 0x000000u)
                            l = std::min(l, xx), r = std::max(r, xx), t = std::min(t, y), b = std::max(b, y);
                return l == left && t == top && r == left + kWidth * k - 1 && b == top + kHeight * k - 1;
            });
            if (!placed)
                failures.push_back(std::to_string(c.width) + "x" + std::to_string(c.height) + ": drawn at " +
                                   std::to_string(l) + "," + std::to_string(t) + "-" + std::to_string(r) + "," +
                                   std::to_string(b) + ", wanted " + std::to_string(left) + "," + std::to_string(top) +
                                   " scale " + std::to_string(k) + " " + error);
        }
        done = true;
    });
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

}  // namespace
}  // namespace tarvo
