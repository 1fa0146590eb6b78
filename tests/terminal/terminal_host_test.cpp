// The program in a terminal: runs under a private tmux server and compares
// the pane with the headless run of the same keys, cell for cell (text and
// colours, the colours taken from the headless run's canvas picture).
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <string>
#include <sys/wait.h>

#include "tests/support/case_name.h"
#include "tests/support/file_bytes.h"
#include "tests/support/png_pixels.h"
#include "tests/support/program_run.h"
#include "tests/terminal/tmux_session.h"

namespace tarvo::terminal_tests {
namespace {

using test_support::joined;
using test_support::PaneCell;
using test_support::ProgramRun;
using test_support::shell_quote;
using test_support::TmuxSession;
using test_support::Workspace;

constexpr int kColumns = 80, kRows = 30;  // the demo's screen

void copy_demo(const Workspace& dir) {
    for (const char* name : {"zakaznik.cmd", "zakfakt.cmd", "zakaznik.rvf", "zakaznik_faktura.rvf", "init5w",
                             "login.cmd", "davka.cmd", "mrizka.cmd", "faktura.grd", "editace.cmd", "prehled_nahled.cmd",
                             "prehled_pdf.cmd", "prehled_html.cmd", "procforms_tabulka.cmd", "napoveda.cmd", "napoveda.hlp"})
        dir.write_bytes(name, test_support::slurp(std::string(TARVO_SOURCE_DIR) + "/demo/" + name));
}

// The command that runs the program in the pane: 256 colours, no display.
std::string terminal_command(const std::vector<std::string>& arguments, const std::string& term = "tmux-256color") {
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u COLORTERM TERM=" + term + " " +
                          shell_quote(test_support::program_path());
    for (const auto& a : arguments) command += " " + shell_quote(a);
    return command + "; echo \"[ended $?]\"";
}

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

// xterm's 256-colour palette: the nearest of entries 16-255, as an
// independent reference for the colours the pane must show.
int nearest_256(std::uint32_t rgb) {
    int r = int(rgb >> 16 & 255), g = int(rgb >> 8 & 255), b = int(rgb & 255);
    int best = 16, best_d = 1 << 30;
    for (int i = 16; i < 256; ++i) {
        int cr, cg, cb;
        if (i >= 232) cr = cg = cb = 8 + 10 * (i - 232);
        else {
            auto level = [](int v) { return v == 0 ? 0 : 55 + 40 * v; };
            cr = level((i - 16) / 36), cg = level((i - 16) / 6 % 6), cb = level((i - 16) % 6);
        }
        int d = (r - cr) * (r - cr) + (g - cg) * (g - cg) + (b - cb) * (b - cb);
        if (d < best_d) best = i, best_d = d;
    }
    return best;
}

// Where the screen lies in the pane: centred; a menu bar takes a row of its
// own only when the pane has one to spare.
struct Origin {
    int row, column;
};
Origin screen_origin(int pane_rows, int pane_columns, bool menu_bar) {
    int band = menu_bar && pane_rows > kRows ? 1 : 0;
    return {band + (pane_rows - band - kRows) / 2, (pane_columns - kColumns) / 2};
}

std::string trimmed(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// The pane's rows of the screen as text, trailing blanks removed.
std::vector<std::string> screen_text(const std::vector<std::vector<PaneCell>>& pane, Origin o) {
    std::vector<std::string> rows;
    for (int r = 0; r < kRows; ++r) {
        std::string line;
        for (int c = 0; c < kColumns; ++c) {
            std::size_t pr = std::size_t(o.row + r), pc = std::size_t(o.column + c);
            line += pr < pane.size() && pc < pane[pr].size() ? pane[pr][pc].text : " ";
        }
        rows.push_back(trimmed(line));
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

bool is_block(const std::string& utf8) {
    // U+2580-U+259F: blocks and shades, whose ink may cover most of the cell
    return utf8.size() == 3 && static_cast<unsigned char>(utf8[0]) == 0xE2 && static_cast<unsigned char>(utf8[1]) == 0x96 &&
           static_cast<unsigned char>(utf8[2]) >= 0x80 && static_cast<unsigned char>(utf8[2]) <= 0x9F;
}

// Compares the colours of every cell with the headless canvas: a cell's
// background is the colour most of its pixels have, its foreground the other.
// Returns the first differences found.
std::string colour_differences(const std::vector<std::vector<PaneCell>>& pane, Origin o, const Picture& canvas) {
    std::string report;
    int bad = 0;
    const int cw = canvas.width / kColumns, ch = canvas.height / kRows;
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            std::map<std::uint32_t, int> counts;
            for (int y = r * ch; y < (r + 1) * ch; ++y)
                for (int x = c * cw; x < (c + 1) * cw; ++x) ++counts[canvas.pixels[std::size_t(y) * canvas.width + x]];
            std::uint32_t back = 0, fore = 0;
            int most = -1;
            for (auto [colour, n] : counts)
                if (n > most) back = colour, most = n;
            for (auto [colour, n] : counts)
                if (colour != back) fore = colour;
            const std::size_t pr = std::size_t(o.row + r), pc = std::size_t(o.column + c);
            const PaneCell cell = pr < pane.size() && pc < pane[pr].size() ? pane[pr][pc] : PaneCell{};
            if (is_block(cell.text)) continue;
            bool ok = cell.background == nearest_256(back);
            // a cell with ink: its foreground too (colours that map to one entry cannot be told apart)
            if (counts.size() == 2 && nearest_256(fore) != nearest_256(back)) ok = ok && cell.foreground == nearest_256(fore);
            if (!ok && ++bad <= 5)
                report += "cell " + std::to_string(r) + "," + std::to_string(c) + " '" + cell.text + "': pane " +
                          std::to_string(cell.foreground) + "/" + std::to_string(cell.background) + ", canvas " +
                          std::to_string(nearest_256(fore)) + "/" + std::to_string(nearest_256(back)) + "\n";
        }
    if (bad > 5) report += std::to_string(bad) + " cells differ\n";
    return report;
}

struct Scenario {
    const char* name;
    std::vector<std::string> arguments;
    std::string script;                    // the headless run's keys
    std::vector<std::string> terminal_keys;  // the same keys for tmux
    bool menu_bar;                         // the procedure shows a menu bar
};

void PrintTo(const Scenario& s, std::ostream* out) { *out << s.name; }

class SameAsHeadless : public ::testing::TestWithParam<Scenario> {};

TEST_P(SameAsHeadless, PaneMatchesTheHeadlessScreenCellForCell) {
    const Scenario& s = GetParam();
    Workspace headless_dir, terminal_dir;
    copy_demo(headless_dir);
    copy_demo(terminal_dir);
    std::vector<std::string> headless_args = {"--canvas-dump", "canvas.png"};
    headless_args.insert(headless_args.end(), s.arguments.begin(), s.arguments.end());
    ProgramRun headless = test_support::run_headless(headless_dir, s.script, headless_args);
    ASSERT_FALSE(headless.rows.empty()) << headless.err;
    Picture canvas;
    ASSERT_TRUE(test_support::read_png(headless_dir.file("canvas.png"), canvas));

    TmuxSession tmux(terminal_dir.path(), terminal_command(s.arguments));
    tmux.settle(400);
    tmux.send(s.terminal_keys);
    const Origin o = screen_origin(30, 100, s.menu_bar);
    std::vector<std::string> shown;
    bool same = test_support::eventually(
        [&] {
            shown = screen_text(tmux.cells(), o);
            return shown == headless.rows;
        },
        10);
    ASSERT_TRUE(same) << "terminal:\n" << joined(shown) << "\nheadless:\n" << joined(headless.rows);
    tmux.settle(200);
    EXPECT_EQ(colour_differences(tmux.cells(), o, canvas), "");
}

INSTANTIATE_TEST_SUITE_P(
    Demo, SameAsHeadless,
    ::testing::Values(
        Scenario{"title screen", {}, "", {}, true},
        Scenario{"menu bar: log in", {}, "#5002 \"Novák\" CR \"tajne\" CR",
                 {"F10", "Enter", "Enter", "=Novák", "Enter", "=tajne", "Enter"}, true},
        Scenario{"form filled", {"zakfakt"}, "\"8\" TAB \"4\" TAB \"99.90\"", {"=8", "Tab", "=4", "Tab", "=99.90"}, false},
        Scenario{"record editor paged", {"zakaznik"}, "SD SD", {"PageDown", "PageDown"}, false},
        // Nástroje > Upravit proceduru: the batch job in the text editor, a word found
        Scenario{"editor", {}, "#5014 AAD \"faktur\" CR",
                 {"F10", "Right", "Right", "Right", "Right", "Down", "Enter", "M-d", "=faktur", "Enter"}, true},
        // log in, run the batch job, then Přehled > Faktury v mřížce scrolled down
        Scenario{"grid scrolled", {}, "#5002 \"Novák\" CR \"tajne\" CR #5005 CR CR #5008 DO DO SD",
                 {"F10", "Enter", "Enter", "=Novák", "Enter", "=tajne", "Enter", "F10", "Right", "Down", "Enter", "Enter",
                  "Enter", "F10", "Right", "Right", "Down", "Down", "Enter", "Down", "Down", "PageDown"},
                 true}),
    test_support::case_names([](const Scenario& s) { return std::string(s.name); }));

}  // namespace
}  // namespace tarvo::terminal_tests
