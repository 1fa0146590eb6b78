// Procedures draw their screens, end to end through the real program run
// headless: positioned texts with attributes, nested windows with frames and
// shadows, a message box answered from the key script, closed windows that
// give back exactly what they covered, masked input, the command line's hint
// line, and the numbered errors of each statement family. Checked on the
// screen dump (cells) and on the canvas dump (pixels).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/png_pixels.h"
#include "tests/support/program_run.h"
#include "tests/support/text_and_compiled.h"

namespace tarvo {
namespace {

using test_support::has_row;
using test_support::joined;
using test_support::ProgramRun;
using test_support::run_headless;
using test_support::Workspace;

constexpr int kCellWidth = 8, kCellHeight = 16;  // the text mode's cell in pixels

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0xRRGGBB
    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

using test_support::read_png;

// The colours a cell of the canvas shows, each once.
std::vector<std::uint32_t> cell_colours(const Picture& p, int row, int column) {
    std::vector<std::uint32_t> seen;
    for (int y = row * kCellHeight; y < (row + 1) * kCellHeight; ++y)
        for (int x = column * kCellWidth; x < (column + 1) * kCellWidth; ++x) {
            std::uint32_t c = p.at(x, y);
            if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
        }
    std::sort(seen.begin(), seen.end());
    return seen;
}

// The characters of a dump row by column (UTF-8 decoded).
std::u32string columns_of(const std::string& row) {
    std::u32string out;
    for (std::size_t i = 0; i < row.size();) {
        unsigned char c = static_cast<unsigned char>(row[i]);
        std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        char32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
        for (std::size_t k = 1; k < len && i + k < row.size(); ++k) cp = cp << 6 | (row[i + k] & 0x3F);
        out += cp;
        i += len;
    }
    return out;
}

char32_t cell(const std::vector<std::string>& rows, int row, int column) {
    if (row >= int(rows.size())) return U' ';
    std::u32string r = columns_of(rows[row]);
    return column < int(r.size()) ? r[column] : U' ';
}

std::string text_at(const std::vector<std::string>& rows, int row, int column, std::size_t length) {
    if (row >= int(rows.size())) return {};
    std::u32string r = columns_of(rows[row]);
    std::string out;
    for (std::size_t i = column; i < r.size() && i < column + length; ++i) out += char(r[i] < 128 ? r[i] : '?');
    return out;
}

constexpr std::uint32_t kBlack = 0x000000, kBlue = 0x0000B4, kRed = 0xB40000, kYellow = 0xFFFF00, kWhite = 0xFFFFFF;

// The screen of the main procedure: texts with attributes on the whole screen.
const std::string kBaseScreen =
    ".set_attr 20,14,1\n"
    ".set_attr 21,15,4\n"
    ".xy 0,0,\"Hlavní obrazovka\"\n"
    ".xyz 1,2,20,\"Žlutá na modré\"\n"
    ".xyzl 2,0,20,10,\"abc\"\n"
    ".xyzn 3,0,20,8,42\n"
    ".xy 3,78,\"konec řádku uříznut\"\n";

// Two windows, the second inside and beyond the first, then a question.
const std::string kWindows =
    ".okno(1,4,5,14,44,21,2,\"První\")\n"
    ".opnwin(1)\n"
    ".win(\"řádek jedna\")\n"
    ".win(\"řádek dva\")\n"
    ".okno(2,8,20,12,60,20,1,\"Druhé\")\n"
    ".opnwin(2)\n"
    ".xy 0,0,\"Vnořené okno a text, který je delší než okno samo, se ořízne\"\n"
    ".messagebox \"Otázka\",\"Pokračovat?\",3,4\n"
    ".if($strlen==6) .xy 1,0,\"odpověď ano\"\n";

ProgramRun run_procedure(Workspace& dir, const std::string& source, const std::string& keys) {
    dir.write_text("t.cmd", source);
    return run_headless(dir, keys, {"--canvas-dump", "canvas.png", "t"});
}

TEST(ScreenStatements, ProcedureDrawsTextsAndNestedWindows) {
    Workspace dir;
    ProgramRun run = run_procedure(dir, kBaseScreen + kWindows + "bye\n", "CR\n");
    ASSERT_EQ(run.exit_code, 0) << run.err << joined(run.rows);
    const auto& rows = run.rows;
    ASSERT_GE(rows.size(), 15u) << joined(rows);
    EXPECT_EQ(rows[0], "Hlavní obrazovka");
    EXPECT_EQ(rows[1], "  Žlutá na modré");
    EXPECT_EQ(rows[2], "abc");
    // right-aligned in 8 cells; a text at the last columns is cut at the screen's edge
    EXPECT_EQ(text_at(rows, 3, 0, 8), "      42");
    EXPECT_EQ(text_at(rows, 3, 78, 5), "ko");
    // the first window: a double frame with its title, its lines inside
    EXPECT_EQ(cell(rows, 4, 5), U'╔');
    EXPECT_EQ(cell(rows, 4, 44), U'╗');
    EXPECT_EQ(cell(rows, 14, 5), U'╚');
    EXPECT_EQ(cell(rows, 14, 44), U'╝');
    EXPECT_NE(rows[4].find("První"), std::string::npos) << rows[4];
    EXPECT_EQ(cell(rows, 5, 5), U'║');
    EXPECT_EQ(columns_of(rows[5]).substr(6, 11), U"řádek jedna");
    EXPECT_EQ(columns_of(rows[6]).substr(6, 9), U"řádek dva");
    // the second window: a single frame over the first; text clipped to its inside
    EXPECT_EQ(cell(rows, 8, 20), U'┌');
    EXPECT_EQ(cell(rows, 12, 60), U'┘');
    EXPECT_NE(rows[8].find("Druhé"), std::string::npos) << rows[8];
    EXPECT_EQ(columns_of(rows[9]).substr(21, 12), U"Vnořené okno");
    EXPECT_EQ(cell(rows, 9, 59), U'ž');  // "... delší než": cut at the inside's last column
    EXPECT_EQ(cell(rows, 9, 60), U'│');
    EXPECT_EQ(cell(rows, 9, 61), U' ');
    // the message box was answered Yes from the key script
    EXPECT_EQ(columns_of(rows[10]).substr(21, 11), U"odpověď ano");

    Picture canvas;
    ASSERT_TRUE(read_png(dir.file("canvas.png"), canvas));
    // 80 x 25 cells of 8 x 16 pixels
    EXPECT_EQ(canvas.width, 80 * kCellWidth);
    EXPECT_EQ(canvas.height, 25 * kCellHeight);
    // attribute 20 is yellow on blue, 21 white on red; the text cells have both colours
    EXPECT_EQ(cell_colours(canvas, 1, 2), (std::vector<std::uint32_t>{kBlue, kYellow}));
    EXPECT_EQ(cell_colours(canvas, 11, 40), (std::vector<std::uint32_t>{kBlue}));   // inside window 2
    EXPECT_EQ(cell_colours(canvas, 13, 10), (std::vector<std::uint32_t>{kRed}));    // inside window 1
    EXPECT_EQ(cell_colours(canvas, 4, 5), (std::vector<std::uint32_t>{kRed, kWhite}));  // its frame
    // shadows: two cells to the right, one row below, black
    EXPECT_EQ(cell_colours(canvas, 11, 61), (std::vector<std::uint32_t>{kBlack}));
    EXPECT_EQ(cell_colours(canvas, 11, 62), (std::vector<std::uint32_t>{kBlack}));
    EXPECT_EQ(cell_colours(canvas, 13, 40), (std::vector<std::uint32_t>{kBlack}));  // below window 2
    EXPECT_EQ(cell_colours(canvas, 15, 30), (std::vector<std::uint32_t>{kBlack}));  // below window 1
    EXPECT_EQ(cell_colours(canvas, 11, 63), (std::vector<std::uint32_t>{kBlack}));  // the screen itself
}

TEST(ScreenStatements, CompiledProcedureDrawsTheSameScreen) {
    test_support::TwoForms setup = test_support::procedure_t(kBaseScreen + kWindows + ".roll -1\n.movwin 1,1\nbye\n", "CR\n");
    std::vector<ProgramRun> runs = test_support::run_text_and_compiled(setup);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].exit_code, 0) << runs[0].err;
    EXPECT_EQ(runs[1].exit_code, 0) << runs[1].err;
    EXPECT_GE(runs[0].rows.size(), 15u) << joined(runs[0].rows);
    EXPECT_EQ(runs[0].rows, runs[1].rows) << "text:\n" << joined(runs[0].rows) << "compiled:\n" << joined(runs[1].rows);
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ScreenStatements, ClosedWindowsGiveBackTheCellsAndPixelsExactly) {
    // The same screen drawn twice: once with windows opened, written, moved,
    // scrolled and closed over it, once without any; both must be identical
    // to the pixel.
    Workspace with, without;
    ProgramRun a = run_procedure(with,
                                 kBaseScreen + kWindows +
                                     ".roll 1\n.movwin 2,3\n.win(\"po posunu\")\n"
                                     ".newwin(15,0,20,30,20,3,\"Nové\")\n.win(\"text\")\n.oldwin()\n"
                                     ".clswin(1)\nbye\n",
                                 "CR\n");
    ProgramRun b = run_procedure(without, kBaseScreen + "bye\n", "");
    ASSERT_EQ(a.exit_code, 0) << a.err << joined(a.rows);
    ASSERT_EQ(b.exit_code, 0) << b.err;
    EXPECT_EQ(a.rows, b.rows);
    const std::string pa = file_bytes(with.file("canvas.png")), pb = file_bytes(without.file("canvas.png"));
    ASSERT_FALSE(pa.empty());
    EXPECT_TRUE(pa == pb) << "the canvas differs after the windows closed";
}

