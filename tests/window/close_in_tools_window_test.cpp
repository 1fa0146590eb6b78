// Closing the window while a tool holds typed data, in the real program on a
// private Xvfb with real key events and the window manager's close: the text
// editor, the grid and a procedure form each ask their own question first
// (the editor whether to save, the grid whether to drop the changed record,
// the demo's table form whether to write it), and the answer decides what is
// kept; nothing typed is dropped without it.
#include "tests/window/display_test.h"
#include "tests/window/x_display.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tarvo {
namespace {

using namespace xtest;

constexpr int kToolbar = 24, kCellH = 16;
constexpr std::uint32_t kCaptionBar = 0x000080;  // the drawn box's caption bar

class CloseInTools : public DisplayTest {
protected:
    void write(const std::string& name, const std::string& text) { std::ofstream(dir_ + "/" + name, std::ios::binary) << text; }
    void keys(const std::vector<std::string>& names) {
        for (const auto& k : names) x({"xdotool", "key", "--delay", "60", k});
    }
    void type(const std::string& text) { x({"xdotool", "type", "--delay", "40", text}); }
    // Whether the pixel row through the middle of text row `row` is lit (not
    // black) over more than `share` of the window's width.
    bool row_lit(const std::string& id, int row, double share) {
        Screenshot shot;
        int y = kToolbar + row * kCellH + kCellH / 2;
        if (!shoot(id, shot) || shot.height <= y) return false;
        int lit = 0;
        for (int xx = 0; xx < shot.width; ++xx) lit += shot.at(xx, y) != 0;
        return lit > shot.width * share;
    }
    // The window of the program once text row `row` is drawn by the tool.
    std::string window_with_row(Program& program, int row, double share) {
        std::string id = find_window(program.pid(), x_->display(), 20);
        if (id.empty()) return id;
        x({"xdotool", "windowfocus", "--sync", id});
        if (!poll_until([&] { return row_lit(id, row, share); }, 15000)) return {};
        return id;
    }
    // Closes the window as its window manager does and answers the question
    // that comes with `answer` (a key name).
    void close_and_answer(const std::string& id, const std::string& answer) {
        ASSERT_TRUE(send_close(x_->display(), std::stoul(id)));
        ASSERT_TRUE(poll_until([&] { return box_shown(id); })) << "no question";
        keys({answer});
    }
    // out.txt without the line end.
    std::string written() {
        std::string out = read_file(dir_ + "/out.txt");
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }
};

// A changed text: the close asks "Uložit změny v souboru ...?"; Storno goes
// on editing, Ano saves and ends the editor, Ne ends it without saving.
TEST_F(CloseInTools, TextEditorAsksToSaveTheChangedText) {
    struct Case {
        const char* answer;
        const char* file;
        const char* result;  // $exstat of the editor's end
    };
    for (const Case& c : {Case{"a", "Novy xradek\n", "0"}, Case{"n", "radek\n", "-1"}}) {
        SCOPED_TRACE(c.answer);
        write("f.txt", "radek\n");
        write("t.cmd", ".es\nedi f.txt\n.open #1 out.txt\n.data #1 '$exstat'\n.close #1\nbye\n");
        std::filesystem::remove(dir_ + "/out.txt");
        Program program(TARVO_PROGRAM, {"t"}, dir_, x_->display());
        // The editor's status line (black on grey) stands in the first text row.
        std::string id = window_with_row(program, 0, 0.5);
        ASSERT_FALSE(id.empty()) << "the editor did not appear";
        type("Novy ");
        close_and_answer(id, "Escape");
        ASSERT_TRUE(poll_until([&] { return !box_shown(id); }));
        type("x");
        close_and_answer(id, c.answer);
        ASSERT_EQ(program.wait(15), 0);
        EXPECT_EQ(read_file(dir_ + "/f.txt"), c.file);
        EXPECT_EQ(written(), c.result);
    }
}

// A cell typed into and not yet left: the close asks "Zrušit opravy ve
// větě?"; Ne writes the record, Ano drops the changes.
TEST_F(CloseInTools, GridAsksAboutTheChangedRecord) {
    for (const auto& [answer, name] : {std::pair{"n", "PrvniX"}, std::pair{"a", "Prvni"}}) {
        SCOPED_TRACE(answer);
        std::filesystem::remove(dir_ + "/zak.rda");
        std::filesystem::remove(dir_ + "/out.txt");
        write("t.cmd",
              ".es\n_openw a (CISLO(dd:6), JMENO(re:16)) zak.rda\n.setn a.cislo = 1\n.sets a.jmeno = \"Prvni\"\n"
              "_write a 0\n_close a\n%grd\nzak.rda\n%\n_openr a zak.rda\n_read a 1\n"
              ".open #1 out.txt\n.data #1 'a.jmeno'\n.close #1\n_close a\nbye\n");
        Program program(TARVO_PROGRAM, {"t"}, dir_, x_->display());
        // The grid's headings stand in the second text row.
        std::string id = window_with_row(program, 1, 0.2);
        ASSERT_FALSE(id.empty()) << "the grid did not appear";
        keys({"Right", "Return", "End"});
        type("X");
        close_and_answer(id, answer);
        ASSERT_EQ(program.wait(15), 0);
        std::string out = written();
        out.erase(out.find_last_not_of(std::string(" \0", 2)) + 1);
        EXPECT_EQ(out, name);
    }
}

// The demo's table of customers: a name typed over a customer's and the
// window closed; the field ends with BYE, keeping what was typed, and the
// form asks "Zapsat změny?": Ano writes the customer, Ne leaves him as he was.
TEST_F(CloseInTools, ProcedureFormGetsTheTypedValueAndAsks) {
    const std::string demo = read_file(std::string(TARVO_SOURCE_DIR) + "/demo/procforms_tabulka.cmd");
    ASSERT_FALSE(demo.empty());
    for (const auto& [answer, name] : {std::pair{"a", "Novakova"}, std::pair{"n", "Zakaznik"}}) {
        SCOPED_TRACE(answer);
        std::filesystem::remove(dir_ + "/adresar.rda");
        std::filesystem::remove(dir_ + "/out.txt");
        write("procforms_tabulka.cmd", demo);
        write("t.cmd",
              ".es\n_openw a (CISLO(dd:6), JMENO(re:16), MESTO(re:12)) adresar.rda\n.setn i 0\n.do(i < 6)\n.inc i\n"
              ".setn a.cislo = i\n.sets a.jmeno = \"Zakaznik\"\n.sets a.mesto = \"Brno\"\n_write a 0\n.end_do\n"
              "_close a\n");
        write("u.cmd", ".es\n_openr a adresar.rda\n_read a 5\n.open #1 out.txt\n.data #1 'a.jmeno'\n.close #1\n"
                       "_close a\nbye\n");
        Program program(TARVO_PROGRAM, {}, dir_, x_->display());
        std::string id = find_window(program.pid(), x_->display(), 20);
        ASSERT_FALSE(id.empty()) << "no window appeared";
        x({"xdotool", "windowfocus", "--sync", id});
        type("t");
        keys({"Return"});
        type("procforms_tabulka");
        keys({"Return"});
        // The current field (black on grey) stands in the table's first row.
        ASSERT_TRUE(poll_until([&] { return row_lit(id, 6, 0.15); }, 15000)) << "the table did not appear";
        type("Novakova");
        close_and_answer(id, answer);
        // The form has ended: the command line takes the reading procedure.
        ASSERT_TRUE(poll_until([&] { return !box_shown(id) && !row_lit(id, 6, 0.15); }, 15000));
        type("u");
        keys({"Return"});
        ASSERT_EQ(program.wait(15), 0);
        std::string out = written();
        out.erase(out.find_last_not_of(std::string(" \0", 2)) + 1);
        EXPECT_EQ(out, name);
    }
}

}  // namespace
}  // namespace tarvo
