// The real program on a private Xvfb while a procedure pauses: Esc ends
// `.delay` while breaks are enabled, a close of the window during `wait`
// asks at once and ends the run with its station file released, and the
// time limit of `end N` ends a pause; Ctrl+C at "TI:" ends the program, as
// the hint line " ^C konec " says; the clock of `.clock` runs while the
// program waits for keys.
#include "tests/support/program_run.h"
#include "tests/window/display_test.h"
#include "tests/window/x_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tarvo {
namespace {

using namespace xtest;
using Clock = std::chrono::steady_clock;

class WaitsWindow : public DrawnBoxDisplayTest {
protected:
    void procedure(const std::string& text) { std::ofstream(dir_ + "/t.cmd", std::ios::binary) << text; }
    bool station_file_left() const {
        for (const auto& e : std::filesystem::directory_iterator(dir_)) {
            std::string name = e.path().filename().string();
            if (name.rfind("tarvo", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".tmp") return true;
        }
        return false;
    }
    // The procedure has reached its pause: the row it writes first stands on the screen.
    void wait_for_screen(const std::string& id) {
        x({"xdotool", "windowfocus", "--sync", id});
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
};

TEST_F(WaitsWindow, EscEndsADelayAndCtrlCEndsTheProgramAtTheCommandLine) {
    procedure("\"pred\"\n.delay 3000\n\"po\"\n");
    Program program(TARVO_PROGRAM, {"--screen-dump", "screen.txt", "t"}, dir_, x_->display());
    std::string id = find_window(program.pid(), x_->display(), 10);
    ASSERT_FALSE(id.empty()) << "no window appeared";
    wait_for_screen(id);
    const auto start = Clock::now();
    x({"xdotool", "key", "Escape"});
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));  // the procedure ends with its message
    x({"xdotool", "key", "ctrl+c"});  // at "TI:" once the procedure has ended
    ASSERT_EQ(program.wait(15), 0);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "the delay of 30 s ran out";
    std::string screen = read_file(dir_ + "/screen.txt");
    EXPECT_NE(screen.find("Přerušeno klávesou Esc"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("po\n"), std::string::npos) << screen;
    EXPECT_FALSE(station_file_left());
}

TEST_F(WaitsWindow, AnotherKeyLeavesTheDelayToItsEndAndStaysForTheProcedure) {
    procedure(".es\n.delay 150\n.getkey k\n\"klavesa 'k'\"\n");
    Program program(TARVO_PROGRAM, {"--screen-dump", "screen.txt", "t"}, dir_, x_->display());
    std::string id = find_window(program.pid(), x_->display(), 10);
    ASSERT_FALSE(id.empty()) << "no window appeared";
    x({"xdotool", "windowfocus", "--sync", id});
    x({"xdotool", "key", "q"});
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    x({"xdotool", "key", "ctrl+c"});
    ASSERT_EQ(program.wait(15), 0);
    std::string screen = read_file(dir_ + "/screen.txt");
    EXPECT_NE(screen.find("klavesa 113"), std::string::npos) << screen;
}

TEST_F(WaitsWindow, ClosingTheWindowDuringAWaitEndsTheRunPromptly) {
    procedure("\"pred\"\nwait 60\n\"po\"\n");
    Program program(TARVO_PROGRAM, {"t"}, dir_, x_->display());
    std::string id = find_window(program.pid(), x_->display(), 10);
    ASSERT_FALSE(id.empty()) << "no window appeared";
    wait_for_screen(id);
    EXPECT_TRUE(station_file_left()) << "the run holds its station file";
    const auto start = Clock::now();
    ASSERT_TRUE(send_close(x_->display(), std::stoul(id)));
    // The question comes at once; "a" answers it.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    x({"xdotool", "key", "a"});
    ASSERT_EQ(program.wait(15), 0);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "the wait of 60 s ran out";
    EXPECT_FALSE(station_file_left());
}

TEST_F(WaitsWindow, TheClockRunsWhileTheProgramWaitsForKeys) {
    procedure(".clock\n");
    Program program(TARVO_PROGRAM, {"t"}, dir_, x_->display());
    std::string id = find_window(program.pid(), x_->display(), 10);
    ASSERT_FALSE(id.empty()) << "no window appeared";
    // The clock's cells: the last eight of the top row, below the toolbar.
    auto clock = [&] {
        Screenshot shot;
        std::string error, path = dir_ + "/shot.xwd";
        x({"xwd", "-silent", "-id", id, "-out", path});
        std::vector<std::uint32_t> cells;
        if (!read_xwd(path, shot, error) || shot.width < 640 || shot.height < 24 + 16) return cells;
        for (int y = 24; y < 24 + 16; ++y)
            for (int xx = 640 - 8 * 8; xx < 640; ++xx) cells.push_back(shot.at(xx, y));
        return cells;
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const std::vector<std::uint32_t> first = clock();
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(poll_until([&] { return clock() != first; }, 4000)) << "the clock stood still";
    x({"xdotool", "windowfocus", "--sync", id});
    x({"xdotool", "key", "ctrl+c"});
    EXPECT_EQ(program.wait(10), 0);
}

TEST(Waits, TheTimeLimitEndsADelay) {
    test_support::Workspace dir;
    dir.write_text("t.cmd", "end 1\n.delay 3000\n\"nedoslo\"\n");
    const auto start = Clock::now();
    test_support::ProgramRun r = test_support::run_headless(dir, "\"bye\" CR", {"t"});
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(test_support::joined(r.rows).find("Chyba číslo 999"), std::string::npos) << test_support::joined(r.rows);
    EXPECT_FALSE(test_support::has_row(r.rows, "nedoslo")) << test_support::joined(r.rows);
}

}  // namespace
}  // namespace tarvo