TEST(ScreenStatements, WindowsOfACommandCloseWhenItEnds) {
    // A procedure that leaves its windows open: when the command ends they
    // close, and the command rows are whole again for the next command.
    Workspace dir;
    dir.write_text("t.cmd", "\"před oknem\"\n.okno(1,0,0,10,60,0,1)\n.opnwin(1)\n\"do okna\"\n");
    ProgramRun run = run_headless(dir, "\"t\" CR \"bye\" CR", {});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.rows, (std::vector<std::string>{"TI:t", "před oknem", "TI:bye"})) << joined(run.rows);

    // An error inside a window: its whole report stays on the command rows once the window has closed.
    dir.write_text("u.cmd", ".okno(1,0,0,10,60,0,1)\n.opnwin(1)\n\"do okna\"\n.xy \"a\",1,\"x\"\n");
    run = run_headless(dir, "\"u\" CR \"bye\" CR", {});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.rows, (std::vector<std::string>{"TI:u", "Chyba číslo 016: \"a\"", "u:4", ".xy \"a\",1,\"x\"", "^",
                                                  "TI:bye"}))
        << joined(run.rows);
}

TEST(ScreenStatements, PositionedFieldsAndPasswordKeepNoSecret) {
    Workspace dir;
    dir.write_text("t.cmd",
                   "_putkey zaznam.keys\n"
                   ".okno(1,2,2,8,50,0,1,\"Přihlášení\")\n.opnwin(1)\n"
                   ".xy 0,0,\"Jméno:\"\n.asks(0,8,jmeno,12)\n"
                   ".xy 1,0,\"Věk:\"\n.askn(1,8,vek,4)\n"
                   ".password heslo,\"Heslo\"\n"
                   ".putwin\n"
                   ".if(heslo==\"tajne1\") .xy 20,0,\"heslo přijato\"\n"
                   ".xy 21,0,jmeno\n"
                   ".if(vek==42) .xy 22,0,\"věk 42\"\n");
    ProgramRun run = run_headless(dir, "\"Novák\" CR \"x\" CR BS \"42\" CR \"tajne1\" CR \"bye\" CR", {"t"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto& rows = run.rows;
    EXPECT_TRUE(has_row(rows, "heslo přijato")) << joined(rows);
    EXPECT_TRUE(has_row(rows, "Novák")) << joined(rows);
    EXPECT_TRUE(has_row(rows, "věk 42")) << joined(rows);
    // `.putwin` left the window's cells on the screen: the field and the masked line
    ASSERT_GE(rows.size(), 7u) << joined(rows);
    EXPECT_EQ(columns_of(rows[3]).substr(3, 13), U"Jméno:  Novák");
    EXPECT_EQ(columns_of(rows[5]).substr(3, 13), U"Heslo: ******");
    // the secret is in no file the run left behind
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().filename() == "t.cmd" || entry.path().filename() == "run.keys") continue;
        EXPECT_EQ(file_bytes(entry.path().string()).find("tajne"), std::string::npos) << entry.path();
    }
    EXPECT_NE(file_bytes(dir.file("zaznam.keys")).find("\"4\""), std::string::npos) << "the recording ran";
}

