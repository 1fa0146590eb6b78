// The window as a user meets it, in a real X server with real key and mouse
// events: the menu bar is worked from the keyboard, a message box opens
// centred on the part of the window the user sees and keeps its keys to
// itself, and a close of the window is never lost (in the record editor it
// arrives as Esc).
#include "host/fonts/truetype_glyphs.h"
#include "host/port/host_port.h"
#include "host/screen/text_screen.h"
#include "host/window/sdl_host.h"
#include "tests/window/display_test.h"
#include "tests/window/host_run.h"
#include "tests/window/x_display.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <sstream>

namespace tarvo {
namespace {

using namespace xtest;

constexpr int kToolbar = 24;
constexpr std::uint32_t kCaptionBar = 0x000080;  // the drawn box's caption bar

class WindowAsUser : public TextScreenDisplayTest {
protected:
    void run(const std::function<void(window::SdlHost&)>& runtime,
             const std::function<void(window::SdlHost&, const std::string& id)>& driver) {
        window::SdlHost host(window::SdlHostOptions{});
        std::string error;
        ASSERT_TRUE(host.open(error)) << error;
        host.attach_screen(screen_.get());
        run_host(host, x_->display(), [&] { runtime(host); }, [&](const std::string& id) { driver(host, id); });
    }
    static bool wait_for(const std::function<bool()>& ready, int ms = 5000) { return poll_until(ready, ms); }
    void keys(const std::vector<std::string>& names) {
        for (const auto& k : names) x({"xdotool", "key", "--delay", "60", k});
    }
    // The whole display; the box's caption bar found in it (false: none shown).
    bool caption_bar(int& left, int& top, int& right, int& bottom) {
        Screenshot shot;
        std::string file = dir_ + "/root.xwd", error;
        if (x({"xwd", "-silent", "-root", "-out", file}).exit_code != 0 || !read_xwd(file, shot, error)) return false;
        std::filesystem::remove(file);
        // Rows with a long navy run: the toolbar's product button has navy letters too.
        left = shot.width, top = shot.height, right = -1, bottom = -1;
        for (int y = 0; y < shot.height; ++y) {
            int n = 0, first = -1, last = -1;
            for (int xx = 0; xx < shot.width; ++xx)
                if (shot.at(xx, y) == kCaptionBar) {
                    ++n;
                    if (first < 0) first = xx;
                    last = xx;
                }
            if (n < 50) continue;
            left = std::min(left, first), right = std::max(right, last);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
        return right - left > 50;
    }
    // Top-left corner of window `id` on the display.
    std::pair<int, int> place(const std::string& id) {
        std::string g = x({"xdotool", "getwindowgeometry", id}).out;
        int px = 0, py = 0;
        std::size_t at = g.find("Position: ");
        if (at != std::string::npos) std::sscanf(g.c_str() + at, "Position: %d,%d", &px, &py);
        return {px, py};
    }

};

// F10 and Alt with a title's letter take the bar; the arrows, Enter, a
// letter and Esc work it; a list the mouse opened takes the arrows too.
TEST_F(WindowAsUser, MenuBarIsWorkedFromTheKeyboard) {
    std::vector<int> got;
    std::atomic<bool> shown{false};
    std::atomic<int> taken{0};
    run([&](window::SdlHost& host) {
        host.show_menu_bar({{0, "Soubor", ""}, {1, "Otevřít", ""}, {1, "Konec", ""}, {0, "Dávka", ""},
                            {1, "Spustit", ""}, {0, "Tisk", ""}});
        shown = true;
        for (int i = 0; i < 6; ++i) {
            got.push_back(host.wait_key("menu", false));
            ++taken;
        }
        host.remove_menu_bar();
    }, [&](window::SdlHost&, const std::string& id) {
        wait_for([&] { return shown.load(); });
        x({"xdotool", "windowfocus", "--sync", id});
        keys({"F10", "Right", "Down", "Return"});            // Dávka > Spustit: item 4
        wait_for([&] { return taken == 1; });
        keys({"alt+s", "Down", "Return"});                   // Soubor, past Otevřít to Konec: item 2
        wait_for([&] { return taken == 2; });
        keys({"alt+s", "Escape", "Escape", "y"});            // the list closes, then the bar: y is the runtime's
        wait_for([&] { return taken == 3; });
        keys({"alt+t"});                                     // Tisk has no list: chosen at once, item 5
        wait_for([&] { return taken == 4; });
        keys({"F10", "Left", "Return"});                     // Left from Soubor wraps round to Tisk
        wait_for([&] { return taken == 5; });
        x({"xdotool", "mousemove", "--window", id, "10", std::to_string(kToolbar / 2), "click", "1"});
        keys({"Down", "Return"});                            // the list the mouse opened: its first item, Otevřít
    });
    EXPECT_EQ(got, (std::vector<int>{5005, 5003, 'y', 5006, 5006, 5002}));
}

// A box opens centred on what the user sees of the window, also when the
// window stands half off the display; one that would not fit there brings
// the window onto the display. Keys typed while it is open are its own: the
// letter that answered it, and one it did not take, never reach the runtime.
TEST_F(WindowAsUser, MessageBoxOpensWhereTheUserLooksAndKeepsItsKeys) {
    struct Case {
        int x, y;  // where the window is put
    };
    const std::vector<Case> cases = {{320, 300}, {630, 500}, {900, 700}};
    std::atomic<int> step{0};
    std::vector<MessageAnswer> answers;
    std::vector<int> after;
    run([&](window::SdlHost& host) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            wait_for([&] { return step == int(2 * i + 1); });
            answers.push_back(host.message_box("ZÁPIS VĚTY", "Zrušit větu?", MessageButtons::yes_no,
                                               MessageIcon::question, 1));
            ++step;
            after.push_back(host.wait_key("after the box", false));
        }
    }, [&](window::SdlHost&, const std::string& id) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(i);
            x({"xdotool", "windowmove", "--sync", id, std::to_string(cases[i].x), std::to_string(cases[i].y)});
            wait_for([&] { return place(id) == std::make_pair(cases[i].x, cases[i].y); });
            ++step;
            int l = 0, t = 0, r = -1, b = -1;
            ASSERT_TRUE(wait_for([&] { return caption_bar(l, t, r, b); })) << "no box on the display";
            auto [wx, wy] = place(id);
            // The part of the window's canvas on the 1024 x 768 display.
            int seen_l = wx, seen_t = wy + kToolbar, seen_r = std::min(wx + 640, 1024), seen_b = std::min(wy + kToolbar + 400, 768);
            EXPECT_GE(l, seen_l - 2);
            EXPECT_GE(t, seen_t - 2);
            EXPECT_LE(r, seen_r);
            EXPECT_LE(b + 60, seen_b) << "the box's buttons below its caption are on the display too";
            EXPECT_NEAR((l + r) / 2, (seen_l + seen_r) / 2, 8) << "centred across what is seen";
            x({"xdotool", "windowfocus", "--sync", id});
            keys({"x", "n"});  // x is no button's letter; n answers "Ne"
            wait_for([&] { return step == int(2 * i + 2); });
            keys({"q"});
        }
    });
    ASSERT_EQ(answers.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(answers[i], MessageAnswer::no) << i;
        EXPECT_EQ(after[i], 'q') << i << ": a key typed while the box was open reached the runtime";
    }
}

