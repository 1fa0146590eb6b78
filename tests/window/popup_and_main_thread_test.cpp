// A popup menu at a position in a real X server: keys and clicks choose, Esc
// and a click outside give 0, the highlighted row is drawn in the menus'
// colours. Work run on the main thread runs there, hands its exception back,
// and after the window's loop has ended is refused instead of waited for. A
// runtime window with its own bitmap shows in a window of its own until it is removed.
#include "host/fonts/truetype_glyphs.h"
#include "host/port/end_of_run.h"
#include "host/screen/text_screen.h"
#include "host/window/sdl_host.h"
#include "tests/window/display_test.h"
#include "tests/window/host_run.h"
#include "tests/window/x_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace tarvo {
namespace {

using namespace xtest;
using Clock = std::chrono::steady_clock;

class PopupAndMainThread : public TextScreenDisplayTest {
protected:
    // `runtime` as the RuntimeThread, `driver` beside the loop, bounded as run_host says.
    void run(window::SdlHost& host, const std::function<void()>& runtime,
             const std::function<void(const std::string& id)>& driver) {
        std::string error;
        ASSERT_TRUE(host.open(error)) << error;
        host.attach_screen(screen_.get());
        run_host(host, x_->display(), runtime, driver);
    }

    // Pixels of the menus' highlight colour in the window now.
    int highlighted_pixels(const std::string& id) {
        std::string file = dir_ + "/shot.xwd", error;
        Screenshot shot;
        if (x({"xwd", "-silent", "-id", id, "-out", file}).exit_code != 0 || !read_xwd(file, shot, error)) return 0;
        int n = 0;
        for (std::uint32_t p : shot.pixels) n += p == 0x000080u;
        return n;
    }
    // Waits (bounded) until a popup is drawn.
    bool popup_drawn(const std::string& id) {
        for (auto until = Clock::now() + std::chrono::seconds(5); Clock::now() < until;) {
            if (highlighted_pixels(id) > 50) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

};

TEST_F(PopupAndMainThread, PopupMenuChoosesByKeysAndClicksAndCancels) {
    const std::vector<std::string> menu = {"&Otevřít", "-", "&Uložit", "&Konec"};
    std::vector<int> answers;
    std::atomic<bool> focused{false};
    std::atomic<std::size_t> answered{0};
    window::SdlHost host({});
    run(host, [&] {
        for (int i = 0; i < 500 && !focused; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (int i = 0; i < 5; ++i) {
            answers.push_back(host.popup_menu(menu, 60, 80));
            answered = answers.size();
        }
    }, [&](const std::string& id) {
        x({"xdotool", "windowfocus", "--sync", id});
        focused = true;
        struct Step {
            std::vector<std::string> argv;
        } steps[] = {
            {{"xdotool", "key", "--delay", "50", "Down", "Return"}},                      // past the separator: 2
            {{"xdotool", "key", "k"}},                                                     // the hot letter: 3
            {{"xdotool", "key", "Escape"}},                                                // 0
            {{"xdotool", "mousemove", "--window", id, "70", "87", "click", "1"}},         // the first row: 1
            {{"xdotool", "mousemove", "--window", id, "400", "300", "click", "1"}},       // outside: 0
        };
        for (std::size_t i = 0; i < std::size(steps); ++i) {
            if (!popup_drawn(id)) {
                ADD_FAILURE() << "no popup drawn";
                return;
            }
            x(steps[i].argv);
            // The next popup opens only after this one's answer went back, and
            // the window shows the canvas without a popup in between.
            poll_until([&] { return answered >= i + 1; });
            poll_until([&] { return highlighted_pixels(id) == 0; }, 1000);
        }
    });
    EXPECT_EQ(answers, (std::vector<int>{2, 3, 0, 1, 0}));
}

TEST_F(PopupAndMainThread, MainThreadWorkRunsThereAndIsRefusedOnceTheLoopEnded) {
    const std::thread::id main_id = std::this_thread::get_id();
    std::thread::id ran_on;
    bool ran = false, thrown = false;
    window::SdlHost host({});
    std::atomic<bool> shown{false};
    run(host, [&] {
        for (int i = 0; i < 1000 && !shown; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ran = host.run_on_main([&] { ran_on = std::this_thread::get_id(); });
        try {
            host.run_on_main([] { throw std::runtime_error("x"); });
        } catch (const std::runtime_error&) {
            thrown = true;
        }
    }, [&](const std::string&) { shown = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(ran_on, main_id);
    EXPECT_TRUE(thrown) << "the exception reaches the caller";
    // The loop has ended: a RuntimeThread that asks now is answered at once.
    bool late = true, called = false;
    std::thread([&] { late = host.run_on_main([&] { called = true; }); }).join();
    EXPECT_FALSE(late);
    EXPECT_FALSE(called);
}

TEST_F(PopupAndMainThread, OwnBitmapWindowOpensAndClosesItsAuxiliaryWindow) {
    std::atomic<int> stage{0};
    std::vector<int> counts;
    window::SdlHost host({});
    auto visible_windows = [&] {
        CommandResult r = x({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(::getpid())});
        return r.exit_code == 0 ? int(std::count(r.out.begin(), r.out.end(), '\n')) : 0;
    };
    auto settle = [&](int want) {  // bounded: the count is checked, not the time
        for (auto until = Clock::now() + std::chrono::seconds(5); Clock::now() < until && visible_windows() != want;)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        counts.push_back(visible_windows());
    };
    auto await = [&](int s) {
        for (int i = 0; i < 1000 && stage < s; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    run(host, [&] {
        await(1);
        screen_->open_window(0, 0, 320, 640, 0x1E, kWindowOwnBitmap);
        stage = 2;
        await(3);
        screen_->close_window();
        stage = 4;
        await(5);
    }, [&](const std::string&) {
        settle(1);
        stage = 1;
        await(2);
        settle(2);
        stage = 3;
        await(4);
        settle(1);
        stage = 5;
    });
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 1}));
}

}  // namespace
}  // namespace tarvo