TEST(ScreenStatements, CommandRowsLeaveTheBottomRowToTheMessageLine) {
    // 30 commands scroll the command rows; the bottom row stays the message
    // line's, and the hint that stood there while "TI:" waited is gone when
    // the script runs out and the run ends.
    Workspace dir;
    std::string keys;
    for (int i = 0; i < 30; ++i) keys += "\"x" + std::to_string(i) + "\" CR ";
    ProgramRun run = run_headless(dir, keys, {});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ASSERT_EQ(run.rows.size(), 24u) << joined(run.rows);
    EXPECT_EQ(run.rows[23], "TI:");
    EXPECT_EQ(run.rows[22], "Chyba číslo 068: x29");
}

TEST(ScreenStatements, WindowTextsAreReadBack) {
    // What .win( and the frame statements wrote comes back through the .swin
    // family; .getwin( and .winsize( tell the window and its inside.
    Workspace dir;
    ProgramRun run = run_procedure(dir,
                                   ".okno(7,2,2,8,40,0,2,\"Titulek\")\n.opnwin(7)\n"
                                   ".win(\"první\")\n.win(\"druhá\")\n.wino(\" a dál\")\n.win2(\"pata\")\n"
                                   ".swin(radek)\n.swin1(titul)\n.swin2(pata)\n.getwin(cislo)\n.winsize(r,s)\n"
                                   ".clswin(7)\n.es\n"
                                   ".xy 20,0,\"'radek'|'titul'|'pata'|'cislo'|'r'x's'\"\nbye\n",
                                   "");
    ASSERT_EQ(run.exit_code, 0) << run.err << joined(run.rows);
    EXPECT_TRUE(has_row(run.rows, " a dál|Titulek|pata|7|5x37")) << joined(run.rows);
}

