// The grid in the real window on a private Xvfb: a click on a heading sorts
// by that column (a second click turns the sort), the wheel moves the
// current row, dragging a heading's border sets the column's width, a right
// click in a cell opens its condition menu; the screen dump of the run ended
// by a signal shows each. "Zápis do clipboardu" puts the rows on the X
// clipboard as UTF-8 text. Resting on a heading shows the column's tip. Each step waits until the window shows what the
// step before it did, never a fixed time.
#include "tests/window/display_test.h"
#include "tests/window/x_display.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/codepages/code_page.h"

#include <signal.h>

namespace tarvo {
namespace {

using namespace xtest;

const int kToolbar = 24, kCellW = 8, kCellH = 16;

// Gives the program time to take a pointer move before the click that follows it.
void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class GridInAWindow : public DisplayTest {
protected:
    // The picture once it holds still (two shots alike) and `ready` says it shows what is awaited.
    bool settled(const std::string& id, Screenshot& shot, const std::function<bool(const Screenshot&)>& ready) {
        Screenshot last;
        return poll_until([&] {
            if (!shoot(id, shot)) return false;
            bool still = shot.pixels == last.pixels;
            last = shot;
            return still && ready(shot);
        }, 15000);
    }
    // Waits until the grid is drawn: its heading row (screen row 1) has ink.
    Screenshot grid_drawn(const std::string& id) {
        Screenshot shot;
        bool drawn = settled(id, shot, [](const Screenshot& s) {
            if (s.height < kToolbar + 2 * kCellH) return false;
            for (int y = kToolbar + kCellH; y < kToolbar + 2 * kCellH; ++y)
                for (int x = 1; x < s.width; ++x)
                    if (s.at(x, y) != s.at(0, y)) return true;
            return false;
        });
        EXPECT_TRUE(drawn) << "the grid was not drawn";
        return shot;
    }
    // Does `step`, then waits until the window shows a changed picture that holds still.
    Screenshot after(const std::string& id, const Screenshot& before, const std::function<void()>& step) {
        step();
        Screenshot shot;
        bool changed = settled(id, shot, [&](const Screenshot& s) { return s.pixels != before.pixels; });
        EXPECT_TRUE(changed) << "the window did not change";
        return shot;
    }
};

TEST_F(GridInAWindow, AHeadingClickSortsAndTheWheelScrolls) {
    std::ofstream(dir_ + "/t.cmd", std::ios::binary)
        << ".es\n_openw m (CISLO(dd:6), TEXT(re:10)) zbozi.rda\n_null m\n.setn i 0\n.do(i < 60)\n.inc i\n"
           "m.CISLO = i\n_write m 0\n.end_do\n_close m\n%grd\nzbozi.rda\n%\nbye\n";
    Program program(TARVO_PROGRAM, {"--screen-dump", "screen.txt", "t"}, dir_, x_->display());
    std::string id = find_window(program.pid(), x_->display(), 20);
    ASSERT_FALSE(id.empty()) << "no window appeared";
    Screenshot shot = grid_drawn(id);  // the relation is made and the grid drawn
    x({"xdotool", "windowfocus", "--sync", id});
    // The heading of CISLO (row 1, column 2): ascending, then again: descending.
    x({"xdotool", "mousemove", "--window", id, std::to_string(2 * kCellW + 3), std::to_string(kToolbar + kCellH + 5)});
    for (int i = 0; i < 2; ++i) shot = after(id, shot, [&] { x({"xdotool", "click", "1"}); });
    // The wheel, down one row each.
    for (int i = 0; i < 3; ++i) shot = after(id, shot, [&] { x({"xdotool", "click", "5"}); });
    // The run is ended by a signal: the screen dump shows the grid as it was.
    ::kill(program.pid(), SIGTERM);
    program.wait(20);
    std::string screen = read_file(dir_ + "/screen.txt");
    EXPECT_NE(screen.find(" CISLO-1 │"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\n       60│"), std::string::npos) << screen;  // numbers at the right of their cells
    EXPECT_NE(screen.find("OPR 57"), std::string::npos) << screen;
}

const char* const kSixtyRecords =
    ".es\n_openw m (CISLO(dd:6), TEXT(re:10)) zbozi.rda\n_null m\n.setn i 0\n.do(i < 60)\n.inc i\n"
    "m.CISLO = i\n_write m 0\n.end_do\n_close m\n%grd\nzbozi.rda\n%\nbye\n";

std::string at_cell(int cell) { return std::to_string(cell * kCellW + 3); }
std::string at_row(int row) { return std::to_string(kToolbar + row * kCellH + 5); }

TEST_F(GridInAWindow, DraggingAHeadingBorderSetsTheColumnWidth) {
    std::ofstream(dir_ + "/t.cmd", std::ios::binary) << kSixtyRecords;
    Program program(TARVO_PROGRAM, {"--screen-dump", "screen.txt", "t"}, dir_, x_->display());
    std::string id = find_window(program.pid(), x_->display(), 20);
    ASSERT_FALSE(id.empty()) << "no window appeared";
    Screenshot shot = grid_drawn(id);
    x({"xdotool", "windowfocus", "--sync", id});
    // CISLO is 8 cells wide from cell 1: its border is cell 9; dropped on cell 15 it is 14 wide.
    x({"xdotool", "mousemove", "--window", id, at_cell(9), at_row(1)});
    after(id, shot, [&] {
        x({"xdotool", "mousedown", "1"});
        x({"xdotool", "mousemove", "--window", id, at_cell(15), at_row(1)});
        x({"xdotool", "mouseup", "1"});
    });
    ::kill(program.pid(), SIGTERM);
    program.wait(20);
    std::string screen = read_file(dir_ + "/screen.txt");
    EXPECT_NE(screen.find(" CISLO         │TEXT"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\n              1│"), std::string::npos) << screen;
}

TEST_F(GridInAWindow, ARightClickOnAHeadingOpensItsMenuAtThePointer) {
    std::ofstream(dir_ + "/t.cmd", std::ios::binary) << kSixtyRecords;
    Program program(TARVO_PROGRAM, {"t"}, dir_, x_->display());
    std::string id = find_window(program.pid(), x_->display(), 20);
    ASSERT_FALSE(id.empty()) << "no window appeared";
    const Screenshot before = grid_drawn(id);
    x({"xdotool", "windowfocus", "--sync", id});
    auto shoot_now = [&] {
        Screenshot shot;
        shoot(id, shot);
        return shot;
    };
    // The heading of TEXT (cells 10-19 of row 1), clicked on cell 14.
    x({"xdotool", "mousemove", "--window", id, at_cell(14), at_row(1)});
    x({"xdotool", "click", "3"});
    // The menu: what changed below the headings, from the clicked cell on and below the clicked row.
    int left = -1, top = -1;
    bool opened = poll_until([&] {
        Screenshot now = shoot_now();
        if (now.width != before.width || now.height != before.height || now.width == 0) return false;
        left = now.width, top = now.height;
        for (int y = kToolbar + 2 * kCellH; y < now.height; ++y)
            for (int xx = 0; xx < now.width; ++xx)
                if (now.at(xx, y) != before.at(xx, y)) left = std::min(left, xx), top = std::min(top, y);
        return left < now.width;
    }, 5000);
    ::kill(program.pid(), SIGTERM);
    program.wait(20);
    ASSERT_TRUE(opened) << "no menu opened";
    EXPECT_GE(left, 13 * kCellW) << "the menu opens at the pointer, not at the grid's left edge";
    EXPECT_LE(left, 16 * kCellW);
    EXPECT_GE(top, kToolbar + 2 * kCellH);
    EXPECT_LE(top, kToolbar + 3 * kCellH);
}

TEST_F(GridInAWindow, ARightClickInACellOpensItsConditionMenu) {
    std::ofstream(dir_ + "/t.cmd", std::ios::binary) << kSixtyRecords;
    Program program(TARVO_PROGRAM, {"--screen-dump", "screen.txt", "t"}, dir_, x_->display());
    std::string id = find_window(program.pid(), x_->display(), 20);
    ASSERT_FALSE(id.empty()) << "no window appeared";
    Screenshot shot = grid_drawn(id);
    x({"xdotool", "windowfocus", "--sync", id});
    // The cell of record 3 (screen row 4): "Tato hodnota", then "Rovno".
    x({"xdotool", "mousemove", "--window", id, at_cell(3), at_row(4)});
    shot = after(id, shot, [&] { x({"xdotool", "click", "3"}); });
    for (int i = 0; i < 2; ++i) shot = after(id, shot, [&] { x({"xdotool", "key", "Return"}); });
    ::kill(program.pid(), SIGTERM);
    program.wait(20);
    std::string screen = read_file(dir_ + "/screen.txt");
    EXPECT_NE(screen.find("Vyhovuje         1"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\n        3│"), std::string::npos) << screen;
}

// The red frame of a tip that was not in `base`: its box, or an empty one.
struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;
    bool empty() const { return right < left; }
    int height() const { return bottom - top + 1; }
};
Box new_red_frame(const Screenshot& base, const Screenshot& now) {
    Box b{now.width, now.height, -1, -1};
    if (now.width != base.width || now.height != base.height) return Box{};
    for (int y = 0; y < now.height; ++y)
        for (int xx = 0; xx < now.width; ++xx)
            if (now.at(xx, y) == 0xFF0000u && base.at(xx, y) != 0xFF0000u)
                b = {std::min(b.left, xx), std::min(b.top, y), std::max(b.right, xx), std::max(b.bottom, y)};
    return b.right < 0 ? Box{} : b;
}

TEST_F(GridInAWindow, RestingOnAHeadingShowsTheColumnsTip) {
    std::ofstream(dir_ + "/t.cmd", std::ios::binary) << kSixtyRecords;
    Program program(TARVO_PROGRAM, {"--screen-dump", "screen.txt", "t"}, dir_, x_->display());
    std::string id = find_window(program.pid(), x_->display(), 20);
    ASSERT_FALSE(id.empty()) << "no window appeared";
    const Screenshot base = grid_drawn(id);
    x({"xdotool", "windowfocus", "--sync", id});
    auto tip_shown = [&](Box& box) {
        return poll_until([&] {
            Screenshot now;
            if (!shoot(id, now)) return false;
            box = new_red_frame(base, now);
            return !box.empty();
        }, 5000);
    };
    // The heading of TEXT (cells 10-19 of row 1): its name and type, below the pointer.
    x({"xdotool", "mousemove", "--window", id, at_cell(14), at_row(1)});
    Box text_tip;
    ASSERT_TRUE(tip_shown(text_tip)) << "no tip on the heading";
    EXPECT_GT(text_tip.top, kToolbar + 2 * kCellH - 4);
    EXPECT_LE(text_tip.left, 14 * kCellW + 3);
    // A cell has no tip: it goes.
    x({"xdotool", "mousemove", "--window", id, at_cell(14), at_row(6)});
    bool gone = poll_until([&] {
        Screenshot now;
        return shoot(id, now) && new_red_frame(base, now).empty();
    }, 5000);
    EXPECT_TRUE(gone) << "the tip stayed off the heading";
    // CISLO sorted by a click: its tip has the sort's line more, and its heading stays.
    x({"xdotool", "mousemove", "--window", id, at_cell(3), at_row(1)});
    x({"xdotool", "click", "1"});
    pause_ms(300);
    x({"xdotool", "mousemove", "--window", id, at_cell(4), at_row(1)});
    Box sorted_tip;
    bool shown = poll_until([&] {
        Screenshot now;
        if (!shoot(id, now)) return false;
        sorted_tip = new_red_frame(base, now);
        return !sorted_tip.empty() && sorted_tip.height() > text_tip.height();
    }, 8000);
    ::kill(program.pid(), SIGTERM);
    program.wait(20);
    EXPECT_TRUE(shown) << "the sorted column's tip has no line for the sort";
    std::string screen = read_file(dir_ + "/screen.txt");
    EXPECT_NE(screen.find(" CISLO+1 │TEXT "), std::string::npos) << screen;
}

TEST_F(GridInAWindow, TheClipboardCopyReachesTheXClipboardAsUtf8) {
    ASSERT_TRUE(have_program("xclip")) << "needs xclip (scripts/install-deps.sh)";
    build_tables(kPageKoi8Cs);
    std::ofstream(dir_ + "/t.cmd", std::ios::binary)
        << from_utf8(".es\n_openw m (CISLO(dd:6), JMENO(re:12), CENA(dd:8:2)) zbozi.rda\n_null m\n"
                     "m.CISLO = 1\nm.JMENO = \"Novák\"\nm.CENA = 10.5\n_write m 0\n"
                     "m.CISLO = 2\nm.JMENO = \"Dvořák Jiří\"\nm.CENA = 200\n_write m 0\n"
                     "_close m\n%grd\nzbozi.rda\n%\nbye\n");
    Program program(TARVO_PROGRAM, {"--screen-dump", "screen.txt", "t"}, dir_, x_->display());
    std::string id = find_window(program.pid(), x_->display(), 20);
    ASSERT_FALSE(id.empty()) << "no window appeared";
    grid_drawn(id);
    x({"xdotool", "windowfocus", "--sync", id});
    // Alt+F7, the grid menu: its fourth item.
    x({"xdotool", "key", "--delay", "150", "alt+F7", "Down", "Down", "Down", "Return"});
    std::string copied;
    bool in_clipboard = poll_until([&] {
        copied = x({"xclip", "-o", "-selection", "clipboard"}).out;
        return !copied.empty();
    }, 15000);
    ::kill(program.pid(), SIGTERM);
    program.wait(20);
    ASSERT_TRUE(in_clipboard) << read_file(dir_ + "/screen.txt");
    // Tabs between the values; the desktop's text has the line ends of Linux text.
    EXPECT_EQ(copied, "1\tNovák\t10.50\n2\tDvořák Jiří\t200.00\n");
}

}  // namespace
}  // namespace tarvo
