// The window hands its print screens and the product menu's printer items to
// the print engine's handler, on the RuntimeThread, in a real X server: a
// print screen the handler takes writes no file, one it leaves is written as
// before; "Nastavení tisku" reaches the handler as the printer set-up.
#include "host/fonts/truetype_glyphs.h"
#include "host/screen/text_screen.h"
#include "host/window/sdl_host.h"
#include "host/window/toolbar.h"
#include "tests/window/display_test.h"
#include "tests/window/host_run.h"
#include "tests/window/x_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvo {
namespace {

using namespace xtest;

constexpr int kToolbar = 24;

class PrinterRequests : public TextScreenDisplayTest {
protected:
    void click(const std::string& id, int px, int py) {
        x({"xdotool", "mousemove", "--window", id, std::to_string(px), std::to_string(py)});
        x({"xdotool", "click", "1"});
    }
    // The pixels of window `id` below the toolbar, empty when no picture could be taken.
    std::vector<std::uint32_t> below_toolbar(const std::string& id) {
        std::string file = dir_ + "/shot.xwd", error;
        Screenshot shot;
        std::vector<std::uint32_t> out;
        if (x({"xwd", "-silent", "-id", id, "-out", file}).exit_code == 0 && read_xwd(file, shot, error))
            for (int y = kToolbar; y < std::min(shot.height, kToolbar + 80); ++y)
                for (int xx = 0; xx < std::min(shot.width, 200); ++xx) out.push_back(shot.at(xx, y));
        std::filesystem::remove(file);
        return out;
    }
    static int button_x(const std::vector<int>& layout, int index) {
        for (const auto& s : window::toolbar_slots(layout))
            if (s.index == index) return s.x + s.width / 2;
        return -1;
    }
};

TEST_F(PrinterRequests, PrintScreensAndPrinterItemsReachThePrintEngine) {
    screen_->put_text(0, 0, 0x1E, "UCET 42");
    std::mutex mutex;
    std::vector<PrinterRequest> seen;
    std::atomic<std::thread::id> handler_thread{};
    std::thread::id runtime_thread;
    auto count = [&] {
        std::lock_guard lock(mutex);
        return seen.size();
    };
    window::SdlHostOptions options;
    options.print_screen_directory = dir_;
    window::SdlHost host(options);
    std::string error;
    ASSERT_TRUE(host.open(error)) << error;
    host.attach_screen(screen_.get());
    // The engine prints the text print screen and leaves the graphic one to the window.
    host.set_printer_requests([&](PrinterRequest r) {
        std::lock_guard lock(mutex);
        seen.push_back(r);
        handler_thread = std::this_thread::get_id();
        return r != PrinterRequest::graphic_screen;
    });
    int key = 0;
    run_host(host, x_->display(), [&] {
        runtime_thread = std::this_thread::get_id();
        key = host.wait_key("key", false);
    }, [&](const std::string& id) {
        auto layout = window::toolbar_layout(window::ToolbarKind::main, false, false);
        click(id, button_x(layout, 9), kToolbar / 2);  // "TPSCR"
        poll_until([&] { return count() >= 1; }, 5000);
        x({"xdotool", "windowfocus", "--sync", id});
        x({"xdotool", "key", "Scroll_Lock", "6"});
        poll_until([&] { return std::filesystem::exists(dir_ + "/Pscr000.png"); }, 5000);
        const std::vector<std::uint32_t> before = below_toolbar(id);
        click(id, button_x(layout, 1), kToolbar / 2);  // the product button opens its menu
        // Its first item is clicked once the menu is drawn (a loaded machine may take a while).
        poll_until([&] {
            std::vector<std::uint32_t> now = below_toolbar(id);
            return !now.empty() && now != before;
        }, 5000);
        click(id, button_x(layout, 1), kToolbar + 6);  // its first item, "Nastavení tisku"
        poll_until([&] { return count() >= 3; }, 5000);
        x({"xdotool", "key", "Return"});
    });
    EXPECT_EQ(key, 13);
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<PrinterRequest>{PrinterRequest::text_screen, PrinterRequest::graphic_screen,
                                                 PrinterRequest::setup}));
    EXPECT_EQ(handler_thread.load(), runtime_thread);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/Pscr000.txt")) << "the engine took the text print screen";
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/Pscr000.png")) << "the graphic one was left to the window";
}

}  // namespace
}  // namespace tarvo