TEST(ScreenStatements, TextsOfAWindowBelowTheCurrentOneAreReadBackByItsNumber) {
    // Window 3 lies under window 4: with its number the .swin family reads
    // window 3 (the rest of its cursor line from the cursor, its title and
    // bottom line); 0 reads the whole screen; without a number the current window.
    Workspace dir;
    ProgramRun run = run_procedure(dir,
                                   ".okno(3,2,2,8,40,0,1,\"Spodní\")\n.opnwin(3)\n.win(\"řádek tři\")\n"
                                   ".wino(\"konec\")\n.win2(\"pata tři\")\n"
                                   ".okno(4,10,10,14,60,0,2,\"Horní\")\n.opnwin(4)\n.win(\"řádek čtyři\")\n"
                                   ".swin(a,3)\n.swin1(b,3)\n.swin2(c,3)\n.swin1(d)\n.swin(e)\n"
                                   ".clswin(3)\n.xy 0,0,\"plocha\"\n.swin(f,0)\n.es\n"
                                   ".xy 20,0,\"'a'|'b'|'c'|'d'|'e'|'f'\"\nbye\n",
                                   "");
    ASSERT_EQ(run.exit_code, 0) << run.err << joined(run.rows);
    EXPECT_TRUE(has_row(run.rows, "konec|Spodní|pata tři|Horní|řádek čtyři|plocha")) << joined(run.rows);
}