// Closing the window: while the record editor's tool code is active the close
// is the Esc key, else the question "Ukončit program?"; none of many is lost.
TEST_F(WindowAsUser, EveryCloseArrivesAsEscInTheEditorOrAsTheQuestion) {
    constexpr int kRounds = 12;
    std::atomic<int> step{0};
    std::vector<int> got;
    std::vector<MessageAnswer> questions;
    run([&](window::SdlHost& host) {
        host.set_active_tool(22);
        for (int i = 0; i < kRounds; ++i) {
            step = i + 1;
            got.push_back(host.wait_key("record editor", false));
        }
        host.set_active_tool(0);
        step = kRounds + 1;
        // Outside the tool the close asks; "Ne" keeps the run, and the key after it is the user's.
        got.push_back(host.wait_key("command line", false));
    }, [&](window::SdlHost&, const std::string& id) {
        for (int i = 0; i < kRounds; ++i) {
            wait_for([&] { return step == i + 1; });
            send_close(x_->display(), std::stoul(id));
        }
        wait_for([&] { return step == kRounds + 1; });
        send_close(x_->display(), std::stoul(id));
        int l, t, r, b;
        ASSERT_TRUE(wait_for([&] { return caption_bar(l, t, r, b); })) << "no question";
        x({"xdotool", "windowfocus", "--sync", id});
        keys({"n"});
        wait_for([&] { int a, c, d, e; return !caption_bar(a, c, d, e); });
        keys({"z"});
    });
    std::vector<int> expected(kRounds, 27);
    expected.push_back('z');
    EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace tarvo
