// The text editor run by the real program, headless, from procedures and key
// scripts: the saved files (bytes, backups, line ends, code pages) and the
// screen dump show what a user would get.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/codepages/code_page.h"
#include "tests/support/compile_text.h"
#include "tests/support/program_run.h"

namespace tarvo::editor_e2e {
namespace {

using test_support::has_row;
using test_support::has_row_starting;
using test_support::joined;
using test_support::ProgramRun;
using test_support::Workspace;

// A procedure that edits `file` and then shows what the caller received.
constexpr const char* kEditProcedure = ".es\nedi %s\n\"vysledek '$exstat'\"\n";

std::string procedure_for(const std::string& file) {
    std::string text = kEditProcedure;
    text.replace(text.find("%s"), 2, file);
    return text;
}

// Runs the editor on `file` with `keys`; `bye` ends the run when the keys
// leave the editor, else the run ends inside it (exit code 3) with its screen.
ProgramRun edit(const Workspace& dir, const std::string& file, const std::string& keys, bool then_bye = true) {
    dir.write_text("t.cmd", procedure_for(file));
    return test_support::run_headless(dir, keys + (then_bye ? " \"bye\" CR" : ""), {"t"});
}

std::string row_with(const std::vector<std::string>& rows, const std::string& start) {
    for (const auto& r : rows)
        if (r.rfind(start, 0) == 0) return r;
    return {};
}

TEST(TextEditor, NewFileIsCreatedTypedAndSavedAndASecondSaveKeepsOneBackup) {
    Workspace dir;
    ProgramRun run = edit(dir, "novy.txt", "\"a\" \"prvni radek\" CR \"druhy\" AAS");
    ASSERT_EQ(run.exit_code, 0) << run.err << joined(run.rows);
    EXPECT_EQ(dir.read("novy.txt"), "prvni radek\ndruhy");
    EXPECT_FALSE(dir.exists("novy.bak"));  // nothing to keep the first time
    EXPECT_TRUE(has_row_starting(run.rows, "vysledek 0")) << joined(run.rows);

    // F2 saves and goes on, AAS saves again: one backup, with the text before the last save.
    run = edit(dir, "novy.txt", "CSD \" 1\" F2 \" 2\" AAS");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(dir.read("novy.txt"), "prvni radek\ndruhy 1 2");
    EXPECT_EQ(dir.read("novy.bak"), "prvni radek\ndruhy 1");
    EXPECT_EQ(dir.list("novy"), (std::vector<std::string>{"novy.bak", "novy.txt"}));  // no temporary files left

    // A refused new file does not start the editor: $exstat -1 and no file.
    run = edit(dir, "jiny.txt", "\"n\"");
    EXPECT_TRUE(has_row_starting(run.rows, "vysledek -1")) << joined(run.rows);
    EXPECT_FALSE(dir.exists("jiny.txt"));
}

TEST(TextEditor, LineEndsAndCodePagesOfTheFileAreKept) {
    struct Case {
        const char* name;
        std::string bytes;     // as on disk
        std::string expected;  // after "X" typed at the end of the first line
    };
    const std::string koi = from_utf8("kůň");  // the internal page
    const Case cases[] = {
        {"lf", "alfa\nbeta\n", "alfaX\nbeta\n"},
        {"crlf", "alfa\r\nbeta\r\n", "alfaX\r\nbeta\r\n"},
        {"utf8", "k\xC5\xAF\xC5\x88\nb\xC3\xAD\n", "k\xC5\xAF\xC5\x88X\nb\xC3\xAD\n"},
        {"utf8 bom", "\xEF\xBB\xBFk\xC5\xAF\xC5\x88\r\n", "\xEF\xBB\xBFk\xC5\xAF\xC5\x88X\r\n"},
        {"internal page", koi + "\nb\n", koi + "X\nb\n"},
        {"end mark", "alfa\r\n\x1A", "alfaX\r\n\x1A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace dir;
        dir.write_bytes("f.txt", c.bytes);
        ProgramRun run = edit(dir, "f.txt", "KO \"X\" AAS");
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(dir.read("f.txt"), c.expected);
        EXPECT_EQ(dir.read("f.bak"), c.bytes);
    }
}

TEST(TextEditor, LargeFileIsEditedWhole) {
    // Five megabytes: the text is held whole however large it is.
    Workspace dir;
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "radek cislo " + std::to_string(i) + " s nejakym textem navic\r\n";
    dir.write_bytes("velky.txt", text);
    ProgramRun run = edit(dir, "velky.txt", "CSD \"konec\" CSN \"zacatek \" AAG \"50001\" CR CCY AAS");
    ASSERT_EQ(run.exit_code, 0) << run.err << joined(run.rows);
    std::string expected = "zacatek " + text + "konec";
    std::string gone = "radek cislo 50000 s nejakym textem navic\r\n";
    expected.erase(expected.find(gone), gone.size());
    EXPECT_EQ(dir.read("velky.txt"), expected);
    EXPECT_EQ(dir.read("velky.bak"), text);
}

TEST(TextEditor, FoldedFindIgnoresCaseAndDiacriticsExactFindDoesNot) {
    Workspace dir;
    const std::string text = "Radek jedna\nPříliš žluťoučký kůň\nkonec\n";
    struct Case {
        const char* keys;
        const char* expected;
    };
    const Case cases[] = {
        // Alt+D finds the word written in small letters with diacritics; '#' marks where the cursor stopped.
        {"AAD \"ZLUTOUCKY\" CR \"#\" AAS", "Radek jedna\nPříliš #žluťoučký kůň\nkonec\n"},
        // Alt+F compares exactly: nothing found, "n" refuses to go on from the beginning.
        {"AAF \"ZLUTOUCKY\" CR \"n\" \"#\" AAS", "#Radek jedna\nPříliš žluťoučký kůň\nkonec\n"},
        {"AAF \"žluťoučký\" CR \"#\" AAS", "Radek jedna\nPříliš #žluťoučký kůň\nkonec\n"},
        // Again forwards (Alt+L) finds the next one; Ctrl+Enter searches from the start.
        {"AAD \"K\" CR AAL AAL \"#\" AAS", "Radek jedna\nPříliš žluťoučký #kůň\nkonec\n"},
        {"CSD CXR \"radek\" CR \"#\" AAS", "#Radek jedna\nPříliš žluťoučký kůň\nkonec\n"},
        // Alt+L before any search takes the marked block as the text.
        {"DO DO AAB VP VP AAK CSN AAL \"#\" AAS", "Radek jedna\nPříliš žluťoučký kůň\n#konec\n"},
        // Backwards from the first line: "Pokračovat od konce?" and 'a' continues at the last match.
        {"AAD \"konec\" CR CSN FF \"a\" \"#\" AAS", "Radek jedna\nPříliš žluťoučký kůň\n#konec\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        dir.write_text("f.txt", text);
        ProgramRun run = edit(dir, "f.txt", std::string("CSN ") + c.keys);
        ASSERT_EQ(run.exit_code, 0) << run.err << joined(run.rows);
        EXPECT_EQ(to_utf8(dir.read("f.txt")), c.expected);
    }
    // The question shows on the screen when the run ends at it.
    dir.write_text("f.txt", text);
    ProgramRun run = edit(dir, "f.txt", "CSN AAD \"radek\" CR CSN FF", false);
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_NE(joined(run.rows).find("Začátek souboru  Pokračovat od konce?"), std::string::npos) << joined(run.rows);
}

TEST(TextEditor, ReplaceAsksAtEveryMatch) {
    Workspace dir;
    dir.write_text("f.txt", "pes a Pes a PES a pes\n");
    // The first is changed (A), the second left (N), the rest changed at once (G).
    ProgramRun run = edit(dir, "f.txt", "AF6 \"pes\" CR \"kocka\" CR \"a\" \"n\" \"g\" AAS");
    ASSERT_EQ(run.exit_code, 0) << run.err << joined(run.rows);
    EXPECT_EQ(dir.read("f.txt"), "kocka a Pes a kocka a kocka\n");
}

TEST(TextEditor, BlockCommandsAndUndo) {
    struct Case {
        const char* name;
        const char* keys;
        const char* expected;
    };
    const char* text = "jedna\ndva\ntri\nctyri\n";
    const Case cases[] = {
        {"copy", "DO AAB DO AAK CSD AAC AAS", "jedna\ndva\ntri\nctyri\ndva\n"},
        {"move", "DO AAB DO AAK CSN AAV AAS", "dva\njedna\ntri\nctyri\n"},
        {"delete", "DO AAB DO DO AAK AAY AAS", "jedna\nctyri\n"},
        {"delete and undo", "DO AAB DO DO AAK AAY CBS AAS", "jedna\ndva\ntri\nctyri\n"},
        {"line delete and undo", "DO CCY DO CCY CBS CBS AAS", "jedna\ndva\ntri\nctyri\n"},
        {"line delete", "DO CCY AAS", "jedna\ntri\nctyri\n"},
        {"mark by lines", "AAO AAO AAY AAS", "tri\nctyri\n"},
        {"mark by words", "AAI AAI AAY AAS", "dva\ntri\nctyri\n"},
        {"mark all and delete", "AAA AAY \"x\" AAS", "x"},
        {"unmarked block does nothing", "AAY AAC AAV AAS", "jedna\ndva\ntri\nctyri\n"},
        {"column block", "VP AAU DO DO VP VP AAU CSD AAC AAS", "jedna\ndva\ntri\nctyri\ned\nva\nri"},
        {"column block delete", "VP AAU DO VP VP AAU AAY AAS", "jna\nd\ntri\nctyri\n"},
        {"column corner left of the first waits", "VP VP AAU DO VL AAU VP VP AAU AAY AAS", "jena\ndv\ntri\nctyri\n"},
        {"block menu deletes", "AAB DO AAK CCB \"y\" AAS", "dva\ntri\nctyri\n"},
        {"block menu needs a block", "CCB \"y\" AAS", "yjedna\ndva\ntri\nctyri\n"},
        {"clipboard cut and paste", "AAB DO AAK CCX CSD CCV AAS", "dva\ntri\nctyri\njedna\n"},
        {"clipboard slots", "AAB DO AAK #400 DO AAB DO AAK #400 CSD #406 \"2\" #406 \"1\" AAS",
         "jedna\ndva\ntri\nctyri\ntri\njedna\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace dir;
        dir.write_text("f.txt", text);
        ProgramRun run = edit(dir, "f.txt", c.keys);
        ASSERT_EQ(run.exit_code, 0) << run.err << joined(run.rows);
        EXPECT_EQ(dir.read("f.txt"), c.expected);
    }
}

TEST(TextEditor, PairMatchingMarksTheConstruct) {
    struct Case {
        const char* name;
        const char* text;
        const char* keys;
        const char* expected;
    };
    const Case cases[] = {
        {"nested parentheses", "x = (a (b) c) + d\n", "VP VP VP CCF AAY AAS", "x =  + d\n"},
        {"ifdef with an inner ifdef", "#ifdef A\n #ifdef B\n x\n #endif\n y\n#else\n z\n#endif\n", "CCF AAY AAS",
         "\n z\n#endif\n"},
        {"do to end_do", ".do(i,1,3)\n  .do(j,1,2)\n  .end_do\n.end_do\nkonec\n", "CCF AAY AAS", "\nkonec\n"},
        {"comment", "a <* b\n c *> d\n", "VP CCF AAY AAS", "a  d\n"},
        {"no end: nothing", "(a (b)\n", "CCF AAY AAS", "(a (b)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace dir;
        dir.write_text("f.txt", c.text);
        ProgramRun run = edit(dir, "f.txt", c.keys);
        ASSERT_EQ(run.exit_code, 0) << run.err << joined(run.rows);
        EXPECT_EQ(dir.read("f.txt"), c.expected);
    }
}

TEST(TextEditor, TypingWordAndLineCommands) {
    struct Case {
        const char* name;
        const char* text;
        const char* keys;
        const char* expected;
    };
    const Case cases[] = {
        {"tab from column 5 to 8", "", "\"abcde\" TAB \"x\" AAS", "abcde   x"},
        {"typing mode 1 indents", "   a\n", "F8 KO CR \"b\" AAS", "   a\n   b\n"},
        {"typing mode 0 does not", "   a\n", "F8 F8 F8 KO CR \"b\" AAS", "   a\nb\n"},
        {"split line keeps the cursor", "abcd\n", "VP VP CCN \"x\" AAS", "abx\ncd\n"},
        {"delete to end and to start", "abcdef\nghij\n", "VP VP CCK DO VP CCT AAS", "ab\nj\n"},
        {"word moves", "alfa beta_2 gama\n", "ADO ADO \"#\" ANA \"@\" AAS", "alfa @beta_2# gama\n"},
        {"word deletes", "alfa beta gama\n", "ADO CDO CDO \"|\" KO CNA AAS", "alfa| \n"},
        {"backspace joins lines", "ab\ncd\n", "DO BS AAS", "abcd\n"},
        {"delete at line end joins", "ab\ncd\n", "KO DE AAS", "abcd\n"},
        {"overwrite mode", "abcd\n", "IN \"XY\" AAS", "XYcd\n"},
        {"F7 copies the line above to an empty line", "alfa\n\n", "DO F7 AAS", "alfa\nalfa\n"},
        {"F7 at the end repeats the line", "ab\n", "KO F7 AAS", "ab ab\n"},
        {"F6 changes the case and steps right", "abc\n", "F6 F6 AAS", "ABc\n"},
        {"F5 removes the accent", "žluť\n", "F5 VP VP F5 AAS", "zlut\n"},
        {"half steps right", "0123456789012345678901234567890123456789\n", "CVP CVP \"#\" AAS",
         "012345678901234567890123456789#0123456789\n"},
        {"go to line", "a\nb\nc\n", "AAG \"3\" CR \"#\" AAS", "a\nb\n#c\n"},
        {"bookmarks", "a\nb\nc\n", "DO ABS \"2\" CSD AA2 \"#\" AA4 AAS", "a\n#b\nc\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace dir;
        dir.write_text("f.txt", c.text);
        ProgramRun run = edit(dir, "f.txt", c.keys);
        ASSERT_EQ(run.exit_code, 0) << run.err << joined(run.rows);
        EXPECT_EQ(to_utf8(dir.read("f.txt")), c.expected);
    }
}

TEST(TextEditor, BlocksToAndFromFilesNestedFilesAndParagraphs) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::pair<const char*, const char*>> before;  // other files
        const char* keys;
        std::vector<std::pair<const char*, const char*>> after;   // files afterwards
    };
    const Case cases[] = {
        {"write the block", "jedna\ndva\n", {}, "AAB DO AAK AAW \"blok.txt\" CR ESC",
         {{"blok.txt", "jedna\n"}, {"f.txt", "jedna\ndva\n"}}},
        {"an existing file is not overwritten without 'a'", "jedna\ndva\n", {{"blok.txt", "stary"}},
         "AAB DO AAK AAW \"blok.txt\" CR \"n\" ESC", {{"blok.txt", "stary"}}},
        {"... and is with 'a'", "jedna\ndva\n", {{"blok.txt", "stary"}}, "AAB DO AAK AAW \"blok.txt\" CR \"a\" ESC",
         {{"blok.txt", "jedna\n"}}},
        {"append over the end mark", "jedna\ndva\n", {{"blok.txt", "stary\n\x1A"}}, "AAB DO AAK AAQ \"blok.txt\" CR ESC",
         {{"blok.txt", "stary\njedna\n"}}},
        {"read a file in", "jedna\ndva\n", {{"jiny.txt", "X\nY\n"}}, "DO AAR \"jiny.txt\" CR AAS",
         {{"f.txt", "jedna\nX\nY\ndva\n"}}},
        {"read through the Soubor menu", "jedna\n", {{"jiny.txt", "X"}}, "CCS \"r\" \"jiny.txt\" CR AAS",
         {{"f.txt", "Xjedna\n"}}},
        {"open the file a line names", "  @vnoreny par\n", {{"vnoreny.cmd", "a\n"}}, "CCE KO \"b\" AAS ESC",
         {{"vnoreny.cmd", "ab\n"}, {"f.txt", "  @vnoreny par\n"}}},
        {"a line of another form opens nothing", "jedna\n", {}, "CCE \"x\" AAS", {{"f.txt", "xjedna\n"}}},
        {"cancel with a new name saves there", "jedna\n", {}, "AAX \"g.txt\" CR \"x\" AAS",
         {{"g.txt", "xjedna\n"}, {"f.txt", "jedna\n"}}},
        {"join the paragraphs of the block", "a b\n c\nd\n\ne\nf\n", {}, "AAA CCD AAS",
         {{"f.txt", "a b\n c\nd\n\ne f\n"}}},
        {"reflow the paragraph", "  aaa\n  bbb ccc\nddd\n\nzzz\n", {}, "CIN AAS", {{"f.txt", "  aaa bbb ccc ddd\n\nzzz\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace dir;
        dir.write_bytes("f.txt", c.text);
        for (const auto& [name, bytes] : c.before) dir.write_bytes(name, bytes);
        ProgramRun run = edit(dir, "f.txt", c.keys);
        ASSERT_EQ(run.exit_code, 0) << run.err << joined(run.rows);
        for (const auto& [name, bytes] : c.after) EXPECT_EQ(dir.read(name), bytes) << name;
    }
}

TEST(TextEditor, DiacriticsRemovedAndTheSecondWindow) {
    Workspace dir;
    dir.write_text("f.txt", "Příliš žluťoučký\n");
    ProgramRun run = edit(dir, "f.txt", "AF5 \"a\" AAS");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(dir.read("f.txt"), "Prilis zlutoucky\n");
    // Alt+F3 splits the window: the lower half keeps showing the text's start.
    std::string text;
    for (int i = 0; i < 40; ++i) text += "radek " + std::to_string(i) + "\n";
    dir.write_text("g.txt", text);
    run = edit(dir, "g.txt", "AF3 CSD", false);
    EXPECT_EQ(run.exit_code, 3);
    int starts = 0;
    for (const auto& r : run.rows) starts += r == "radek 0";
    EXPECT_EQ(starts, 1) << joined(run.rows);
    EXPECT_TRUE(has_row(run.rows, "radek 39")) << joined(run.rows);
    EXPECT_EQ(run.rows[12], "radek 0") << joined(run.rows);
}

TEST(TextEditor, PositionsAndSearchTextsAreRemembered) {
    Workspace dir;
    dir.write_text("f.txt", "alfa\nbeta\ngama\ndelta\n");
    ProgramRun run = edit(dir, "f.txt", "DO DO VP ESC");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The next start is where the last one ended; Up in the prompt recalls the last search text.
    run = edit(dir, "f.txt", "\"#\" AAD \"elt\" CR ESC");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    run = edit(dir, "f.txt", "CSN AAD NA CR \"@\" AAS");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(dir.read("f.txt"), "alfa\nbeta\ngama\nd@elta\n");
    run = edit(dir, "f.txt", "\"#\" AAS");
    EXPECT_EQ(dir.read("f.txt"), "alfa\nbeta\ngama\nd@#elta\n");
}

// Alt+G: a line number past the text, however long, goes to the last line
// (4294967298 is not line 2).
TEST(TextEditor, ALineNumberPastTheTextGoesToTheLastLine) {
    for (const char* number : {"4294967298", "99999999999999999999", "3"}) {
        SCOPED_TRACE(number);
        Workspace dir;
        dir.write_text("f.txt", "a\nb\nc");
        ProgramRun run = edit(dir, "f.txt", std::string("AAG \"") + number + "\" CR \"@\" AAS");
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(dir.read("f.txt"), "a\nb\n@c");
    }
}

TEST(TextEditor, HistoryIsInsertedAndRunAllRecordsTheFile) {
    // Alt+F8 puts the command lines typed so far at the cursor; Alt+Z adds "@f.cmd" to them.
    Workspace dir;
    dir.write_text("f.cmd", "\"bezi f\"\n");
    // The inserted "edi f.cmd" line is deleted again (Ctrl+Y) before the procedure runs.
    ProgramRun run =
        test_support::run_headless(dir, "\"date\" CR \"edi f.cmd\" CR AF8 NA CCY AAZ NA \" x\" CR \"bye\" CR", {});
    ASSERT_EQ(run.exit_code, 0) << run.err << joined(run.rows);
    EXPECT_EQ(dir.read("f.cmd"), "date\n\"bezi f\"\n");
    EXPECT_TRUE(has_row(run.rows, "bezi f")) << joined(run.rows);
    EXPECT_TRUE(has_row(run.rows, "TI:@f.cmd x")) << joined(run.rows);  // recalled from the history
}

TEST(TextEditor, StatusLineShowsPlaceInsertAndTypingMode) {
    Workspace dir;
    dir.write_text("f.txt", "alfa\nbeta\n");
    ProgramRun run = edit(dir, "f.txt", "DO VP VP F8", false);
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(row_with(run.rows, "S:"), "S:    3 R:      2 Insert | Oprava  f.txt") << joined(run.rows);
    EXPECT_TRUE(has_row_starting(run.rows, "Esc-konec, pgup")) << joined(run.rows);
    run = edit(dir, "f.txt", "F8 F8 F8 IN", false);
    EXPECT_EQ(row_with(run.rows, "S:"), "S:    1 R:      1          Oprava  f.txt") << joined(run.rows);
}

TEST(TextEditor, ControlBytesAreShownAsPicturesAndSavedAsThemselves) {
    Workspace dir;
    dir.write_text("f.txt", "ab\n");
    ProgramRun run = edit(dir, "f.txt", "VP CCU \"a\" CCU \"b\" CCU CCV F2", false);
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(dir.read("f.txt"), std::string("a\x01\x02\x16" "b\n"));
    EXPECT_TRUE(has_row(run.rows, "a\u2401\u2402\u2416b")) << joined(run.rows);
}

TEST(TextEditor, MacrosFromTheMacroFile) {
    Workspace dir;
    dir.write_bytes("edinew.scr",
                    "1,2,0,0\r\npr\r\n.proc\r\n.end\r\n"
                    "1,-1,3,4\r\nda\r\n.date\r\n"
                    "0,0,0,0\r\n");
    dir.write_text("f.txt", "\n");
    ProgramRun run = edit(dir, "f.txt", "\"x pr\" F11 CR \"da\" F11 \" zz\" F11 AAS");
    ASSERT_EQ(run.exit_code, 0) << run.err << joined(run.rows);
    // "pr" and "da" become their bodies; "zz" is no macro and stays.
    EXPECT_EQ(dir.read("f.txt"), "x .proc\n.end\n.date zz\n");
    // The pick list "Zvol makro" (Alt+M) inserts the chosen one.
    dir.write_text("g.txt", "\n");
    run = edit(dir, "g.txt", "AAM DO CR AAS");
    ASSERT_EQ(run.exit_code, 0) << run.err << joined(run.rows);
    EXPECT_EQ(dir.read("g.txt"), ".date\n");
}

TEST(TextEditor, CallersGetTheEndRecord) {
    struct Case {
        const char* keys;
        const char* row;
    };
    // $exstat is the result: -1 Esc, -3 Alt+E (cursor and length in $edipos and $edilen), the cursor after Alt+P.
    const Case cases[] = {
        {"DO VP ESC", "vysledek -1"},
        {"DO VP AAE", "vysledek -3"},
        {"\"x\" AAX CR", "vysledek -1"},  // Alt+X and Enter: the changes are cancelled
        {"CCS \"s\"", "vysledek 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Workspace dir;
        dir.write_text("f.txt", "alfa\nbeta\n");
        ProgramRun run = edit(dir, "f.txt", c.keys);
        ASSERT_EQ(run.exit_code, 0) << run.err << joined(run.rows);
        EXPECT_TRUE(has_row_starting(run.rows, c.row)) << joined(run.rows);
        if (std::string(c.row) == "vysledek -1") {
            EXPECT_EQ(dir.read("f.txt"), "alfa\nbeta\n");
        }
    }
    // Alt+E reports the cursor and the length; a saving end the new length.
    Workspace dir;
    dir.write_text("f.txt", "alfa\nbeta\n");
    dir.write_text("t.cmd", ".es\nedi f.txt\n\"pozice '$edipos' '$edilen'\"\nedi f.txt\n\"delka '$edilen'\"\n");
    ProgramRun run = test_support::run_headless(dir, "DO VP AAE CSN \"xy\" AAS \"bye\" CR", {"t"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_row(run.rows, "pozice 6 10")) << joined(run.rows);
    EXPECT_TRUE(has_row(run.rows, "delka 12")) << joined(run.rows);

    // Alt+P saves the changed procedure and runs it.
    dir.write_text("p.cmd", "\"stary\"\n");
    dir.write_text("t.cmd", "edi p\n");
    run = test_support::run_headless(dir, "CCY \"\\\"novy\\\"\" AAP \"bye\" CR", {"t"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_row(run.rows, "novy")) << joined(run.rows);
    EXPECT_EQ(dir.read("p.cmd"), "\"novy\"");
}

TEST(TextEditor, CompiledProceduresUseTheSameStatements) {
    Workspace dir;
    dir.write_text("f.txt", "alfa\n");
    dir.write_bytes("t.cmp", test_support::compile(".es\nediwin(2,0,10,79)\nedi f.txt,1\n\"vysledek '$exstat' '$edipos'\"\n"));
    ProgramRun run = test_support::run_headless(dir, "KO AAE \"bye\" CR", {"t"});
    ASSERT_EQ(run.exit_code, 0) << run.err << joined(run.rows);
    EXPECT_TRUE(has_row(run.rows, "vysledek -3 4")) << joined(run.rows);
}

TEST(TextEditor, NoediShowsFilesWithoutChangingThem) {
    Workspace dir;
    dir.write_text("f.txt", "alfa\n");
    dir.write_text("t.cmd", ".noedi\nedi f.txt\n");
    ProgramRun run = test_support::run_headless(dir, "\"x\" DE CCY", {"t"});
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_NE(row_with(run.rows, "S:").find("Prohlížení"), std::string::npos) << joined(run.rows);
    EXPECT_TRUE(has_row(run.rows, "alfa")) << joined(run.rows);
    EXPECT_EQ(dir.read("f.txt"), "alfa\n");
}

TEST(TextEditor, EditorWindowFromEdiwin) {
    Workspace dir;
    dir.write_text("f.txt", "alfa\n");
    dir.write_text("t.cmd", "\"pod editorem\"\nediwin(5,10,12,60)\nedi f.txt\n");
    ProgramRun run = test_support::run_headless(dir, "\"x\"", {"t"});
    EXPECT_EQ(run.exit_code, 3);
    ASSERT_GT(run.rows.size(), 7u) << joined(run.rows);
    EXPECT_EQ(run.rows[0], "pod editorem");               // the screen outside the window stays
    EXPECT_EQ(run.rows[5].substr(10, 2), "S:") << joined(run.rows);
    EXPECT_EQ(run.rows[6], std::string(10, ' ') + "xalfa") << joined(run.rows);
}

// A small file system of its own that the save fills up.
class FullDisk {
public:
    explicit FullDisk(const std::string& where) : where_(where) {
        ::mkdir(where.c_str(), 0700);
        mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~FullDisk() {
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
        ::rmdir(where_.c_str());
    }
    bool mounted() const { return mounted_; }
    // Fills what is left with one file.
    void fill() const {
        std::ofstream out(where_ + "/filler", std::ios::binary);
        std::string block(1024, 'f');
        for (int i = 0; i < 256 && out; ++i) out.write(block.data(), std::streamsize(block.size()));
    }

private:
    std::string where_;
    bool mounted_ = false;
};

TEST(TextEditor, SaveOntoAFullDiskLeavesTheOriginalAndSaysSo) {
    Workspace dir;
    FullDisk disk(dir.file("small"));
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here; the simulated failure is in tarvo_tools_editor";
    std::string original;
    for (int i = 0; i < 300; ++i) original += "radek " + std::to_string(i) + "\n";
    {
        std::ofstream(dir.file("small/f.txt"), std::ios::binary) << original;
    }
    disk.fill();
    dir.write_text("t.cmd", ".es\nedi small/f.txt\n\"vysledek '$exstat'\"\n");
    // The save fails: the message is shown, the editor stays open; Esc leaves it.
    ProgramRun run = test_support::run_headless(dir, "\"novy \" AAS", {"t"});
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_NE(joined(run.rows).find("Málo místa na disku!"), std::string::npos) << joined(run.rows);
    std::string after;
    {
        std::ifstream in(dir.file("small/f.txt"), std::ios::binary);
        after.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(after, original);
    // Neither a backup nor a temporary file is left beside it.
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.file("small").c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.' || std::string(e->d_name).size() > 2) names.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    names.erase(std::remove(names.begin(), names.end(), std::string("..")), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"f.txt", "filler"}));
    run = test_support::run_headless(dir, "\"novy \" AAS \" \" ESC \"bye\" CR", {"t"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_row(run.rows, "vysledek -1")) << joined(run.rows);
}

}  // namespace
}  // namespace tarvo::editor_e2e
