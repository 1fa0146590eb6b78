// The program's terminal session as a whole: the terminal's modes put back
// on every way out, Ctrl+C and Ctrl+Z as keys, the size followed, a session
// over `script` with --terminal.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/case_name.h"
#include "tests/support/file_bytes.h"
#include "tests/support/program_run.h"
#include "tests/terminal/tmux_session.h"

namespace tarvo::terminal_tests {
namespace {

using test_support::joined;
using test_support::shell_quote;
using test_support::TmuxSession;
using test_support::Workspace;

void copy_demo(const Workspace& dir) {
    for (const char* name : {"zakaznik.cmd", "zakfakt.cmd", "zakaznik.rvf", "zakaznik_faktura.rvf", "init5w"})
        dir.write_bytes(name, test_support::slurp(std::string(TARVO_SOURCE_DIR) + "/demo/" + name));
}

// The program in the pane, then the shell reports how it left the terminal.
std::string command(const std::string& arguments, const std::string& after = "") {
    return "env -u DISPLAY -u WAYLAND_DISPLAY TERM=tmux-256color " + shell_quote(test_support::program_path()) + " " +
           arguments + "; s=$?; " + after + "echo \"[ended $s]\"; stty -a | tr ' ;' '\\n\\n' | grep -E -x -e '-?icanon' -e '-?echo'" +
           "; sleep 60";
}

// The terminal's modes that the program changes, as tmux sees them.
std::string modes(const TmuxSession& tmux) {
    return tmux.tmux("display-message -p -t t "
                     "'alt=#{alternate_on} cursor=#{cursor_flag} keypad=#{keypad_flag} keys=#{keypad_cursor_flag} "
                     "mouse=#{mouse_any_flag} sgr=#{mouse_sgr_flag}'");
}
const std::string kTerminalModes = "alt=0 cursor=1 keypad=0 keys=0 mouse=0 sgr=0\n";

// The program's process: the child of the pane's shell.
int program_pid(const TmuxSession& tmux) {
    std::ifstream children("/proc/" + std::to_string(tmux.pane_pid()) + "/task/" + std::to_string(tmux.pane_pid()) +
                           "/children");
    int pid = 0;
    children >> pid;
    return pid;
}

char process_state(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

bool pane_shows(const TmuxSession& tmux, const std::string& what, int seconds = 10) {
    return test_support::eventually([&] { return joined(tmux.text()).find(what) != std::string::npos; }, seconds);
}

TEST(TerminalSession, ModesAreSetWhileRunningAndPutBackAtTheEnd) {
    Workspace dir;
    copy_demo(dir);
    TmuxSession tmux(dir.path(), command("zakfakt"));
    ASSERT_TRUE(pane_shows(tmux, "CASTKA")) << joined(tmux.text());
    // nothing of a window library is loaded
    std::ifstream maps("/proc/" + std::to_string(program_pid(tmux)) + "/maps");
    std::string mapped((std::istreambuf_iterator<char>(maps)), {});
    ASSERT_FALSE(mapped.empty());
    for (const char* library : {"libSDL2", "libX11", "libwayland", "libtarvo_window"})
        EXPECT_EQ(mapped.find(library), std::string::npos) << library;
    // (the record editor's field shows its caret)
    EXPECT_EQ(modes(tmux), "alt=1 cursor=1 keypad=1 keys=1 mouse=1 sgr=1\n");
    tmux.send({"Escape", "=bye", "Enter"});
    ASSERT_TRUE(pane_shows(tmux, "[ended 0]")) << joined(tmux.text());
    ASSERT_TRUE(pane_shows(tmux, "echo"));
    EXPECT_EQ(modes(tmux), kTerminalModes);
    std::string shown = joined(tmux.text());
    EXPECT_NE(shown.find("\nicanon"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\necho"), std::string::npos) << shown;
}

struct Ending {
    const char* name;
    int signal;
    const char* ended;
};

void PrintTo(const Ending& e, std::ostream* out) { *out << e.name; }

class EndedBySignal : public ::testing::TestWithParam<Ending> {};

TEST_P(EndedBySignal, LeavesTheTerminalAsItWas) {
    Workspace dir;
    copy_demo(dir);
    TmuxSession tmux(dir.path(), command("zakfakt"));
    ASSERT_TRUE(pane_shows(tmux, "CASTKA")) << joined(tmux.text());
    int pid = program_pid(tmux);
    ASSERT_GT(pid, 0);
    ::kill(pid, GetParam().signal);
    ASSERT_TRUE(pane_shows(tmux, GetParam().ended)) << joined(tmux.text());
    ASSERT_TRUE(pane_shows(tmux, "echo"));
    EXPECT_EQ(modes(tmux), kTerminalModes);
    EXPECT_NE(joined(tmux.text()).find("\nicanon"), std::string::npos) << joined(tmux.text());
}

INSTANTIATE_TEST_SUITE_P(Terminal, EndedBySignal,
                         ::testing::Values(Ending{"terminate", SIGTERM, "[ended 143]"}, Ending{"hang up", SIGHUP, "[ended 129]"},
                                           Ending{"crash", SIGSEGV, "[ended 139]"}, Ending{"abort", SIGABRT, "[ended 134]"}),
                         test_support::case_names([](const Ending& e) { return std::string(e.name); }));

TEST(TerminalSession, KillNineLeavesATerminalThatResetRestoresAndFilesThatAreReleased) {
    Workspace dir;
    copy_demo(dir);
    TmuxSession tmux(dir.path(), command("zakfakt", "stty sane; tput rmcup; tput cnorm; printf '\\033[?1l\\033>\\033[?1000l\\033[?1006l\\033[?2004l'; "));
    ASSERT_TRUE(pane_shows(tmux, "CASTKA")) << joined(tmux.text());
    int pid = program_pid(tmux);
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(pane_shows(tmux, "[ended 137]")) << joined(tmux.text());
    ASSERT_TRUE(pane_shows(tmux, "echo"));
    EXPECT_EQ(modes(tmux), kTerminalModes);
    EXPECT_NE(joined(tmux.text()).find("\nicanon"), std::string::npos) << joined(tmux.text());
    // The killed run's files are free: a new run in the same place writes the invoice.
    auto again = test_support::run_headless(dir, "\"8\" TAB \"4\" TAB \"99.90\" F2 ESC \"bye\" CR", {"zakfakt"});
    EXPECT_EQ(again.exit_code, 0) << again.err;
}

TEST(TerminalSession, AStopThatCannotStopLeavesTheRunInTheTerminal) {
    Workspace dir;
    copy_demo(dir);
    // The pane's command has no job control: the kernel drops a stop for it,
    // so the run must take the terminal again at once and go on.
    TmuxSession tmux(dir.path(), command("zakfakt"));
    ASSERT_TRUE(pane_shows(tmux, "CASTKA")) << joined(tmux.text());
    int pid = program_pid(tmux);
    ::kill(pid, SIGTSTP);
    tmux.settle(300);
    EXPECT_NE(process_state(pid), 'T');
    EXPECT_EQ(modes(tmux), "alt=1 cursor=0 keypad=1 keys=1 mouse=1 sgr=1\n");
    EXPECT_TRUE(pane_shows(tmux, "CASTKA")) << joined(tmux.text());  // painted again
    tmux.send({"Escape", "=bye", "Enter"});  // and the keys still come
    EXPECT_TRUE(pane_shows(tmux, "[ended 0]")) << joined(tmux.text());
}

TEST(TerminalSession, CtrlCAndCtrlZAreKeysNotSignals) {
    Workspace dir;
    copy_demo(dir);
    TmuxSession tmux(dir.path(), command("zakfakt"));
    ASSERT_TRUE(pane_shows(tmux, "CASTKA")) << joined(tmux.text());
    int pid = program_pid(tmux);
    tmux.send({"C-z", "C-c", "C-\\"});
    tmux.settle(300);
    EXPECT_TRUE(::kill(pid, 0) == 0) << "the program ended";
    EXPECT_NE(process_state(pid), 'T') << "the program was stopped";
    EXPECT_EQ(joined(tmux.text()).find("[ended"), std::string::npos) << joined(tmux.text());
}

TEST(TerminalSession, MessageBoxesAreDrawnOverTheScreen) {
    Workspace dir;
    copy_demo(dir);
    dir.write_bytes("mrizka.cmd", test_support::slurp(std::string(TARVO_SOURCE_DIR) + "/demo/mrizka.cmd"));
    // Without the batch job's invoices the grid procedure says so in a message box.
    TmuxSession tmux(dir.path(), command("mrizka"));
    ASSERT_TRUE(pane_shows(tmux, "Nejdřív spusťte dávku.")) << joined(tmux.text());
    EXPECT_TRUE(pane_shows(tmux, "[ OK ]")) << joined(tmux.text());
    EXPECT_TRUE(pane_shows(tmux, " Faktury ")) << joined(tmux.text());
    tmux.send({"Enter"});
    EXPECT_TRUE(test_support::eventually(
        [&] { return joined(tmux.text()).find("Nejdřív spusťte dávku.") == std::string::npos; }, 10))
        << joined(tmux.text());
}

TEST(TerminalSession, MenuBarOnASpareRowIsWorkedWithTheMouse) {
    Workspace dir;
    copy_demo(dir);
    for (const char* name : {"login.cmd", "davka.cmd"})
        dir.write_bytes(name, test_support::slurp(std::string(TARVO_SOURCE_DIR) + "/demo/" + name));
    // 31 rows: the bar gets the top row, the 30-row screen the rest.
    TmuxSession tmux(dir.path(), command(""), 100, 31);
    ASSERT_TRUE(pane_shows(tmux, "Soubor  Dávka")) << joined(tmux.text());
    tmux.settle(300);
    EXPECT_EQ(tmux.text()[0].rfind(" Soubor  Dávka  Přehled", 0), 0u) << tmux.text()[0];
    // An SGR mouse report of a left click on "Dávka" (column 10 of the top row): its items drop down.
    tmux.send({"=\x1b[<0;10;1M", "=\x1b[<0;10;1m"});
    ASSERT_TRUE(pane_shows(tmux, "Spustit dávku")) << joined(tmux.text());
    tmux.send({"Escape", "Escape"});
    EXPECT_TRUE(test_support::eventually([&] { return joined(tmux.text()).find("Spustit dávku") == std::string::npos; }, 10))
        << joined(tmux.text());
}

TEST(TerminalSession, FollowsTheTerminalsSize) {
    Workspace dir;
    copy_demo(dir);
    TmuxSession tmux(dir.path(), command("zakaznik"));
    ASSERT_TRUE(pane_shows(tmux, "JMENO")) << joined(tmux.text());
    tmux.settle(300);
    auto full = tmux.text();
    // Smaller than the screen: the view follows the caret, which stays on the terminal.
    tmux.resize(50, 12);
    tmux.settle(400);
    auto small = tmux.text();
    ASSERT_EQ(small.size(), 12u);
    // every row shown is a piece of the full screen's rows
    std::string whole = joined(full);
    for (const auto& row : small) {
        std::string piece = row.substr(0, row.find_last_not_of(' ') + 1);
        if (!piece.empty()) EXPECT_NE(whole.find(piece), std::string::npos) << "'" << piece << "'\n" << whole;
    }
    // Back to the first size: the screen is centred again, as it was.
    tmux.resize(100, 30);
    tmux.settle(400);
    EXPECT_EQ(tmux.text(), full);
}

TEST(TerminalSession, RunsOverScriptWithTheTerminalOption) {
    Workspace dir;
    copy_demo(dir);
    // A display is named (none is there): the option still chooses the terminal, no window is tried.
    const std::string run = "stty rows 25 cols 80; exec env TERM=xterm-256color DISPLAY=:97 " +
                            shell_quote(test_support::program_path()) + " --terminal zakfakt 2>" +
                            shell_quote(dir.file("errors"));
    test_support::Running script(dir.path(), {"-q", "-e", "-c", run, dir.file("typescript")}, {"DISPLAY"}, "/usr/bin/script");
    auto typed = [&](const std::string& keys) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        script.type(keys);
    };
    typed("8\t4\t99.90");
    typed("\x1bOQ");  // F2 in application mode: the invoice is written
    typed("\x1b");
    typed("bye\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto outcome = script.finish(30);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(dir.read("errors"), "");
    std::string log = dir.read("typescript");
    EXPECT_NE(log.find("\x1b[?1049h"), std::string::npos);
    // the terminal is put back after the last paint
    EXPECT_NE(log.rfind("\x1b[?1049l"), std::string::npos);
    EXPECT_GT(log.rfind("\x1b[?1049l"), log.rfind("\x1b[?25"));
    // the typed invoice was written: the relation is longer than after a run that writes none
    Workspace unchanged;
    copy_demo(unchanged);
    test_support::run_headless(unchanged, "ESC \"bye\" CR", {"zakfakt"});
    EXPECT_GT(test_support::slurp(dir.file("doklady.rda")).size(), test_support::slurp(unchanged.file("doklady.rda")).size());
}

TEST(TerminalSession, PastedTextIsTypedAndAnErrorRingsTheBell) {
    Workspace dir;  // no application: the run waits at the "TI:" prompt
    const std::string run = "stty rows 25 cols 80; exec env TERM=xterm-256color " +
                            shell_quote(test_support::program_path()) + " --terminal";
    test_support::Running script(dir.path(), {"-q", "-e", "-c", run, dir.file("typescript")}, {"DISPLAY"}, "/usr/bin/script");
    auto typed = [&](const std::string& keys) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        script.type(keys);
    };
    typed("\x1b[200~nesmysl\x1b[201~");  // pasted: typed as keys
    typed("\r");                          // no such command: an error, and the bell
    typed("bye\r");
    auto outcome = script.finish(30);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    std::string log = dir.read("typescript");
    EXPECT_NE(log.find("nesmysl"), std::string::npos);
    // the bell outside the sequences that end with the same byte (the title's)
    for (std::size_t at = log.find("\x1b]"); at != std::string::npos; at = log.find("\x1b]", at)) {
        std::size_t end = log.find('\a', at);
        log.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    }
    EXPECT_NE(log.find('\a'), std::string::npos);
}

TEST(TerminalSession, PrintScreenKeysWriteTheirFiles) {
    Workspace dir;
    copy_demo(dir);
    TmuxSession tmux(dir.path(), command("zakaznik"));
    ASSERT_TRUE(pane_shows(tmux, "JMENO")) << joined(tmux.text());
    tmux.settle(300);
    // Ctrl+Shift+F9: the text, F10: the graphic, F11: the picture print-screen.
    tmux.send({"C-S-F9", "C-S-F10", "C-S-F11"});
    for (const char* name : {"Pscr000.txt", "Pscr000.png", "Pscr000.jpg"}) {
        EXPECT_TRUE(test_support::eventually([&] { return dir.exists(name); }, 10)) << name;
    }
    // the text is the screen's, as the pane shows it
    std::string text = dir.read("Pscr000.txt");
    EXPECT_NE(text.find("JMENO"), std::string::npos) << text;
    EXPECT_EQ(test_support::slurp(dir.file("Pscr000.png")).substr(1, 3), "PNG");
    EXPECT_EQ(test_support::slurp(dir.file("Pscr000.jpg")).substr(0, 3), "\xff\xd8\xff");
    // the keys reached no field of the form
    EXPECT_TRUE(tmux.alive());
}

TEST(TerminalSession, GridConditionMenuOpensOnARightClickAndChooses) {
    Workspace dir;
    copy_demo(dir);
    for (const char* name : {"login.cmd", "davka.cmd", "mrizka.cmd", "faktura.grd"})
        dir.write_bytes(name, test_support::slurp(std::string(TARVO_SOURCE_DIR) + "/demo/" + name));
    TmuxSession tmux(dir.path(), command(""));
    ASSERT_TRUE(pane_shows(tmux, "Ukázková aplikace")) << joined(tmux.text());
    // log in, run the batch job, then Přehled > Faktury v mřížce
    for (const std::vector<std::string>& step :
         {std::vector<std::string>{"F10", "Enter", "Enter"}, {"=Novák", "Enter"}, {"=tajne", "Enter"},
          {"F10", "Right", "Down", "Enter"}, {"Enter"}, {"Enter"}, {"F10", "Right", "Right", "Down", "Down", "Enter"}}) {
        tmux.settle(300);
        tmux.send(step);
    }
    ASSERT_TRUE(pane_shows(tmux, "Vyhovuje      2440")) << joined(tmux.text());
    tmux.settle(300);
    // A right click (SGR report) on the customer 220 of the first row: the condition menu.
    auto rows = tmux.text();
    ASSERT_NE(rows[2].find("│     220│"), std::string::npos) << joined(rows);
    tmux.send({"=\x1b[<2;23;3M", "=\x1b[<2;23;3m"});
    ASSERT_TRUE(pane_shows(tmux, "Tato hodnota")) << joined(tmux.text());
    tmux.send({"Enter"});  // Tato hodnota: the comparisons follow
    ASSERT_TRUE(pane_shows(tmux, "Větší nebo rovno")) << joined(tmux.text());
    tmux.settle(300);
    rows = tmux.text();
    ASSERT_NE(rows[4].find("Rovno"), std::string::npos) << joined(rows);
    tmux.send({"=\x1b[<0;21;5M", "=\x1b[<0;21;5m"});  // a click on "Rovno"
    ASSERT_TRUE(pane_shows(tmux, "Vyhovuje        10")) << joined(tmux.text());
    tmux.settle(300);
    rows = tmux.text();
    // only the customer's invoices are left
    for (int r = 2; r < 12; ++r) {
        EXPECT_NE(rows[std::size_t(r)].find("│     220│"), std::string::npos) << rows[std::size_t(r)];
    }
}

TEST(TerminalSession, DemoScriptRunsInTheTerminalAndEndsFromItsMenu) {
    Workspace dir;
    std::filesystem::create_directories(dir.file("scripts"));
    std::filesystem::create_directories(dir.file("demo"));
    std::filesystem::copy_file(std::string(TARVO_SOURCE_DIR) + "/scripts/run-demo.sh", dir.file("scripts/run-demo.sh"));
    for (const auto& entry : std::filesystem::directory_iterator(std::string(TARVO_SOURCE_DIR) + "/demo"))
        std::filesystem::copy_file(entry.path(), dir.file("demo/" + entry.path().filename().string()));
    // The script as a user starts it: no display, the program already built.
    TmuxSession tmux(dir.path(), "env -u DISPLAY -u WAYLAND_DISPLAY TERM=tmux-256color TARVO_PROGRAM=" +
                                     shell_quote(test_support::program_path()) +
                                     " bash scripts/run-demo.sh; s=$?; echo \"[ended $s]\"; stty -a | tr ' ;' '\\n\\n' | "
                                     "grep -E -x -e '-?icanon' -e '-?echo'; sleep 60");
    ASSERT_TRUE(pane_shows(tmux, "Ukázková aplikace systému Tarvo")) << joined(tmux.text());
    EXPECT_EQ(modes(tmux).substr(0, 5), "alt=1");
    tmux.settle(300);
    tmux.send({"F10", "Enter"});  // the bar, then its first title's items
    ASSERT_TRUE(pane_shows(tmux, "Přihlásit")) << joined(tmux.text());
    tmux.send({"Down", "Enter"});  // Soubor > Konec
    ASSERT_TRUE(pane_shows(tmux, "[ended 0]")) << joined(tmux.text());
    ASSERT_TRUE(pane_shows(tmux, "echo"));
    EXPECT_EQ(modes(tmux), kTerminalModes);
    std::string after = joined(tmux.text());
    EXPECT_NE(after.find("\nicanon"), std::string::npos) << after;
    EXPECT_NE(after.find("\necho"), std::string::npos) << after;
}

}  // namespace
}  // namespace tarvo::terminal_tests
