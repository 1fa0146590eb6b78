// The record editor and the input fields in the real program's window, on a
// private Xvfb with real key and mouse events: typed data is never dropped
// without the editor's own question (closing the window arrives as Esc, and
// a field typed into counts as a change), the action bar and the fields
// answer the mouse, and a caret stands where typing goes.
#include "tests/window/display_test.h"
#include "tests/window/x_display.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace tarvo {
namespace {

using namespace xtest;

constexpr int kToolbar = 24, kCellW = 8, kCellH = 16;
constexpr std::uint32_t kCaptionBar = 0x000080;  // the drawn box's caption bar

// A relation of one customer, the record editor over it, then what record 2
// holds (or that there is none) in out.txt.
const char* const kEditorProcedure =
    ".es\n"
    "_openw a (CISLO(dd:6), JMENO(re:16)) zak.rda\n"
    ".setn a.cislo = 1\n.sets a.jmeno = \"Prvni\"\n_write a 0\n_close a\n"
    "%vst\nzak\n%\n"
    "_openr a zak.rda\n_read a 1\n.sets prvni = a.jmeno\n_read a 2\n"
    ".open #1 out.txt\n.data #1 'prvni'|'a.jmeno'|'$eof'\n.close #1\n_close a\n"
    "bye\n";

class RecordEditorWindow : public DisplayTest {
protected:
    void write(const std::string& name, const std::string& text) { std::ofstream(dir_ + "/" + name, std::ios::binary) << text; }
    void keys(const std::vector<std::string>& names) {
        for (const auto& k : names) x({"xdotool", "key", "--delay", "60", k});
    }
    void type(const std::string& text) { x({"xdotool", "type", "--delay", "40", text}); }
    void click(const std::string& id, int px, int py) {
        x({"xdotool", "mousemove", "--window", id, std::to_string(px), std::to_string(py), "click", "1"});
        x({"xdotool", "sleep", "0.3"});
    }
    // The centre of a screen cell in window pixels.
    static int cell_x(int column) { return column * kCellW + kCellW / 2; }
    static int cell_y(int row) { return kToolbar + row * kCellH + kCellH / 2; }
    // The editor is up once its title row (white on blue) stands in the first text row.
    bool editor_shown(const std::string& id) {
        Screenshot shot;
        if (!shoot(id, shot) || shot.height < kToolbar + kCellH) return false;
        int blue = 0;
        for (int xx = 0; xx < shot.width; ++xx) {
            std::uint32_t p = shot.at(xx, kToolbar + 1);
            blue += (p & 0xFF) > 0x80 && (p >> 16) < 0x40;
        }
        return blue > shot.width / 2;
    }
    // out.txt as text: the fields' padding and the line end left out.
    std::string written() {
        std::string out;
        for (char c : read_file(dir_ + "/out.txt"))
            if (c != '\0' && c != '\r') out += c;
        return out;
    }
    std::string start_editor(Program& program) {
        std::string id = find_window(program.pid(), x_->display(), 20);
        if (id.empty()) return id;
        x({"xdotool", "windowfocus", "--sync", id});
        if (!poll_until([&] { return editor_shown(id); }, 15000)) return {};
        return id;
    }
};

// A new record typed and, with the name field not yet left, the window
// closed or Esc pressed: "Zapsat větu?" comes first, and Ano writes it.
TEST_F(RecordEditorWindow, TypedRecordIsNeverDroppedWithoutTheQuestion) {
    for (const char* end : {"close", "Escape"}) {
        SCOPED_TRACE(end);
        std::filesystem::remove(dir_ + "/zak.rda");
        std::filesystem::remove(dir_ + "/out.txt");
        write("t.cmd", kEditorProcedure);
        Program program(TARVO_PROGRAM, {"t"}, dir_, x_->display());
        std::string id = start_editor(program);
        ASSERT_FALSE(id.empty()) << "the editor did not appear";
        keys({"F3"});
        type("7");
        keys({"Tab"});
        type("Novy");
        if (std::string(end) == "close") ASSERT_TRUE(send_close(x_->display(), std::stoul(id)));
        else keys({"Escape"});
        ASSERT_TRUE(poll_until([&] { return box_shown(id); })) << "no question";
        keys({"a"});
        ASSERT_EQ(program.wait(15), 0);
        EXPECT_EQ(written(), "Prvni|Novy|n\n");
    }
}

// A click on a field makes it current; a click on the action bar is its key.
TEST_F(RecordEditorWindow, ActionBarAndFieldsAnswerTheMouse) {
    write("t.cmd", kEditorProcedure);
    Program program(TARVO_PROGRAM, {"t"}, dir_, x_->display());
    std::string id = start_editor(program);
    ASSERT_FALSE(id.empty()) << "the editor did not appear";
    // 80 x 25 cells: fields from row 2 (CISLO, JMENO), the action bar on row 22:
    // " PgUp/PgDn F2 Zapsat F3 Nová F4 Podmínka F5 Zpět F8 Zrušit F1 Klávesy Esc Konec".
    const int bar = 22, f2 = 12, f3 = 22, esc = 72;
    click(id, cell_x(15), cell_y(3));  // JMENO
    keys({"End"});
    type("Z");
    click(id, cell_x(f2), cell_y(bar));
    click(id, cell_x(f3), cell_y(bar));
    type("8");
    click(id, cell_x(15), cell_y(3));
    type("Klik");
    click(id, cell_x(f2), cell_y(bar));
    click(id, cell_x(esc), cell_y(bar));
    ASSERT_EQ(program.wait(15), 0);
    EXPECT_EQ(written(), "PrvniZ|Klik|n\n");
}

// While a key is awaited a caret stands in the field: at "TI:", in a field
// a procedure asks for and in the record editor's current field (black on its
// grey, white on black).
TEST_F(RecordEditorWindow, CaretStandsWhereTypingGoes) {
    write("t.cmd", ".es\ncls\n.asks(5,10,jm,10)\n" + std::string(kEditorProcedure).substr(4));
    Program program(TARVO_PROGRAM, {}, dir_, x_->display());
    std::string id = find_window(program.pid(), x_->display(), 20);
    ASSERT_FALSE(id.empty()) << "no window appeared";
    x({"xdotool", "windowfocus", "--sync", id});
    // The caret's line is the lowest pixel row of its cell.
    auto caret = [&](int row, int column, std::uint32_t colour) {
        return poll_until([&] {
            Screenshot shot;
            if (!shoot(id, shot)) return false;
            int y = kToolbar + (row + 1) * kCellH - 1, n = 0;
            for (int xx = column * kCellW; xx < (column + 1) * kCellW; ++xx) n += shot.at(xx, y) == colour;
            return n == kCellW;
        });
    };
    EXPECT_TRUE(caret(0, 3, 0xFFFFFF)) << "at TI:";
    type("t");
    keys({"Return"});
    EXPECT_TRUE(caret(5, 10, 0xFFFFFF)) << "in a field of .asks";
    keys({"Return"});
    ASSERT_TRUE(poll_until([&] { return editor_shown(id); }, 15000));
    EXPECT_TRUE(caret(2, 10, 0x000000)) << "in the record editor's field, behind its value 1";
    keys({"Escape"});
    ASSERT_EQ(program.wait(15), 0);
}

}  // namespace
}  // namespace tarvo