// Which pixels of a cell differ from its top-left one (its background).
std::vector<bool> cell_ink(const Picture& p, int row, int column) {
    std::vector<bool> ink;
    const std::uint32_t background = p.at(column * kCellWidth, row * kCellHeight);
    for (int y = row * kCellHeight; y < (row + 1) * kCellHeight; ++y)
        for (int x = column * kCellWidth; x < (column + 1) * kCellWidth; ++x) ink.push_back(p.at(x, y) != background);
    return ink;
}

// Column of `text` in a dump row, -1 when it is not there.
int column_of(const std::vector<std::string>& rows, int row, const std::u32string& text) {
    if (row >= int(rows.size())) return -1;
    std::size_t at = columns_of(rows[row]).find(text);
    return at == std::u32string::npos ? -1 : int(at);
}

TEST(ScreenStatements, FontsOfTextsAndWindows) {
    // .font makes a TrueType face the next free screen font and tells its
    // number; .setfnt writes in it, .setfntw opens the windows in it (frame
    // title and text). "konec" in the screen's own font stands in row 1 to
    // compare. A face the system does not have gives 0.
    Workspace dir;
    ProgramRun run = run_procedure(dir,
                                   ".es\n.font \"Liberation Mono\",16\n.setn f = $exstat\n.xy 10,0,\"pismo 'f'\"\n"
                                   ".xy 1,0,\"konec\"\n.setfnt f\n.xy 2,0,\"konec\"\n.setfnt 0\n"
                                   ".setfntw f\n.okno(1,4,0,8,30,0,1,\"konec\")\n.opnwin(1)\n.win(\"konec\")\n.putwin\n"
                                   ".setfnts f\n.font \"Zadne takove pismo\"\n.xy 3,0,\"nic '$exstat'\"\n",
                                   "\"bye\" CR");
    ASSERT_EQ(run.exit_code, 0) << run.err << joined(run.rows);
    ASSERT_TRUE(has_row(run.rows, "pismo 1")) << joined(run.rows);
    EXPECT_TRUE(has_row(run.rows, "nic 0")) << joined(run.rows);
    Picture canvas;
    ASSERT_TRUE(read_png(dir.file("canvas.png"), canvas));
    const int title = column_of(run.rows, 4, U"konec"), text = column_of(run.rows, 5, U"konec");
    ASSERT_GE(title, 0) << joined(run.rows);
    ASSERT_GE(text, 0) << joined(run.rows);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const auto face = cell_ink(canvas, 2, i);
        EXPECT_NE(face, cell_ink(canvas, 1, i)) << "the face differs from the screen's font";
        EXPECT_EQ(cell_ink(canvas, 4, title + i), face) << "the window's title";
        EXPECT_EQ(cell_ink(canvas, 5, text + i), face) << "the window's text";
    }
}

TEST(ScreenStatements, QuestionsOfProceduresAreAskedInTheWindow) {
    Workspace dir;
    dir.write_text("t.cmd",
                   ".okno(1,2,2,8,50,0,1)\n.opnwin(1)\n.asks jmeno Jméno\n.ask dal Pokračovat\n.putwin\n"
                   ".xy 20,0,jmeno\n.ift dal .xy 21,0,\"ano\"\nbye\n");
    ProgramRun run = run_headless(dir, "\"Novák\" CR \"x\" CR \"a\" CR", {"t"});
    ASSERT_EQ(run.exit_code, 0) << run.err << joined(run.rows);
    ASSERT_GE(run.rows.size(), 22u) << joined(run.rows);
    EXPECT_EQ(columns_of(run.rows[3]).substr(3, 17), U"Jméno? [s]: Novák");
    // an answer that is not one of the letters is asked again on the next row
    EXPECT_EQ(columns_of(run.rows[4]).substr(3, 21), U"Pokračovat? [n/a]: x ");
    EXPECT_EQ(columns_of(run.rows[5]).substr(3, 20), U"Pokračovat? [n/a]: a");
    EXPECT_EQ(run.rows[20], "Novák");
    EXPECT_EQ(run.rows[21], "ano");
}

TEST(ScreenStatements, CaseOfTextsAndVariableListings) {
    Workspace dir;
    ProgramRun run = run_procedure(dir,
                                   ".sets a = \"žluťoučký kůň\"\n.sets b = a\n.sets c = \"PŘÍLIŠ velký\"\n"
                                   ".upper a\n.uplow b\n.lower c\n.defn cena,2\n"
                                   ".xy 10,0,a\n.xy 11,0,b\n.xy 12,0,c\n.shownum\nbye\n",
                                   "");
    ASSERT_EQ(run.exit_code, 0) << run.err << joined(run.rows);
    EXPECT_TRUE(has_row(run.rows, "ŽLUŤOUČKÝ KŮŇ")) << joined(run.rows);
    EXPECT_TRUE(has_row(run.rows, "Žluťoučký Kůň")) << joined(run.rows);
    EXPECT_TRUE(has_row(run.rows, "příliš velký")) << joined(run.rows);
    EXPECT_TRUE(has_row(run.rows, "cena = 0.00")) << joined(run.rows);
}

TEST(ScreenStatements, Utf8TextsShowCharactersBeyondThePage) {
    // `.xywr` and `.winw(` take UTF-8: letters of the page become its bytes,
    // other characters are shown as 16-bit characters.
    Workspace dir;
    dir.write_bytes("t.cmd",
                    ".okno(1,5,0,9,30,0,0)\n.opnwin(1)\n.winw(\"šipka \xE2\x86\x92 \xE2\x98\x85\")\n.putwin\n"
                    ".xy 12,3,\"\"\n.xywr 0,0,\"\xC5\xBEluv \xE2\x86\x90\"\nbye\n");
    ProgramRun run = run_headless(dir, "", {"t"});
    ASSERT_EQ(run.exit_code, 0) << run.err << joined(run.rows);
    ASSERT_GE(run.rows.size(), 13u) << joined(run.rows);
    EXPECT_EQ(run.rows[5], "šipka → ★");
    EXPECT_EQ(run.rows[12], "   žluv ←");
}

TEST(ScreenStatements, DemoApplicationRunsFromItsMenuBar) {
    // The sample application driven by its own key script: log in, run the
    // batch job from the menu bar, look at the report, end from the menu.
    Workspace dir;
    for (const char* name : {"login.cmd", "davka.cmd", "prehled_pdf.cmd", "prehled_html.cmd", "init5w", "editace.cmd", "napoveda.cmd",
                             "napoveda.hlp"})
        std::filesystem::copy_file(std::string(TARVO_SOURCE_DIR) + "/demo/" + name, dir.file(name));
    test_support::HeadlessOptions options;
    options.seconds = 120;
    ProgramRun run = run_headless(dir, file_bytes(std::string(TARVO_SOURCE_DIR) + "/demo/demo.keys"), {}, options);
    ASSERT_EQ(run.exit_code, 0) << run.err << joined(run.rows);
    EXPECT_TRUE(dir.exists("prehled.lst"));
    EXPECT_TRUE(dir.exists("prehled.pdf"));
    ASSERT_GE(run.rows.size(), 25u) << joined(run.rows);
    EXPECT_EQ(run.rows[0].rfind("  Faktury", 0), 0u) << run.rows[0];
    EXPECT_NE(run.rows.back().find("Uživatel: Novák"), std::string::npos) << run.rows.back();
    EXPECT_EQ(joined(run.rows).find("Chyba"), std::string::npos) << joined(run.rows);
    EXPECT_EQ(joined(run.rows).find("tajne"), std::string::npos);

    // run again in the same directory: the same report, not one grown from the files of the first run
    const std::string report = dir.read("prehled.lst");
    ProgramRun again = run_headless(dir, file_bytes(std::string(TARVO_SOURCE_DIR) + "/demo/demo.keys"), {}, options);
    ASSERT_EQ(again.exit_code, 0) << again.err << joined(again.rows);
    EXPECT_EQ(dir.read("prehled.lst").substr(report.find("faktury podle")), report.substr(report.find("faktury podle")));
}

// Statements typed at "TI:" that must fail with their number, each followed by its report.
struct ErrorCase {
    const char* command;
    int number;
};

void expect_errors(const std::vector<ErrorCase>& cases) {
    Workspace dir;
    std::string keys;
    for (const auto& c : cases) keys += std::string("\"") + c.command + "\" CR\n";
    keys += "\"bye\" CR\n";
    ProgramRun run = run_headless(dir, keys, {});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto it = std::find(run.rows.begin(), run.rows.end(), std::string("TI:") + c.command);
        ASSERT_NE(it, run.rows.end()) << joined(run.rows);
        ASSERT_NE(it + 1, run.rows.end());
        if (c.number == 0) {
            EXPECT_EQ((it + 1)->rfind("TI:", 0), 0u) << *(it + 1);
            continue;
        }
        char expected[32];
        std::snprintf(expected, sizeof expected, "Chyba číslo %03d", c.number);
        EXPECT_EQ((it + 1)->rfind(expected, 0), 0u) << *(it + 1);
    }
}

TEST(ScreenStatements, PositionedOutputErrors) {
    expect_errors({{".xy 1", 16},
                   {".xy 999999,0,@x@", 16},
                   {".xy 50,200,@x@", 0},  // outside the screen: cut off, no error
                   {".xyr -3,-900,@x@", 0},
                   {".xy @a@,1,@x@", 16},
                   {".xyz 1,1,95,@x@", 16},
                   {".xyzl 1,1,1,-3,@x@", 16},
                   {".set_attr 95,7", 16},
                   {".set_attr 1,16,0", 16},
                   {".line_char 3", 16},
                   {".upper nikdo", 16},
                   {"cls(0", 16}});
}

TEST(ScreenStatements, WindowErrors) {
    expect_errors({{".okno(0,1,1,5,5)", 16},
                   {".okno(1,1,1,5)", 16},
                   {".opnwin(7)", 16},
                   {".clswin(5)", 16},
                   {".win1(@x@)", 16},
                   {".setshadow 2", 16},
                   {".roll 999999", 16},
                   {".writeside(5,@x@)", 16},
                   {".oldwin()", 16},
                   {".okno(3,20,0,30,10)", 0},
                   {".opnwin(3)", 16}});
    // A window to read that is not open, a number out of range, too many
    // arguments, a frame line with no window open.
    expect_errors({{".swin(a,5)", 16}, {".swin1(a,100)", 16}, {".swino(a,1,2)", 16}, {".swin2(a)", 16}});
}

TEST(ScreenStatements, UserStatementErrors) {
    expect_errors({{".messagebox @a@", 16},
                   {".messagebox @a@,@b@,9", 16},
                   {".delay -1", 16},
                   {".asks(30,0,x)", 16},
                   {".askn(0,0)", 16},
                   {".password", 16}});
}

}  // namespace
}  // namespace tarvo
