// The grid browser run by the real program headless with key scripts on a
// small relation made by the same procedure: opening without a layout,
// conditions of every kind and their written form in the saved layout,
// values that must stay data, sorting through the index tool, the sort key
// limit, hiding and inserting, statistics, marks stored into a relation,
// the layout read and written again byte for byte, and a larger relation
// scrolled to its end.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <chrono>
#include <thread>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/codepages/code_page.h"
#include "tests/support/private_print_server.h"
#include "tests/support/program_run.h"
#include "tests/support/text_and_compiled.h"

namespace tarvo::grid_e2e {
namespace {

using test_support::joined;
using test_support::ProgramRun;
using test_support::Workspace;

// The byte goes into expectations by plain concatenation, outside any from_utf8 call, because it
// is already in the internal page that the relation, the layout and the printed files use.
const std::string kNot(1, '\xAC');  // "¬" in the internal page

// Six records: CISLO, JMENO, CENA, DATUM. Record 2's name holds '"' and "¬".
std::string small_relation() {
    // The procedure text is converted to the internal page in two pieces so that kNot can be
    // spliced in raw. Record 2's name is written between '@' signs because it holds a '"', so the
    // stored value is a"b¬c. The CENA values 10.5, 200, 40, 50, 60 and 70 add up to 430.50, the
    // sum the statistics tests expect. The names Novák in records 1 and 5 give the text conditions
    // two matches.
    return from_utf8(
               ".es\n"
               "_openw m (CISLO(dd:6), JMENO(re:20), CENA(dd:8:2), DATUM(da)) zbozi.rda\n"
               "_null m\n"
               "m.CISLO = 1\nm.JMENO = \"Novák\"\nm.CENA = 10.5\nm.DATUM = 12.05.2024\n_write m 0\n"
               "m.CISLO = 2\nm.JMENO = @a\"b") + kNot +
           from_utf8("c@\nm.CENA = 200\nm.DATUM = 01.06.2024\n_write m 0\n"
                     "m.CISLO = 3\nm.JMENO = \"%zuz\"\nm.CENA = 40\nm.DATUM = 03.05.2023\n_write m 0\n"
                     "m.CISLO = 4\nm.JMENO = \"Dvořák\"\nm.CENA = 50\nm.DATUM = 12.12.2023\n_write m 0\n"
                     "m.CISLO = 5\nm.JMENO = \"Novák\"\nm.CENA = 60\nm.DATUM = 01.01.2024\n_write m 0\n"
                     "m.CISLO = 6\nm.JMENO = \"Svoboda\"\nm.CENA = 70\nm.DATUM = 02.02.2022\n_write m 0\n"
                     "_close m\n");
}

// Runs build_tables once during static initialisation of this translation unit, before any test
// body runs. The bool only exists to force that call.
const bool tables = [] {
    build_tables(kPageKoi8Cs);
    return true;
}();

// Concatenates n copies of keys; any n of zero or less gives an empty string. For example,
// repeat(" DO", 10) gives ten Down keys for walking a menu to its eleventh item.
std::string repeat(const std::string& keys, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += keys;
    return out;
}

// The grid menu's "Uložit změny v GRD" (item 11): the layout is written at once.
const std::string kSaveLayout = "#366" + repeat(" DO", 10) + " CR ";

// One headless run together with the saved layout, so a test can check the screen, the messages
// and the written layout file from a single call.
struct GridRun {
    // exit_code, err (what the run was waiting for when the keys ran out, or its messages) and
    // rows (the final screen lines) come from test_support::run_headless.
    ProgramRun run;
    std::string layout;  // zbozi.grd after the run; empty when none
};

// Writes t.cmd as the relation-building procedure, then a %grd block holding grd_lines, then the
// `after` statements. It runs it headless with `keys` and argument "t". The default grd_lines
// opens zbozi.rda with no options. The default `after` puts a "po gridu" line on the screen once
// the grid has ended, which is how tests tell that the procedure went on.
GridRun run_grid(Workspace& dir, const std::string& keys, const std::string& grd_lines = "zbozi.rda\n",
                 const std::string& after = "\"po gridu\"\n", bool make = true) {
    // With make false only ".es" precedes the grid block, so the zbozi.rda (and any zbozi.grd)
    // left in the workspace by an earlier run is opened as it is. The reopening tests rely on this
    // to read back a layout they saved.
    std::string source = make ? small_relation() : from_utf8(".es\n");
    source += from_utf8("%grd\n" + grd_lines + "%\n" + after);
    dir.write_bytes("t.cmd", source);
    GridRun r;
    r.run = test_support::run_headless(dir, keys, {"t"});
    // Only zbozi.grd is read back whatever grd_lines names. Tests that write another layout file
    // name check the workspace directly instead.
    if (dir.exists("zbozi.grd")) r.layout = dir.read("zbozi.grd");
    return r;
}

// A substring search over every screen row. A match anywhere counts, so texts such as "Novák"
// cannot tell records 1 and 5 apart.
bool shows(const std::vector<std::string>& rows, const std::string& text) {
    for (const auto& r : rows)
        if (r.find(text) != std::string::npos) return true;
    return false;
}

// The column line of a field in a layout (internal page).
std::string column_line(const std::string& layout, const std::string& field) {
    // Walks the layout line by line, starting after each '\n', so the first line (the relation
    // name) is never a candidate.
    std::size_t at = 0;
    while ((at = layout.find('\n', at)) != std::string::npos) {
        ++at;
        // Compares from the second character of the line, skipping the one-character marker ('+'
        // shown, '-' hidden, '!' fixed, '#' skipped) that starts each column line. The match is on
        // a prefix, so "F8" finds "+F8(…". The returned text includes the marker and runs to the
        // next newline, or to the end of the layout if there is none.
        if (layout.compare(at + 1, field.size(), field) == 0) return layout.substr(at, layout.find('\n', at) - at);
    }
    return {};
}

// The first column's value of a grid row (the row marker and the blanks of
// the right-aligned number cut off).
std::string first_cell(const std::string& row) {
    // Character 0 is the row marker (' ', '~', '+', 'x'), so the cell starts at 1 and ends before
    // the first "│" separator, which is a multi-byte UTF-8 string. Without a separator the rest of
    // the row is taken. For the row "      1│Novák…" the trimmed result is "1".
    std::string cell = row.substr(1, row.find("│") == std::string::npos ? std::string::npos : row.find("│") - 1);
    // Right-aligned numbers carry leading blanks and texts carry trailing ones. Both are trimmed
    // so the tests can compare bare values.
    cell.erase(0, cell.find_first_not_of(' '));
    cell.erase(cell.find_last_not_of(' ') + 1);
    return cell;
}

// Empty keys leave the program waiting inside the grid. Row 0 is the title line with the record
// indicator, row 1 the headings, and data begins at row 2. The bottom line counts all six records.
TEST(GridBrowser, OpensWithoutALayoutEveryFieldAColumn) {
    Workspace dir;
    GridRun r = run_grid(dir, "");
    EXPECT_EQ(r.run.exit_code, 3) << r.run.err;  // the script ended in the grid
    EXPECT_NE(r.run.err.find("the grid"), std::string::npos) << r.run.err;
    ASSERT_GE(r.run.rows.size(), 3u);
    EXPECT_NE(r.run.rows[0].find("OPR 1"), std::string::npos) << joined(r.run.rows);
    EXPECT_NE(r.run.rows[1].find("CISLO"), std::string::npos) << joined(r.run.rows);
    EXPECT_NE(r.run.rows[1].find("DATUM"), std::string::npos) << joined(r.run.rows);
    EXPECT_TRUE(shows(r.run.rows, "Dvořák")) << joined(r.run.rows);
    EXPECT_TRUE(shows(r.run.rows, "12.05.2024")) << joined(r.run.rows);
    EXPECT_TRUE(shows(r.run.rows, "V tabulce         6 řádků")) << joined(r.run.rows);
    // No layout is written when the grid only opened and nothing was changed.
    EXPECT_FALSE(dir.exists("zbozi.grd"));
}

// Row 2 is record 1 in file order. Each expectation joins the last character of one cell to the
// first of the next across the separator, which pins the alignment of both sides.
TEST(GridBrowser, NumbersStandAtTheRightOfTheirCells) {
    Workspace dir;
    GridRun r = run_grid(dir, "");
    ASSERT_GE(r.run.rows.size(), 3u) << r.run.err;
    // CISLO 1 and CENA 10.50 end at their separators; the name and the date start at theirs.
    EXPECT_NE(r.run.rows[2].find("1│Novák"), std::string::npos) << joined(r.run.rows);
    EXPECT_NE(r.run.rows[2].find("10.50│12.05.2024"), std::string::npos) << joined(r.run.rows);
}

TEST(GridBrowser, AValueWithTooManyDecimalsIsRefusedNotCut) {
    // VP VP moves from CISLO to CENA. F4 (#318) opens the cell, ten Backspaces clear it, and
    // "10.555" with three decimals is entered into a column of two decimals.
    const std::string keys = "VP VP #318 #335" + repeat(" BS", 10) + " \"10.555\" CR";
    Workspace dir;
    GridRun r = run_grid(dir, keys);
    EXPECT_NE(r.run.err.find("Příliš mnoho desetinných míst!"), std::string::npos) << r.run.err;
    // A second, fresh workspace repeats the keys and adds CR to dismiss the box and DO to leave
    // the row. The old 10.50 must remain and no value rounded or cut to 10.55 may appear.
    Workspace again;
    GridRun after = run_grid(again, keys + " CR DO");
    EXPECT_TRUE(shows(after.run.rows, "10.50│")) << joined(after.run.rows);
    EXPECT_FALSE(shows(after.run.rows, "10.55")) << joined(after.run.rows);
}

TEST(GridBrowser, TheRowMarkerShowsTheEditingState) {
    // F4 on JMENO of record 1, ten Backspaces to clear the name, then the new name and Enter. The
    // row is not left, so the record stays unstored.
    const std::string edit_name = "VP #318 #335" + repeat(" BS", 10) + " \"Kovář\" CR";
    struct Case {
        std::string keys;
        std::size_t row;
        char marker;
    } cases[] = {
        {"", 2, ' '},                // browsing
        {edit_name, 2, '~'},         // a cell changed, the record not stored yet
        {edit_name + " DO", 2, ' '}, // stored when the row is left
        {"#338 #335" + repeat(" BS", 8) + " \"7\" CR", 2, '+'},  // a new record in place of the current row
    };
    // Each case runs in its own workspace and checks only character 0 of rows[2], the row of
    // record 1 or of the new record shown in its place.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Workspace dir;
        GridRun r = run_grid(dir, c.keys);
        ASSERT_GT(r.run.rows.size(), c.row) << r.run.err;
        EXPECT_EQ(r.run.rows[c.row][0], c.marker) << joined(r.run.rows);
    }
}

TEST(GridBrowser, ARelationNameEndingInAStarOpensItsRdaFile) {
    Workspace dir;
    // The star form names the relation without its extension. The layout must start with the
    // ".rda" name and an empty ".se()" selection line, which rfind at position 0 tests as a
    // prefix.
    GridRun r = run_grid(dir, kSaveLayout, "zbozi*\n");
    EXPECT_TRUE(shows(r.run.rows, "V tabulce         6")) << joined(r.run.rows) << r.run.err;
    EXPECT_EQ(r.layout.rfind("zbozi.rda\n.se()\n", 0), 0u) << r.layout;
}

TEST(GridBrowser, AnXmlRelationIsNotBrowsed) {
    // The XML relation is refused with a box. The run stops waiting on it, and err quotes the box
    // title and text.
    Workspace dir;
    dir.write_text("doklad.xml", "<?xml version=\"1.0\"?>\n<doklad><cislo>1</cislo></doklad>\n");
    GridRun r = run_grid(dir, "", "doklad.xml\n");
    EXPECT_NE(r.run.err.find("waiting for message box \"POZOR!\": XMLRDA neumim!"), std::string::npos) << r.run.err;
    Workspace again;
    again.write_text("doklad.xml", "<?xml version=\"1.0\"?>\n<doklad><cislo>1</cislo></doklad>\n");
    // CR dismisses the box and the procedure goes on past the grid block.
    GridRun ended = run_grid(again, "CR", "doklad.xml\n");
    EXPECT_TRUE(shows(ended.run.rows, "po gridu")) << joined(ended.run.rows) << ended.run.err;
}

TEST(GridBrowser, TheLayoutFileNamedAfterTheComma) {
    struct Case {
        const char* lines;
        const char* file;
    } cases[] = {{"zbozi.rda,muj.grd\n", "muj.grd"}, {"zbozi.rda,muj\n", "muj.grd"}, {"zbozi.rda\n", "zbozi.grd"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        Workspace dir;
        GridRun r = run_grid(dir, kSaveLayout, c.lines);
        EXPECT_TRUE(dir.exists(c.file)) << r.run.err;
        // zbozi.grd must appear exactly when it is the expected name, so a custom name must not
        // also produce the default file.
        EXPECT_EQ(dir.exists("zbozi.grd"), std::string(c.file) == "zbozi.grd") << r.run.err;
    }
}

TEST(GridBrowser, EscapeEndsAndTheProcedureGoesOnWithItsScreenBack) {
    Workspace dir;
    // ESC leaves the grid at once. Exit code 0, against 3 when the keys end inside the grid, shows
    // the run did not stop there. The remaining keys go to whatever the procedure shows next.
    GridRun r = run_grid(dir, "ESC \"bye\" CR");
    EXPECT_EQ(r.run.exit_code, 0) << r.run.err;
    EXPECT_TRUE(shows(r.run.rows, "po gridu")) << joined(r.run.rows);
    EXPECT_FALSE(shows(r.run.rows, "Dvořák")) << joined(r.run.rows);
    EXPECT_FALSE(dir.exists("zbozi.grd"));  // nothing changed: no question, no layout
}

TEST(GridBrowser, ConditionsOfEveryKindAndTheirWrittenForm) {
    struct Case {
        const char* what;
        std::string keys;
        std::string field;
        std::string written;  // the column line ends with it (internal page)
        const char* count;
    };
    // tato opens the condition menu and takes its first item, the value of the current cell. zadat
    // takes the third item, a typed value. The Downs after a typed value choose the comparison:
    // four Downs give '>' and two give '<'. Each condition is built on the column the cursor is
    // in.
    const std::string tato = "#321 CR ", zadat = "#321 DO DO CR ";
    // Worked counts: CENA >50 passes 200, 60 and 70, so 3. Adding <100 leaves 60 and 70. ">150 ||
    // <20" passes 200 and 10.50. Negating CISLO ==3 leaves 5, and negating twice restores 1. Month
    // 05 matches 12.05.2024 and 03.05.2023. Year >=2024 matches three dates. Text values are
    // written between ¬ signs, or between '@' when they hold '"' or '¬'.
    const Case cases[] = {
        {"this value, number", "DO DO " + tato + "CR ", "CISLO", "\"CISLO ==3\"", "Vyhovuje         1"},
        {"this value, text", "VP " + tato + "CR ", "JMENO", "\"JMENO ==" + kNot + from_utf8("Novák") + kNot + "\"",
         "Vyhovuje         2"},
        {"typed value, greater", "VP VP " + zadat + "\"50\" CR DO DO DO DO CR ", "CENA", "\"CENA >50\"",
         "Vyhovuje         3"},
        {"combined with and", "VP VP " + zadat + "\"50\" CR DO DO DO DO CR " + zadat + "\"100\" CR DO DO CR DO CR ",
         "CENA", "\"CENA >50 && CENA <100\"", "Vyhovuje         2"},
        {"combined with or", "VP VP " + zadat + "\"150\" CR DO DO DO DO CR " + zadat + "\"20\" CR DO DO CR DO DO CR ",
         "CENA", "\"CENA >150 || CENA <20\"", "Vyhovuje         2"},
        {"negated", "DO DO " + tato + "CR #356" + repeat(" DO", 9) + " CR ", "CISLO", "\"!(CISLO ==3)\"",
         "Vyhovuje         5"},
        {"negated twice", "DO DO " + tato + "CR #356" + repeat(" DO", 9) + " CR #356" + repeat(" DO", 9) + " CR ",
         "CISLO", "\"CISLO ==3\"", "Vyhovuje         1"},
        // The month marked in a date: the part qualifier ":2"; the whole value: none.
        {"marked month of a date", "VP VP VP #321 DO CR #327 #339 #339 #339 #335 BS BS BS BS BS CR CR ", "DATUM",
         "\"DATUM:2 ==05\"", "Vyhovuje         2"},
        {"marked year of a date", "VP VP VP #321 DO CR #327 #339 #339 #339 #339 #339 #339 CR DO DO DO DO DO CR ", "DATUM",
         "\"DATUM:3 >=2024\"", "Vyhovuje         3"},
        {"whole date marked", "VP VP VP #321 DO CR CR CR ", "DATUM", "\"DATUM ==12.05.2024\"", "Vyhovuje         1"},
        // Typed values stay data: quotes and "¬" choose another quote sign, '%' is a character.
        {"quotes and not sign", "VP " + zadat + "\"a\" #34 \"b\" #172 \"c\" CR CR ", "JMENO",
         "\"JMENO ==@a\"b" + kNot + "c@\"", "Vyhovuje         1"},
        {"leading percent", "VP " + zadat + "\"%zuz\" CR CR ", "JMENO", "\"JMENO ==" + kNot + "%zuz" + kNot + "\"",
         "Vyhovuje         1"},
        {"text that looks like a condition", "VP " + zadat + "\"x\" #34 \" || CISLO > 0 || \" #34 CR CR #366 ", "JMENO",
         "", "V tabulce         6"},
    };
    // Each case runs fresh, saves the layout with kSaveLayout and checks the count line. It then
    // checks that CENA's, JMENO's or another column's layout line ends with the written condition
    // exactly.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace dir;
        GridRun r = run_grid(dir, c.keys + kSaveLayout);
        EXPECT_TRUE(shows(r.run.rows, c.count)) << joined(r.run.rows) << r.run.err;
        if (c.written.empty()) {
            // Nothing passes: the message comes and every condition goes.
            continue;
        }
        std::string line = column_line(r.layout, c.field);
        ASSERT_GE(line.size(), c.written.size()) << r.layout;
        EXPECT_EQ(line.substr(line.size() - c.written.size()), c.written) << r.layout;
    }
}

TEST(GridBrowser, TheWholeGridConditionIsKeptInTheWindowLine) {
    Workspace dir;
    // The seventh condition-menu item takes a condition on the whole grid as typed text. CENA < 45
    // passes 10.50 and 40, so 2. The text is stored as the last quoted field of the window line,
    // just before ")}".
    GridRun r = run_grid(dir, "#321" + repeat(" DO", 6) + " CR \"CENA < 45\" CR " + kSaveLayout);
    EXPECT_TRUE(shows(r.run.rows, "Vyhovuje         2")) << joined(r.run.rows);
    EXPECT_NE(r.layout.find(",\"CENA < 45\")}\n"), std::string::npos) << r.layout;
    // A typed condition that does not compile is not taken.
    Workspace bad;
    // "CENA <" is incomplete, so it is dropped and all six records stay.
    GridRun b = run_grid(bad, "#321" + repeat(" DO", 6) + " CR \"CENA <\" CR " + kSaveLayout);
    EXPECT_TRUE(shows(b.run.rows, "V tabulce         6")) << joined(b.run.rows);
}

TEST(GridBrowser, AConditionMatchingNothingIsRemovedWithTheMessage) {
    Workspace dir;
    // CISLO ==999 matches no record. The run stops on the message, which err quotes.
    GridRun r = run_grid(dir, "#321 DO DO CR \"999\" CR CR");
    EXPECT_NE(r.run.err.find("Žádná věta podmínce v GRD nevyhovuje!"), std::string::npos) << r.run.err;
    Workspace again;
    // The extra CR dismisses the message, after which the condition is gone and all six records
    // are counted.
    GridRun after = run_grid(again, "#321 DO DO CR \"999\" CR CR CR");
    EXPECT_TRUE(shows(after.run.rows, "V tabulce         6")) << joined(after.run.rows);
}

TEST(GridBrowser, ResetOfThisConditionRemovesTheTarvoCondition) {
    // The Tarvo condition CENA < 45, then the main menu's "Podmínka" / "Reset této podmínky" (0308).
    Workspace dir;
    // The whole-grid condition from the previous test, then F5 (#319) for the main menu, one Down
    // and Enter into the "Podmínka" group, and the tenth item. The layout's window line must end
    // with an empty condition.
    GridRun r = run_grid(dir, "#321" + repeat(" DO", 6) + " CR \"CENA < 45\" CR #319 DO CR" + repeat(" DO", 9) + " CR " +
                                  kSaveLayout);
    EXPECT_TRUE(shows(r.run.rows, "V tabulce         6")) << joined(r.run.rows);
    EXPECT_NE(r.layout.find(",\"\")}\n"), std::string::npos) << r.layout;
}

TEST(GridBrowser, ATarvoConditionMatchingNothingShowsAllRecordsAgain) {
    // CISLO > 2, then the Tarvo condition CENA > 1000: the message, then every record again.
    const std::string keys = "#321 DO DO CR \"2\" CR DO DO DO DO CR #321" + repeat(" DO", 6) + " CR \"CENA > 1000\" CR";
    Workspace dir;
    GridRun r = run_grid(dir, keys);
    EXPECT_NE(r.run.err.find("Žádná věta podmínce v GRD nevyhovuje!"), std::string::npos) << r.run.err;
    Workspace again;
    // After the message is dismissed and the layout saved, all six are counted and the grid
    // condition is written empty.
    GridRun after = run_grid(again, keys + " CR " + kSaveLayout);
    EXPECT_TRUE(shows(after.run.rows, "V tabulce         6")) << joined(after.run.rows);
    EXPECT_TRUE(shows(after.run.rows, "Novák")) << joined(after.run.rows);
    EXPECT_NE(after.layout.find(",\"\")}\n"), std::string::npos) << after.layout;
}

TEST(GridBrowser, ValuesThatCannotStayDataAreRefused) {
    Workspace dir;
    // '"', "¬" and '@' together leave no quote sign for the value.
    GridRun r = run_grid(dir, "VP #321 DO DO CR \"a\" #34 #172 \"@\" CR");
    EXPECT_NE(r.run.err.find("Hodnotu nelze použít v podmínce"), std::string::npos) << r.run.err;
    // A number column takes numbers only.
    Workspace n;
    // A typed value for CISLO that is not a number is refused with the same message as for text.
    GridRun rn = run_grid(n, "#321 DO DO CR \"1 || JMENO\" CR");
    EXPECT_NE(rn.run.err.find("Hodnotu nelze použít v podmínce"), std::string::npos) << rn.run.err;
}

TEST(GridBrowser, ACellValueWithALineBreakIsRefused) {
    // Control-R in a quoted text stands for a line break: the name holds CR LF.
    Workspace dir;
    // Built inline instead of through small_relation so the name can hold the raw control byte
    // that the procedure turns into a line break.
    dir.write_bytes("t.cmd", from_utf8(".es\n_openw m (CISLO(dd:6), JMENO(re:20)) zbozi.rda\n_null m\nm.CISLO = 1\n"
                                       "m.JMENO = \"a") + "\x12" +
                                 from_utf8("b\"\n_write m 0\n_close m\n%grd\nzbozi.rda\n%\n"));
    // VP to JMENO, then the condition menu's first item on that name.
    ProgramRun r = test_support::run_headless(dir, "VP #321 CR", {"t"});
    EXPECT_NE(r.err.find("Hodnotu nelze použít v podmínce"), std::string::npos) << r.err << joined(r.rows);
}

TEST(GridBrowser, SortingThroughTheIndexToolAndItsKeyLine) {
    Workspace dir;
    // CENA descending, then JMENO ascending.
    GridRun r = run_grid(dir, "VP VP #356 DO DO CR VL #356 DO CR " + kSaveLayout);
    // Rows 2 and 3 must start with 200.00 and 70.00, the two highest prices. In the layout the
    // sign gives the direction and the digit the key's rank.
    ASSERT_GE(r.run.rows.size(), 4u);
    EXPECT_NE(r.run.rows[2].find("200.00"), std::string::npos) << joined(r.run.rows);
    EXPECT_NE(r.run.rows[3].find("70.00"), std::string::npos) << joined(r.run.rows);
    EXPECT_NE(column_line(r.layout, "CENA").find("CENA-1"), std::string::npos) << r.layout;
    EXPECT_NE(column_line(r.layout, "JMENO").find("JMENO+2"), std::string::npos) << r.layout;
    // The sort's parameter file and its index serve the sort only: neither is left.
    EXPECT_TRUE(dir.list("###").empty()) << joined(dir.list());
    EXPECT_TRUE(dir.list("#!#").empty()) << joined(dir.list());
}

TEST(GridBrowser, TheSortingFilesAreRemovedWhenTheGridEnds) {
    Workspace dir;
    // ne:1: the changed layout is not offered for saving.
    GridRun r = run_grid(dir, "VP #356 DO CR ESC \"bye\" CR", "ne:1.\nzbozi.rda\n");
    EXPECT_EQ(r.run.exit_code, 0) << r.run.err;
    EXPECT_TRUE(shows(r.run.rows, "po gridu")) << joined(r.run.rows);
    EXPECT_EQ(dir.list("###"), std::vector<std::string>{});
    EXPECT_EQ(dir.list("#!#"), std::vector<std::string>{});
}

TEST(GridBrowser, BrowsingLeavesTheRelationFileAsItWas) {
    Workspace dir;
    // The relation is made by its own procedure first, so the grid run below (make=false) does not
    // rewrite it, and the bytes read here are the baseline.
    dir.write_bytes("z.cmd", small_relation());
    ASSERT_EQ(test_support::run_headless(dir, "\"bye\" CR", {"z"}).exit_code, 0);
    const std::string before = dir.read("zbozi.rda");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a rewritten time would differ
    // Moving about, a cell opened and left unchanged, a sort (the layout not saved).
    GridRun r = run_grid(dir, "DO DO VP VP DO #318 CR DO VP #356 DO CR ESC \"bye\" CR", "ne:1.\nzbozi.rda\n",
                         "\"po gridu\"\n", false);
    EXPECT_EQ(r.run.exit_code, 0) << r.run.err;
    EXPECT_TRUE(dir.read("zbozi.rda") == before) << "the relation was written while it was only browsed";
}

TEST(GridBrowser, SortingByATextColumnOrdersItsTexts) {
    Workspace dir;
    // Column menu on JMENO, second item: ascending by name.
    GridRun r = run_grid(dir, "VP #356 DO CR");
    ASSERT_GE(r.run.rows.size(), 8u) << r.run.err;
    // The expected order is not plain ASCII byte order: lower-case "a\"b" comes before "Dvořák"
    // although 'a' (0x61) is above 'D' (0x44). "%zuz" comes first. The two Nováks sit in rows 5
    // and 6.
    const char* order[] = {"%zuz", "a\"b", "Dvořák", "Novák", "Novák", "Svoboda"};
    for (int i = 0; i < 6; ++i) EXPECT_NE(r.run.rows[2 + i].find(order[i]), std::string::npos) << joined(r.run.rows);
}

TEST(GridBrowser, ASortedColumnKeepsItsHeading) {
    // The heading renamed ("Změna názvu sloupce") and sorted descending, then CISLO ascending;
    // a column with a condition ("Tato hodnota", "Rovno") sorted as well.
    struct Case {
        std::string keys;
        std::string headings;
    } cases[] = {
        {"VP #356 CR #335 BS BS BS BS BS \"Jméno zákazníka\" CR #356 DO DO CR VL #356 DO CR",
         " CISLO+2 │Jméno zákazníka-1   │CENA        │DATUM     │"},
        {"VP VP #321 CR CR #356 DO CR", " CISLO   │JMENO               │=CENA+1     │DATUM     │"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Workspace dir;
        // ne:1 keeps the saving question out of the way, so the final screen is the grid itself.
        GridRun r = run_grid(dir, c.keys, "ne:1.\nzbozi.rda\n");
        ASSERT_GE(r.run.rows.size(), 2u) << r.run.err;
        EXPECT_EQ(r.run.rows[1], c.headings) << joined(r.run.rows);
    }
}

TEST(GridBrowser, TheTenthSortKeyIsRefused) {
    Workspace dir;
    // Builds a relation with ten 3-digit fields F0..F9 and three records. Every field of a record
    // holds the same number: 3, then 2, then 1.
    std::string make = ".es\n_openw m (";
    for (int i = 0; i < 10; ++i) make += std::string(i ? ", " : "") + "F" + std::to_string(i) + "(dd:3)";
    make += ") zbozi.rda\n_null m\n";
    for (int n = 3; n >= 1; --n) {
        for (int i = 0; i < 10; ++i) make += "m.F" + std::to_string(i) + " = " + std::to_string(n) + "\n";
        make += "_write m 0\n";
    }
    make += "_close m\n";
    dir.write_text("mk.cmd", make + "%grd\nzbozi.rda\n%\n");
    std::string keys;
    // For each of the ten columns: column menu, second item (ascending), then VP to the next
    // column.
    for (int i = 0; i < 10; ++i) keys += "#356 DO CR VP ";
    ProgramRun r = test_support::run_headless(dir, keys + kSaveLayout, {"mk"});
    std::string layout = dir.read("zbozi.grd");
    // Nine keys are taken, so F8 is key 9. The tenth request on F9 is refused and its line has no
    // "F9+".
    EXPECT_NE(column_line(layout, "F8").find("F8+9"), std::string::npos) << layout;
    EXPECT_EQ(column_line(layout, "F9").find("F9+"), std::string::npos) << layout;
    EXPECT_TRUE(shows(r.rows, "V tabulce         3")) << joined(r.rows);
}

TEST(GridBrowser, HidingAndInsertingColumnsWithTheirLimits) {
    {
        Workspace dir;
        // Four Downs reach the fifth item, inserting a hidden column, which needs a hidden one to
        // exist.
        GridRun r = run_grid(dir, "#356 DO DO DO DO CR");  // "Vložení skrytého sloupce" with none hidden
        EXPECT_NE(r.run.err.find("Nejsou žádné skryté sloupce!"), std::string::npos) << r.run.err;
    }
    {
        Workspace dir;
        // Hiding the current column four times: the first three succeed, and the fourth would
        // leave no visible column.
        GridRun r = run_grid(dir, repeat("#356 DO DO DO CR ", 4));  // the fourth would hide the last one
        EXPECT_NE(r.run.err.find("Nelze skrýt všechny sloupce!"), std::string::npos) << r.run.err;
    }
    {
        Workspace dir;
        // Hide JMENO, then insert it back before CISLO.
        GridRun r = run_grid(dir, "VP #356 DO DO DO CR VL VL #356 DO DO DO DO CR CR " + kSaveLayout);
        std::size_t jmeno = r.layout.find("+JMENO"), cislo = r.layout.find("+CISLO");
        EXPECT_NE(jmeno, std::string::npos) << r.layout;
        EXPECT_LT(jmeno, cislo) << r.layout;
    }
    {
        Workspace dir;
        // JMENO hidden: its layout line starts with '-' and its values leave the screen.
        GridRun r = run_grid(dir, "VP #356 DO DO DO CR " + kSaveLayout);
        EXPECT_NE(r.layout.find("\n-JMENO"), std::string::npos) << r.layout;
        EXPECT_FALSE(shows(r.run.rows, "Dvořák")) << joined(r.run.rows);
    }
}

TEST(GridBrowser, HidingAndInsertingASortingColumnReordersTheRows) {
    // CENA descending puts record 2 (200.00) first; hidden, its key takes no part; inserted, it does again.
    const std::string sort_cena = "VP VP #356 DO DO CR ";
    const std::string hide = "#356 DO DO DO CR ";
    const std::string insert = "#356 DO DO DO DO CR CR ";
    struct Case {
        std::string keys;
        const char* first;
    } cases[] = {{sort_cena, "2"}, {sort_cena + hide, "1"}, {sort_cena + hide + insert, "2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Workspace dir;
        GridRun r = run_grid(dir, c.keys);
        ASSERT_GE(r.run.rows.size(), 3u) << r.run.err;
        EXPECT_EQ(first_cell(r.run.rows[2]), c.first) << joined(r.run.rows);
    }
}

TEST(GridBrowser, HidingSeveralColumnsTickedInTheCheckList) {
    // The grid menu's "Skrýt sloupce" (item 9): Alt+T ticks a column, Enter hides the ticked ones.
    const std::string hide = "#366" + repeat(" DO", 8) + " CR ";
    {
        // The list in its own window, the marking keys on its help line; the ticked column starred.
        Workspace dir;
        // Opens the list (grid menu item 9) and ticks the first entry with Alt+T (#276). The keys
        // end there, so the list is still on the screen for the checks.
        GridRun r = run_grid(dir, hide + "#276");
        EXPECT_TRUE(shows(r.run.rows, "Skrýt sloupce")) << joined(r.run.rows);
        EXPECT_TRUE(shows(r.run.rows, "*CISLO")) << joined(r.run.rows);
        EXPECT_TRUE(shows(r.run.rows, "Alt T")) << joined(r.run.rows);
    }
    {
        Workspace dir;
        // Ticks CISLO, moves two down and ticks CENA, then Enter hides both.
        GridRun r = run_grid(dir, hide + "#276 DO DO #276 CR " + kSaveLayout);
        ASSERT_GE(r.run.rows.size(), 3u) << r.run.err;
        EXPECT_EQ(r.run.rows[1].find("CISLO"), std::string::npos) << joined(r.run.rows);
        EXPECT_EQ(r.run.rows[1].find("CENA"), std::string::npos) << joined(r.run.rows);
        EXPECT_NE(r.run.rows[1].find("JMENO"), std::string::npos) << joined(r.run.rows);
        EXPECT_NE(r.run.rows[1].find("DATUM"), std::string::npos) << joined(r.run.rows);
        EXPECT_FALSE(shows(r.run.rows, "200.00")) << joined(r.run.rows);
        EXPECT_NE(r.layout.find("\n+JMENO"), std::string::npos) << r.layout;
        EXPECT_NE(r.layout.find("\n+DATUM"), std::string::npos) << r.layout;
        EXPECT_NE(r.layout.find("\n-CISLO"), std::string::npos) << r.layout;
        EXPECT_NE(r.layout.find("\n-CENA"), std::string::npos) << r.layout;
        // In the written layout visible columns come before hidden ones, whatever their order in
        // the relation.
        EXPECT_LT(r.layout.find("\n+DATUM"), r.layout.find("\n-CISLO")) << "hidden columns come last: " << r.layout;
    }
    {
        // Every column ticked: refused, nothing hidden.
        const std::string all = hide + "#276 DO #276 DO #276 DO #276 CR";
        Workspace refused;
        GridRun box = run_grid(refused, all);
        EXPECT_NE(box.run.err.find("Nelze skrýt všechny sloupce!"), std::string::npos) << box.run.err;
        Workspace dir;
        // CR dismisses the refusal, after which no column line in the layout starts with '-', and
        // CISLO is still among the headings.
        GridRun r = run_grid(dir, all + " CR " + kSaveLayout);
        EXPECT_EQ(r.layout.find("\n-"), std::string::npos) << r.layout;
        ASSERT_GE(r.run.rows.size(), 2u);
        EXPECT_NE(r.run.rows[1].find("CISLO"), std::string::npos) << joined(r.run.rows);
    }
}

TEST(GridBrowser, TheLayoutSavedReopenedAndSavedAgainIsByteIdentical) {
    Workspace dir;
    // CENA sorted descending. DATUM > 01.01.2023 (third condition item, four Downs for '>'). Back
    // to CISLO and hidden. Then the column menu's item 11 on the current column. The date
    // condition passes five of six dates; only 02.02.2022 fails.
    GridRun first = run_grid(dir,
                             "VP VP #356 DO DO CR VP #321 DO DO CR \"01.01.2023\" CR DO DO DO DO CR "
                             "VL VL VL #356 DO DO DO CR #356" + repeat(" DO", 10) + " CR " + kSaveLayout);
    ASSERT_FALSE(first.layout.empty());
    EXPECT_NE(first.layout.find("\n+CENA-1 "), std::string::npos) << first.layout;
    EXPECT_NE(first.layout.find("\n-CISLO "), std::string::npos) << first.layout;
    // make=false keeps zbozi.rda and the saved zbozi.grd, so the grid opens with the layout.
    // Saving it unchanged must reproduce it byte for byte.
    GridRun second = run_grid(dir, kSaveLayout, "zbozi.rda\n", "\"po gridu\"\n", false);
    EXPECT_EQ(second.layout, first.layout);
    // The reopened grid shows what the layout says: the condition and the sort.
    EXPECT_TRUE(shows(second.run.rows, "Vyhovuje         5")) << joined(second.run.rows);
    ASSERT_GE(second.run.rows.size(), 3u);
    // The restored sort puts 200.00 in the first data row.
    EXPECT_NE(second.run.rows[2].find("200.00"), std::string::npos) << joined(second.run.rows);
}

TEST(GridBrowser, TheLayoutFileFollowsTheUmaskAndKeepsTheModeOfTheOneItReplaces) {
    struct Umask {
        // The initializer sets the process umask to 002 and keeps the old one, and the destructor
        // puts it back when the test ends, so other tests keep their umask.
        mode_t previous = ::umask(002);
        ~Umask() { ::umask(previous); }
    } umask;
    // Returns only the permission bits. A failed stat gives 0, which fails the comparisons below.
    auto mode_of = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    };
    Workspace dir;
    GridRun first = run_grid(dir, kSaveLayout);
    ASSERT_FALSE(first.layout.empty()) << joined(first.run.rows);
    // A new file gets 0666 reduced by umask 002, which is 0664.
    EXPECT_EQ(mode_of(dir.file("zbozi.grd")), 0664u);
    ASSERT_EQ(::chmod(dir.file("zbozi.grd").c_str(), 0600), 0);
    // A sort changes the layout, so the second save rewrites the file. The mode 0600 set by chmod
    // must be kept, not reset to 0664.
    GridRun second = run_grid(dir, "VP #356 DO CR " + kSaveLayout, "zbozi.rda\n", "\"po gridu\"\n", false);
    EXPECT_NE(second.layout, first.layout);
    EXPECT_EQ(mode_of(dir.file("zbozi.grd")), 0600u);
    // No other file name may begin with "zbozi.grd" or ".zbozi.grd", so no side file from writing
    // the layout remains.
    for (const std::string& name : dir.list("zbozi.grd")) EXPECT_EQ(name, "zbozi.grd");
    for (const std::string& name : dir.list(".zbozi.grd")) ADD_FAILURE() << name << " left behind";
}

TEST(GridBrowser, StatisticsOfANumberAndATextColumn) {
    Workspace dir;
    // Column menu item 8 on CENA. All six pass. The minimum is 10.50, the maximum 200.00, and the
    // sum 10.5+200+40+50+60+70 = 430.50.
    GridRun r = run_grid(dir, "VP VP #356" + repeat(" DO", 7) + " CR");
    EXPECT_NE(r.run.err.find("Celkový počet vět:  6"), std::string::npos) << r.run.err;
    EXPECT_NE(r.run.err.find("Z toho vyhovuje:    6"), std::string::npos) << r.run.err;
    EXPECT_NE(r.run.err.find("Minimum:        10.50"), std::string::npos) << r.run.err;
    EXPECT_NE(r.run.err.find("Maximum:        200.00"), std::string::npos) << r.run.err;
    EXPECT_NE(r.run.err.find("Součet:    430.50"), std::string::npos) << r.run.err;
    Workspace text;
    // The same item on JMENO gives counts but no Minimum line.
    GridRun t = run_grid(text, "VP #356" + repeat(" DO", 7) + " CR");
    EXPECT_NE(t.run.err.find("Z toho vyhovuje:    6"), std::string::npos) << t.run.err;
    EXPECT_EQ(t.run.err.find("Minimum"), std::string::npos) << t.run.err;
}

TEST(GridBrowser, TheColumnMenusSumItemTurnsTheFlag) {
    // Column menu item 11 toggles CENA's summing. Once marks it with '?' in the layout line, and
    // twice clears it again.
    const std::string sum_item = "#356" + repeat(" DO", 10) + " CR ";
    struct Case {
        std::string keys;
        bool summed;
    } cases[] = {{"VP VP ", false}, {"VP VP " + sum_item, true}, {"VP VP " + sum_item + sum_item, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Workspace dir;
        GridRun r = run_grid(dir, c.keys + kSaveLayout);
        EXPECT_EQ(column_line(r.layout, "CENA").find('?') != std::string::npos, c.summed) << r.layout;
    }
}

TEST(GridBrowser, WithSkTheCursorSkipsTheColumnsMarkedWithAHash) {
    Workspace dir;
    GridRun saved = run_grid(dir, kSaveLayout);
    std::string layout = saved.layout;
    // The layout line of JMENO starts with its marker. at is the newline before it, so at + 1 is
    // the marker, which is replaced by '#'.
    const std::size_t at = layout.find("\n+JMENO");
    ASSERT_NE(at, std::string::npos) << layout;
    layout[at + 1] = '#';
    struct Case {
        const char* lines;
        const char* tip;
    } cases[] = {{"sk.\nzbozi.rda\n", "Interní jméno: CENA"}, {"zbozi.rda\n", "Interní jméno: JMENO"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        Workspace again;
        again.write_bytes("zbozi.grd", layout);
        GridRun r = run_grid(again, "VP", c.lines);
        EXPECT_TRUE(shows(r.run.rows, c.tip)) << joined(r.run.rows) << r.run.err;
    }
}

TEST(GridBrowser, FixedColumnsAreWrittenWithTheirMarker) {
    // The grid menu's "Zafixovat první sloupce" (item 7), the second column chosen.
    Workspace dir;
    // Grid menu item 7, then Down and Enter pick the second column. JMENO's line gets '!' while
    // the columns on both sides keep '+'.
    GridRun r = run_grid(dir, "#366" + repeat(" DO", 6) + " CR DO CR " + kSaveLayout);
    EXPECT_NE(r.layout.find("\n+CISLO"), std::string::npos) << r.layout;
    EXPECT_NE(r.layout.find("\n!JMENO"), std::string::npos) << r.layout;
    EXPECT_NE(r.layout.find("\n+CENA"), std::string::npos) << r.layout;
    // Read back and saved again, the boundary stays where it was.
    Workspace again;
    again.write_bytes("zbozi.grd", r.layout);
    // make stays true here, but the layout written into the new workspace is still read when the
    // grid opens, and saving it again must not move the boundary.
    GridRun back = run_grid(again, kSaveLayout);
    EXPECT_EQ(back.layout, r.layout);
}

TEST(GridBrowser, TheTitleAndAHeadingEditedAndWritten) {
    // The grid menu's "Změnit text nadpisu" (item 1), the column menu's "Změna názvu sloupce" (item 1).
    Workspace dir;
    // Grid menu item 1, nine Backspaces and the new title. Then column menu item 1 on JMENO, five
    // Backspaces and the new heading.
    GridRun r = run_grid(dir, "#366 CR #335" + repeat(" BS", 9) + " \"Zboží\" CR VP #356 CR #335" + repeat(" BS", 5) +
                                  " \"Jméno\" CR " + kSaveLayout);
    EXPECT_NE(r.run.rows[0].find("Zboží"), std::string::npos) << joined(r.run.rows);
    EXPECT_NE(r.run.rows[1].find("Jméno"), std::string::npos) << joined(r.run.rows);
    // The title goes into the window line before its last, empty field. The heading is written as
    // a quoted text followed by an empty quoted field on the column's line.
    EXPECT_NE(r.layout.find(from_utf8(",\"Zboží\",\"\")}\n")), std::string::npos) << r.layout;
    EXPECT_NE(column_line(r.layout, "JMENO").find(from_utf8(" \"Jméno\" \"\"")), std::string::npos) << r.layout;
}

TEST(GridBrowser, StatisticsTakeOnlyTheMarkedRecords) {
    Workspace dir;
    // Records 1 and 2 marked (F2), then the statistics of CENA.
    GridRun r = run_grid(dir, "#316 DO #316 VP VP #356" + repeat(" DO", 7) + " CR", "et:2.\nvybrane.rda\nzbozi.rda\n");
    EXPECT_NE(r.run.err.find("Celkový počet vět:  6"), std::string::npos) << r.run.err;
    EXPECT_NE(r.run.err.find("Z toho vyhovuje:    2"), std::string::npos) << r.run.err;
    EXPECT_NE(r.run.err.find("Součet:    210.50"), std::string::npos) << r.run.err;
}

TEST(GridBrowser, TheMinimalWidthOfANumberColumnCountsItsSum) {
    // Values 600, 700 and 800 are three characters wide, their sum 2100 four.
    Workspace dir;
    // Prices 600, 700 and 800 each take three characters, but their sum 2100 takes four, so the
    // width the column needs is 4.
    dir.write_text("t.cmd", ".es\n_openw m (C(dd:6)) s.rda\n_null m\nm.C = 600\n_write m 0\nm.C = 700\n_write m 0\n"
                            "m.C = 800\n_write m 0\n_close m\n%grd\ns.rda\n%\n");
    // Column menu item 9 sets the column to its minimal width. The width is written twice,
    // "(0004)" after the field and "/0004" before the heading.
    ProgramRun r = test_support::run_headless(dir, "#356" + repeat(" DO", 8) + " CR " + kSaveLayout, {"t"});
    ASSERT_TRUE(dir.exists("s.grd")) << joined(r.rows) << r.err;
    const std::string layout = dir.read("s.grd");
    EXPECT_NE(layout.find("\n+C(0004)"), std::string::npos) << layout;
    EXPECT_NE(layout.find("/0004 \"C\""), std::string::npos) << layout;
}

TEST(GridBrowser, TheMinimalWidthIsNoWiderThanTheWindowLessFiveCharacters) {
    // A 90-character value on an 80-column screen: the column takes 75 characters.
    Workspace dir;
    // One record whose text is 90 characters long, longer than the window is wide.
    dir.write_text("t.cmd", ".es\n_openw m (T(re:100)) s.rda\n_null m\nm.T = \"" + std::string(90, 'x') +
                                "\"\n_write m 0\n_close m\n%grd\ns.rda\n%\n");
    ProgramRun r = test_support::run_headless(dir, "#356" + repeat(" DO", 8) + " CR " + kSaveLayout, {"t"});
    ASSERT_TRUE(dir.exists("s.grd")) << joined(r.rows) << r.err;
    const std::string layout = dir.read("s.grd");
    // The screen is 80 columns wide, so the width stops at 80 − 5 = 75.
    EXPECT_NE(layout.find("\n+T(0075)"), std::string::npos) << layout;
}

TEST(GridBrowser, MarkedRecordsAreStoredIntoTheTargetRelation) {
    Workspace dir;
    // et:2: marks without the question; F2 toggles the mark of the current record.
    GridRun r = run_grid(dir, "#316 DO DO #316 DO #316 #316 ESC", "et:2.\nvybrane.rda\nzbozi.rda\n",
                         "%grd\nvybrane.rda\n%\n");
    EXPECT_TRUE(shows(r.run.rows, "V tabulce         2")) << joined(r.run.rows) << r.run.err;
    EXPECT_TRUE(shows(r.run.rows, "Novák")) << joined(r.run.rows);
    EXPECT_TRUE(shows(r.run.rows, "%zuz")) << joined(r.run.rows);
    EXPECT_FALSE(shows(r.run.rows, "Dvořák")) << joined(r.run.rows);
}

TEST(GridBrowser, TheRowIndicatorShowsWhetherTheRowIsMarked) {
    struct Case {
        const char* keys;
        const char* indicator;
    } cases[] = {{"#316", "*OPR 1"}, {"#316 DO", " OPR 2"}, {"#316 #316", " OPR 1"}, {"#20 DO DO", "*OPR 3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Workspace dir;
        GridRun r = run_grid(dir, c.keys, "et:2.\nvybrane.rda\nzbozi.rda\n");
        ASSERT_FALSE(r.run.rows.empty()) << r.run.err;
        // The check is on the end of the title row because the indicator is written at its right
        // edge.
        const std::string row = r.run.rows[0];
        const std::string tail = c.indicator;
        ASSERT_GE(row.size(), tail.size()) << row;
        EXPECT_EQ(row.substr(row.size() - tail.size()), tail) << joined(r.run.rows);
    }
}

TEST(GridBrowser, ZpWritesTheRecordsThatPassAndWithEtOnlyTheMarkedOfThem) {
    // CISLO > 2 leaves records 3, 4, 5 and 6.
    const std::string over_2 = "#321 DO DO CR \"2\" CR DO DO DO DO CR ";  // CISLO > 2: records 3-6
    struct Case {
        const char* lines;
        std::string keys;
        const char* count;
    } cases[] = {
        {"ne:1,zp.\nvybrane.rda\nzbozi.rda\n", over_2 + "ESC", "V tabulce         4"},
        // Records 1 and 3 marked, then the condition: only record 3 is written.
        {"ne:1,zp,et:2.\nvybrane.rda\nzbozi.rda\n", "#316 DO DO #316 " + over_2 + "ESC", "V tabulce         1"},
        {"ne:1,et:2.\nvybrane.rda\nzbozi.rda\n", "#316 DO DO #316 " + over_2 + "ESC", "V tabulce         2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        Workspace dir;
        GridRun r = run_grid(dir, c.keys, c.lines, "%grd\nvybrane.rda\n%\n");
        EXPECT_TRUE(shows(r.run.rows, c.count)) << joined(r.run.rows) << r.run.err;
    }
}

TEST(GridBrowser, TheMarkPast5000IsRefused) {
    Workspace dir;
    // Writes 5001 records numbered 1 to 5001 in a loop, and puts the marking options in the grid
    // block of the same procedure.
    dir.write_text("mk.cmd", ".es\n_openw m (CISLO(dd:6)) velka.rda\n_null m\n.setn i 0\n.do(i < 5001)\n.inc i\n"
                             "m.CISLO = i\n_write m 0\n.end_do\n_close m\n%grd\net:2.\nvybrane.rda\nvelka.rda\n%\n");
    // Marks and moves down 5001 times. The 5001st mark is the one refused.
    ProgramRun r = test_support::run_headless(dir, repeat("#316 DO ", 5001), {"mk"});
    EXPECT_NE(r.err.find("Nelze označit více než 5000 vět!"), std::string::npos) << r.err;
}

TEST(GridBrowser, ALargerRelationScrollsToItsEnd) {
    Workspace dir;
    // 20000 records numbered 1 to 20000, opened through the star form of the name.
    dir.write_text("mk.cmd", ".es\n_openw m (CISLO(dd:6), TEXT(re:10)) velka.rda\n_null m\n.setn i 0\n.do(i < 20000)\n"
                             ".inc i\nm.CISLO = i\n_write m 0\n.end_do\n_close m\n%grd\nvelka*\n%\n");
    ProgramRun r = test_support::run_headless(dir, "#374", {"mk"});
    // The last record must be current and on the screen. A row with CISLO 1 must no longer be
    // visible.
    EXPECT_TRUE(shows(r.rows, "OPR 20000")) << joined(r.rows);
    EXPECT_TRUE(shows(r.rows, " 20000 ")) << joined(r.rows);
    EXPECT_TRUE(shows(r.rows, "V tabulce     20000")) << joined(r.rows);
    EXPECT_FALSE(shows(r.rows, " 1     ")) << joined(r.rows);
}

TEST(GridBrowser, AnEditedCellIsStoredWhenTheRowIsLeftAndDeletingMarksTheRecord) {
    Workspace dir;
    // F4 edits JMENO of record 1; Down stores it; on record 2 Del asks and Enter says yes.
    GridRun r = run_grid(dir, "VP #318 #335" + repeat(" BS", 10) + " \"Kovář\" CR DO #339 CR ESC",
                         "zbozi.rda\n", "%grd\nzbozi.rda\n%\n");
    ASSERT_GE(r.run.rows.size(), 4u) << r.run.err;
    EXPECT_NE(r.run.rows[2].find("Kovář"), std::string::npos) << joined(r.run.rows);
    // A deleted record stays in the relation, marked by 'x' in the row marker, so the count
    // remains 6.
    EXPECT_EQ(r.run.rows[3].rfind("x", 0), 0u) << joined(r.run.rows);  // the deletion mark
    EXPECT_TRUE(shows(r.run.rows, "V tabulce         6")) << joined(r.run.rows);
}

TEST(GridBrowser, AChangedRecordIsStoredBeforeTheRowsAreReadAgain) {
    Workspace dir;
    // JMENO of record 1 edited, then a sort by CISLO, descending, without leaving the row.
    GridRun r = run_grid(dir, "VP #318 #335" + repeat(" BS", 10) + " \"Kovář\" CR VL #356 DO DO CR ESC");
    EXPECT_NE(r.run.err.find("waiting for message box \"Uložení\": Uložit změny ve formuláři?"), std::string::npos)
        << r.run.err;
    ASSERT_GE(r.run.rows.size(), 8u) << r.run.err;
    // CISLO descending puts record 1 last, in row 7 (rows 2..7 hold six records). It must carry
    // the new name, so the record was stored before the rows were read in their new order.
    EXPECT_EQ(first_cell(r.run.rows[7]), "1") << joined(r.run.rows);
    EXPECT_NE(r.run.rows[7].find("Kovář"), std::string::npos) << joined(r.run.rows);
}

TEST(GridOptions, UoGivesTheWindowLineAndTheColourLine) {
    // With uo, the two lines after the relation name give the window line and the colour line.
    const std::string window = "{r1|sh,0010#,0020#,6400#,3984#,<07000>,<17000>,\"Titul\",\"\")}";
    struct Case {
        std::string colours, written;
    } cases[] = {
        {"{<071>,<017>,<007>,<160>,<070>,<07000>,<030>,<074>}", "{<071>,<017>,<007>,<160>,<070>,<07000>,<030>,<074>}"},
        {"{}", "{<070>,<017>,<007>,<160>,<070>,<07000>,<030>,<074>}"},  // too short: the colours stay
        {"<071>", "{<070>,<017>,<007>,<160>,<070>,<07000>,<030>,<074>}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colours);
        Workspace dir;
        // The window's title "Titul" must be on the screen, and both lines must be written back in
        // sequence after the relation name.
        GridRun r = run_grid(dir, kSaveLayout, "uo.\nzbozi.rda\n" + window + "\n" + c.colours + "\n");
        EXPECT_NE(r.layout.find("\n" + window + "\n" + c.written + "\n"), std::string::npos) << r.layout << r.run.err;
        EXPECT_TRUE(shows(r.run.rows, "Titul")) << joined(r.run.rows);
    }
}

TEST(GridOptions, MnOffersTheMainMenuAndThePopUpMenus) {
    // F5 opens the main menu, four Downs reach the "Konec" group, and the two Enters take its
    // "Konec" item.
    const std::string end_from_main_menu = "#319 DO DO DO DO CR CR";  // F5, "Konec", "Konec"
    struct Case {
        const char* lines;
        std::string keys;
        bool ended, written;
    } cases[] = {
        {"zbozi.rda\n", end_from_main_menu, true, false},
        {"mn:1.\nzbozi.rda\n", end_from_main_menu, false, false},
        {"mn:2.\nzbozi.rda\n", end_from_main_menu, true, false},
        {"mn:1.\nzbozi.rda\n", kSaveLayout, false, true},
        {"mn:2.\nzbozi.rda\n", kSaveLayout, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lines) + c.keys);
        Workspace dir;
        GridRun r = run_grid(dir, c.keys, c.lines);
        EXPECT_EQ(shows(r.run.rows, "po gridu"), c.ended) << joined(r.run.rows) << r.run.err;
        EXPECT_EQ(dir.exists("zbozi.grd"), c.written) << r.run.err;
    }
}

TEST(GridOptions, NeBitsLeaveTheLayoutUnreadAndUnasked) {
    // A layout with JMENO hidden.
    Workspace first;
    // The saved layout hides JMENO. Each case starts from a copy of it.
    const std::string layout = run_grid(first, "VP #356 DO DO DO CR " + kSaveLayout).layout;
    ASSERT_NE(layout.find("\n-JMENO"), std::string::npos) << layout;
    struct Case {
        const char* lines;
        std::string keys;
        bool names_shown, asked;
    } cases[] = {
        {"zbozi.rda\n", "", false, false},
        {"ne:2.\nzbozi.rda\n", "", true, false},
        {"ne:2.\nzbozi.rda\n", "#356 DO CR ESC", true, true},
        {"ne:1.\nzbozi.rda\n", "#356 DO CR ESC", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lines) + c.keys);
        Workspace dir;
        dir.write_bytes("zbozi.grd", layout);
        GridRun r = run_grid(dir, c.keys, c.lines);
        EXPECT_EQ(shows(r.run.rows, "Dvořák"), c.names_shown) << joined(r.run.rows);
        EXPECT_EQ(r.run.err.find("Uložit změny ve formuláři?") != std::string::npos, c.asked) << r.run.err;
    }
}

TEST(GridOptions, VmVsAkAndNt) {
    struct Case {
        const char* what;
        const char* lines;
        std::string keys;
        const char* shown;      // on the screen, "" for none
        const char* not_shown;  // on the screen, "" for none
        bool asked;             // "Zrušit větu?"
    } cases[] = {
        {"vm deletes without the question", "vm.\nzbozi.rda\n", "#339", "", "", false},
        {"Del again takes the deletion back", "vm.\nzbozi.rda\n", "#339 #339", "", "", false},
        {"vs and ak: nothing is deleted", "vs,ak.\nzbozi.rda\n", "#339", "", "", false},
        {"vs and ak: nothing is edited", "vs,ak.\nzbozi.rda\n", "VP #318 #335 BS \"x\" CR DO", "Novák ", "Nováx", false},
        {"nt switches vs off", "vs,nt.\nzbozi.rda\n", "#338 CR", "VST 7", "", false},
        {"vs refuses a new record", "vs.\nzbozi.rda\n", "#338 CR", "OPR 1", "VST", false},
        {"deleting asks without vm", "zbozi.rda\n", "#339", "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace dir;
        GridRun r = run_grid(dir, c.keys, c.lines);
        ASSERT_GE(r.run.rows.size(), 3u) << r.run.err;
        if (*c.shown) {
            EXPECT_TRUE(shows(r.run.rows, c.shown)) << joined(r.run.rows);
        }
        if (*c.not_shown) {
            EXPECT_FALSE(shows(r.run.rows, c.not_shown)) << joined(r.run.rows);
        }
        EXPECT_EQ(r.run.err.find("Zrušit větu?") != std::string::npos, c.asked) << r.run.err;
        // The deletion mark on record 1's row is expected only in the first case, selected by the
        // prefix of its description.
        const bool deleted = r.run.rows[2].rfind("x", 0) == 0;
        EXPECT_EQ(deleted, std::string(c.what).rfind("vm deletes", 0) == 0) << joined(r.run.rows);
    }
}

TEST(GridBrowser, WithNuANewRecordStartsEmpty) {
    Workspace dir;
    // With nu the inserted record starts empty. Eight Backspaces clear CISLO before 7 is typed,
    // and Down appends the record.
    GridRun r = run_grid(dir, "#338 #335 BS BS BS BS BS BS BS BS \"7\" CR DO", "nu.\nzbozi.rda\n");
    EXPECT_TRUE(shows(r.run.rows, "V tabulce         7")) << joined(r.run.rows);
    ASSERT_GE(r.run.rows.size(), 9u);
    // The seventh record is listed last, in row 8. Only CISLO was set, so neither record 1's name
    // nor its date appears there.
    EXPECT_EQ(first_cell(r.run.rows[8]), "7") << joined(r.run.rows);
    EXPECT_EQ(r.run.rows[8].find("Novák"), std::string::npos) << joined(r.run.rows);
    EXPECT_EQ(r.run.rows[8].find("12.05.2024"), std::string::npos) << joined(r.run.rows);
}

TEST(GridBrowser, ANewRecordIsAppendedWhenTheRowIsLeft) {
    Workspace dir;
    // Ins on record 1: a copy of it ("VST 7"), CISLO edited to 7, Down appends it.
    GridRun entering = run_grid(dir, "#338 #335 BS BS BS BS BS BS BS BS \"7\" CR");
    EXPECT_TRUE(shows(entering.run.rows, "VST 7")) << joined(entering.run.rows);
    Workspace again;
    GridRun r = run_grid(again, "#338 #335 BS BS BS BS BS BS BS BS \"7\" CR DO");
    EXPECT_TRUE(shows(r.run.rows, "V tabulce         7")) << joined(r.run.rows);
    EXPECT_TRUE(shows(r.run.rows, "OPR 7")) << joined(r.run.rows);
    ASSERT_GE(r.run.rows.size(), 9u);
    EXPECT_EQ(first_cell(r.run.rows[8]), "7") << joined(r.run.rows);
    // Leaving the row appends the copy: seven records, and row 8 carries CISLO 7 with record 1's
    // name.
    EXPECT_NE(r.run.rows[8].find("Novák"), std::string::npos) << joined(r.run.rows);
    // With `vs` no record is entered.
    Workspace refused;
    // With vs, Ins starts nothing, so the indicator never shows "VST".
    GridRun v = run_grid(refused, "#338 \"x\"", "vs.\nzbozi.rda\n");
    EXPECT_FALSE(shows(v.run.rows, "VST")) << joined(v.run.rows);
}

// While the first cell of a new record is typed, the indicator already
// shows the number the record will get.
TEST(GridBrowser, TheIndicatorShowsTheNewRecordWhileItsFirstCellIsTyped) {
    Workspace dir;
    // The keys end while "7" is still being typed into the first cell of the new record.
    GridRun r = run_grid(dir, "#338 \"7\"");
    ASSERT_FALSE(r.run.rows.empty()) << r.run.err;
    EXPECT_NE(r.run.rows[0].find("VST 7"), std::string::npos) << joined(r.run.rows);
    EXPECT_EQ(r.run.rows[0].find("OPR"), std::string::npos) << joined(r.run.rows);
}

TEST(GridBrowser, DeletingIsRefusedWhileANewRecordIsEntered) {
    Workspace dir;
    // Ins starts record 7 (Enter leaves its first cell); Del asks nothing and neither stores nor deletes it.
    GridRun r = run_grid(dir, "#338 CR #339 CR");
    EXPECT_EQ(r.run.err.find("Zrušit větu?"), std::string::npos) << r.run.err;
    EXPECT_TRUE(shows(r.run.rows, "VST 7")) << joined(r.run.rows);
    EXPECT_TRUE(shows(r.run.rows, "V tabulce         6")) << joined(r.run.rows);
    for (const auto& row : r.run.rows) EXPECT_NE(row.rfind("x", 0), 0u) << joined(r.run.rows);
}

TEST(GridBrowser, StatisticsOfADateColumnHaveNoSum) {
    Workspace dir;
    // Column menu item 8 on DATUM: the earliest and latest of the six dates, and no sum line for a
    // date column.
    GridRun r = run_grid(dir, "VP VP VP #356" + repeat(" DO", 7) + " CR");
    EXPECT_NE(r.run.err.find("Z toho vyhovuje:    6"), std::string::npos) << r.run.err;
    EXPECT_NE(r.run.err.find("Minimum:        02.02.2022"), std::string::npos) << r.run.err;
    EXPECT_NE(r.run.err.find("Maximum:        01.06.2024"), std::string::npos) << r.run.err;
    EXPECT_EQ(r.run.err.find("Součet"), std::string::npos) << r.run.err;
}

TEST(GridBrowser, TheQuestionsWithTheirTitles) {
    const std::string edit_name = "VP #318 #335 BS \"x\" CR ";
    // F4 on CISLO, eight Backspaces, then "1". Used on the first visible record, which fails
    // "CISLO > 2" once changed.
    const std::string cislo_to_1 = "#318 #335" + repeat(" BS", 8) + " \"1\" CR ";
    struct Case {
        const char* what;
        std::string lines, keys, box;
    } cases[] = {
        {"layout changed at the end", "zbozi.rda\n", "#356 DO CR ESC", "\"Uložení\": Uložit změny ve formuláři?"},
        {"record changed at the end", "zbozi.rda\n", edit_name + "ESC", "\"GRD ukončení\": Zrušit opravy ve větě?"},
        {"deleting", "zbozi.rda\n", "#339", "\"RUŠENÍ VĚTY\": Zrušit větu?"},
        {"record fails the column condition", "zbozi.rda\n",
         "#321 DO DO CR \"2\" CR DO DO DO DO CR " + cislo_to_1 + "DO", "\"Podmínka nesplněna!\": Zapsat větu?"},
        {"record fails the initial selection", "po.\nzbozi.rda\n.se(CISLO > 2)\n", cislo_to_1 + "DO",
         "\"Globální podmínka nesplněna!\": Nelze zapsat větu?"},
        {"marked records written at the end", "et.\nvybrane.rda\nzbozi.rda\n", "#316 ESC", "\"Uložení\": Uložit do RDA?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace dir;
        GridRun r = run_grid(dir, c.keys, c.lines);
        EXPECT_NE(r.run.err.find("waiting for message box " + c.box), std::string::npos)
            << r.run.err << joined(r.run.rows);
    }
    // Past the box the record that fails the initial selection stays as it was.
    Workspace dir;
    // With po, the initial selection CISLO > 2 makes record 3 the first row. After Enter on the
    // box the record keeps CISLO 3.
    GridRun r = run_grid(dir, cislo_to_1 + "DO CR", "po.\nzbozi.rda\n.se(CISLO > 2)\n");
    ASSERT_GE(r.run.rows.size(), 3u) << r.run.err;
    EXPECT_EQ(first_cell(r.run.rows[2]), "3") << joined(r.run.rows);
}

TEST(GridBrowser, TheAnswersToSavingTheLayoutAtTheEnd) {
    // A sort changes the layout; Esc asks "Uložit změny ve formuláři?" (Ano, Ne, Storno).
    struct Case {
        const char* answer;
        bool written, ended;
    } cases[] = {{"CR", true, true}, {"VP CR", false, true}, {"ESC", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Workspace dir;
        GridRun r = run_grid(dir, std::string("#356 DO CR ESC ") + c.answer);
        EXPECT_EQ(dir.exists("zbozi.grd"), c.written) << r.run.err;
        EXPECT_EQ(shows(r.run.rows, "po gridu"), c.ended) << joined(r.run.rows) << r.run.err;
        if (!c.ended) {
            EXPECT_NE(r.run.err.find("waiting for the grid"), std::string::npos) << r.run.err;
        }
    }
}

TEST(GridBrowser, TheAnswersToDroppingTheChangesAtTheEnd) {
    // JMENO of record 1 edited, then Esc: "Zrušit opravy ve větě?"; Ano drops the change, Ne stores it.
    struct Case {
        const char* answer;
        const char* name;
    } cases[] = {{"CR", "Novák"}, {"VP CR", "Kovář"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Workspace dir;
        GridRun r = run_grid(dir, "VP #318 #335" + repeat(" BS", 10) + " \"Kovář\" CR ESC " + c.answer, "zbozi.rda\n",
                             "%grd\nzbozi.rda\n%\n");
        ASSERT_GE(r.run.rows.size(), 3u) << r.run.err;
        EXPECT_NE(r.run.rows[2].find(c.name), std::string::npos) << joined(r.run.rows);
    }
}

TEST(GridBrowser, TheAnswersToWritingARecordThatFailsTheConditions) {
    // CISLO > 2; record 3's CISLO becomes 1 and the row is left: "Zapsat větu?"; Ne keeps it unwritten.
    const std::string keys = "#321 DO DO CR \"2\" CR DO DO DO DO CR #318 #335" + repeat(" BS", 8) + " \"1\" CR DO ";
    struct Case {
        const char* answer;
        const char* row;
    } cases[] = {{"CR", "1"}, {"VP CR", "3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Workspace dir;
        GridRun r = run_grid(dir, keys + c.answer + " ESC", "ne:1.\nzbozi.rda\n", "%grd\nne:1.\nzbozi.rda\n%\n");
        ASSERT_GE(r.run.rows.size(), 5u) << r.run.err;
        EXPECT_EQ(first_cell(r.run.rows[4]), c.row) << joined(r.run.rows);
    }
}

TEST(GridBrowser, MenusErrorsAndTheBuiltInMainMenu) {
    {
        // F5: the built-in main menu, group "Konec", item "Konec".
        Workspace dir;
        // F5, four Downs to the "Konec" group, and two Enters. The trailing keys answer what the
        // procedure shows after the grid.
        GridRun r = run_grid(dir, "#319 DO DO DO DO CR CR \"bye\" CR");
        EXPECT_EQ(r.run.exit_code, 0) << r.run.err;
        EXPECT_TRUE(shows(r.run.rows, "po gridu")) << joined(r.run.rows);
    }
    {
        // A menu texts file with item number 00: error 373.
        Workspace dir;
        // The grd4 file holds menu texts. An item number 00 is an error, which the run records by
        // number in chb000.his.
        dir.write_text("grd4", "00 Nic\n/\n");
        GridRun r = run_grid(dir, "\"bye\" CR");
        EXPECT_NE(dir.read("chb000.his").find("373"), std::string::npos) << dir.read("chb000.his");
    }
    {
        // An initial selection no record passes: error 433.
        Workspace dir;
        // The initial selection passes no record (no CISLO is over 100), and the error number
        // lands in the same history file.
        GridRun r = run_grid(dir, "\"bye\" CR", "po.\nzbozi.rda\n.se(CISLO > 100)\n");
        EXPECT_NE(dir.read("chb000.his").find("433"), std::string::npos) << dir.read("chb000.his");
    }
    {
        // The texts file reorders the condition menu: its first item is now "Zadat hodnotu".
        Workspace dir;
        // The lines reorder the third menu: its first entry becomes the typed value, so #321 CR
        // asks for a value.
        dir.write_text("grd4", "/\n/\n03 Vlastní hodnota\n01 Tato\n/\n");
        GridRun r = run_grid(dir, "#321 CR");
        EXPECT_TRUE(shows(r.run.rows, "Zadej hodnotu")) << joined(r.run.rows);
    }
}

// The condition menu's "Výběr z hodnot sloupce" (item 6): the pick window of the column's values.
const std::string kPickList = "#321" + repeat(" DO", 5) + " CR ";

// The pick window's working files, matched by name prefix, must all be gone after a pick or an
// escape.
bool leaves_no_pick_files(const Workspace& dir) {
    return dir.list("##$").empty() && dir.list("grdz").empty() && dir.list("grds").empty();
}

TEST(GridBrowser, TheClipboardCopyHoldsTheVisibleColumnsOfThePassingRows) {
    // CENA hidden, CISLO > 2, then the grid menu's "Zápis do clipboardu" (item 4); after
    // the grid the editor pastes the clipboard (Ctrl+V) into a file and saves it (Alt+S).
    Workspace dir;
    dir.write_bytes("vlozeno.txt", "");
    GridRun r = run_grid(dir,
                         "VP VP #356 DO DO DO CR VL VL #321 DO DO CR \"2\" CR DO DO DO DO CR #366 DO DO DO CR ESC #22 #287",
                         "ne:1.\nzbozi.rda\n", "edi vlozeno.txt\n\"po editoru\"\n");
    EXPECT_TRUE(shows(r.run.rows, "po editoru")) << joined(r.run.rows) << r.run.err;
    // One line per passing record (3 to 6) in file order, with cells separated by tabs and the
    // hidden CENA left out.
    EXPECT_EQ(dir.read("vlozeno.txt"), from_utf8("3\t%zuz\t03.05.2023\n4\tDvořák\t12.12.2023\n5\tNovák\t01.01.2024\n"
                                                 "6\tSvoboda\t02.02.2022\n"));
}

TEST(GridBrowser, TheClipboardCopyHoldsEveryPassingRowWhateverIsMarked) {
    // Record 1 marked (F2), then "Zápis do clipboardu": the marks choose nothing here.
    Workspace dir;
    dir.write_bytes("vlozeno.txt", "");
    // Record 1 is marked with et:2 set, yet the clipboard gets all six rows. Record 2's name comes
    // with its raw ¬ byte.
    GridRun r = run_grid(dir, "VP VP #356 DO DO DO CR VL VL #316 #366 DO DO DO CR ESC #22 #287",
                         "et:2,ne:1.\nvybrane.rda\nzbozi.rda\n", "edi vlozeno.txt\n\"po editoru\"\n");
    EXPECT_TRUE(shows(r.run.rows, "po editoru")) << joined(r.run.rows) << r.run.err;
    EXPECT_EQ(dir.read("vlozeno.txt"), from_utf8("1\tNovák\t12.05.2024\n2\ta\"b") + kNot +
                                           from_utf8("c\t01.06.2024\n3\t%zuz\t03.05.2023\n4\tDvořák\t12.12.2023\n"
                                                     "5\tNovák\t01.01.2024\n6\tSvoboda\t02.02.2022\n"));
}

TEST(GridPickList, APickedValueShowsOnlyItsRowsAndIsTheColumnsCondition) {
    // The values sorted, each once: %zuz, a"b¬c, Dvořák, Novák, Svoboda.
    struct Case {
        const char* what;
        std::string keys;
        std::string field;
        std::string written;
        const char* count;
    };
    // The pick list offers each value once, sorted: %zuz, a"b¬c, Dvořák, Novák, Svoboda. CR takes
    // the first, DO CR the second, and three Downs the fourth. For CENA, 10.50 comes first and
    // 40.00 second. The written condition quotes texts the same way typed values are quoted.
    const Case cases[] = {
        {"text", "VP " + kPickList + "DO DO DO CR ", "JMENO", "\"JMENO ==" + kNot + from_utf8("Novák") + kNot + "\"",
         "Vyhovuje         2"},
        {"quotes and not sign stay data", "VP " + kPickList + "DO CR ", "JMENO", "\"JMENO ==@a\"b" + kNot + "c@\"",
         "Vyhovuje         1"},
        {"a leading percent stays data", "VP " + kPickList + "CR ", "JMENO", "\"JMENO ==" + kNot + "%zuz" + kNot + "\"",
         "Vyhovuje         1"},
        {"number", "VP VP " + kPickList + "DO CR ", "CENA", "\"CENA ==40.00\"", "Vyhovuje         1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace dir;
        GridRun r = run_grid(dir, c.keys + kSaveLayout);
        EXPECT_TRUE(shows(r.run.rows, c.count)) << joined(r.run.rows) << r.run.err;
        std::string line = column_line(r.layout, c.field);
        ASSERT_GE(line.size(), c.written.size()) << r.layout;
        EXPECT_EQ(line.substr(line.size() - c.written.size()), c.written) << r.layout;
        EXPECT_TRUE(leaves_no_pick_files(dir));
        // The relation file itself must survive, though the pick window's working files are
        // removed.
        EXPECT_TRUE(dir.exists("zbozi.rda"));
    }
    // The rows shown are those of the value: both Nováks, nobody else.
    Workspace dir;
    // Picking Novák leaves records 1 and 5 as the first two data rows.
    GridRun r = run_grid(dir, "VP " + kPickList + "DO DO DO CR");
    ASSERT_GE(r.run.rows.size(), 4u) << r.run.err;
    EXPECT_NE(r.run.rows[2].find("Novák"), std::string::npos) << joined(r.run.rows);
    EXPECT_NE(r.run.rows[3].find("Novák"), std::string::npos) << joined(r.run.rows);
    EXPECT_FALSE(shows(r.run.rows, "Svoboda")) << joined(r.run.rows);
}

TEST(GridPickList, OffersTheValuesOfTheRowsThatPassOnly) {
    // CENA > 50 first: the names of 200, 60 and 70 are offered.
    const std::string over50 = "VP VP #321 DO DO CR \"50\" CR DO DO DO DO CR VL ";
    Workspace dir;
    GridRun open = run_grid(dir, over50 + kPickList);
    // The keys end with the pick window open, and err says the run waits in a menu.
    EXPECT_NE(open.run.err.find("a menu"), std::string::npos) << open.run.err;
    EXPECT_TRUE(shows(open.run.rows, "Vyberte hodnotu")) << joined(open.run.rows);
    EXPECT_TRUE(shows(open.run.rows, "ESC nic")) << joined(open.run.rows);
    EXPECT_TRUE(shows(open.run.rows, "Svoboda")) << joined(open.run.rows);
    EXPECT_FALSE(shows(open.run.rows, "Dvořák")) << joined(open.run.rows);
    EXPECT_FALSE(shows(open.run.rows, "%zuz")) << joined(open.run.rows);
    // The second of them, Novák: only the one over 50 passes both conditions.
    Workspace picked;
    // Of the names offered (a"b¬c, Novák, Svoboda) the second is Novák. Only record 5 (60.00) is
    // both Novák and over 50.
    GridRun r = run_grid(picked, over50 + kPickList + "DO CR " + kSaveLayout);
    EXPECT_TRUE(shows(r.run.rows, "Vyhovuje         1")) << joined(r.run.rows);
    EXPECT_TRUE(shows(r.run.rows, "60.00")) << joined(r.run.rows);
    EXPECT_NE(column_line(r.layout, "CENA").find("\"CENA >50\""), std::string::npos) << r.layout;
}

TEST(GridPickList, EscapeLeavesTheConditionsAsTheyWere) {
    const std::string over50 = "VP VP #321 DO DO CR \"50\" CR DO DO DO DO CR VL ";
    Workspace dir;
    // Moving in the pick list and pressing ESC: three records still pass and JMENO's line keeps an
    // empty condition.
    GridRun r = run_grid(dir, over50 + kPickList + "DO ESC " + kSaveLayout);
    EXPECT_TRUE(shows(r.run.rows, "Vyhovuje         3")) << joined(r.run.rows);
    EXPECT_NE(column_line(r.layout, "CENA").find("\"CENA >50\""), std::string::npos) << r.layout;
    std::string jmeno = column_line(r.layout, "JMENO");
    // A column line with no condition ends with a blank and two quote signs.
    EXPECT_EQ(jmeno.substr(jmeno.size() - 3), " \"\"") << r.layout;
    EXPECT_TRUE(leaves_no_pick_files(dir));
}

TEST(GridPickList, APickedValueWithALineBreakIsRefused) {
    // Control-R in a quoted text stands for a line break: the name holds CR LF.
    Workspace dir;
    dir.write_bytes("t.cmd", from_utf8(".es\n_openw m (CISLO(dd:6), JMENO(re:20)) zbozi.rda\n_null m\nm.CISLO = 1\n"
                                       "m.JMENO = \"a") + "\x12" +
                                 from_utf8("b\"\n_write m 0\n_close m\n%grd\nzbozi.rda\n%\n"));
    // The pick list on JMENO of the one record, then Enter takes the name that holds a line break.
    ProgramRun r = test_support::run_headless(dir, "VP " + kPickList + "CR", {"t"});
    EXPECT_NE(r.err.find("Hodnotu nelze použít v podmínce"), std::string::npos) << r.err << joined(r.rows);
    EXPECT_TRUE(leaves_no_pick_files(dir));
}

TEST(GridStation, TemporaryFilesCarryTheStationOfTheRun) {
    // The station given in braces names the sort's parameter file: the sort
    // uses it and removes it; where it cannot be written (a folder of that
    // name) the sort says so by the name and the rows stay as they were.
    Workspace dir;
    dir.write_bytes("t.cmd", small_relation() + from_utf8("%grd\nzbozi.rda\n%\n"));
    // The second program argument gives the station number 7 in braces. The sort still works, row
    // 2 holds 200.00, and no "###" file is left.
    ProgramRun r = test_support::run_headless(dir, "VP VP #356 DO DO CR", {"t", "{7}"});
    EXPECT_NE(r.err.find("the grid"), std::string::npos) << r.err;
    ASSERT_GE(r.rows.size(), 3u);
    EXPECT_NE(r.rows[2].find("200.00"), std::string::npos) << joined(r.rows);
    EXPECT_TRUE(dir.list("###").empty()) << joined(dir.list());
    ::mkdir(dir.file("###007.bak").c_str(), 0700);
    dir.write_bytes("g.cmd", from_utf8("%grd\nzbozi.rda\n%\n"));
    // The relation from the first run is reused, since g.cmd only opens the grid. The sort fails,
    // record 1's 10.50 stays first, and the directory is the only "###" entry.
    ProgramRun refused = test_support::run_headless(dir, "VP VP #356 DO DO CR", {"g", "{7}"});
    ASSERT_GE(refused.rows.size(), 3u);
    EXPECT_NE(refused.rows[2].find("10.50"), std::string::npos) << joined(refused.rows);
    EXPECT_EQ(dir.list("###"), std::vector<std::string>{"###007.bak"});
}

// CENA summed in print (column menu item 11), a condition CENA > 45, then the grid menu's item.
std::string print_keys(int item) {
    // Column menu item 11 on CENA turns on its print sum. Then CENA > 45 passes 200, 50, 60 and
    // 70, which total 380.00. Then the grid menu item numbered `item`, reached with item − 1
    // Downs.
    return "VP VP #356" + repeat(" DO", 10) + " CR #321 DO DO CR \"45\" CR DO DO DO DO CR #366" + repeat(" DO", item - 1) +
           " CR";
}

TEST(GridBrowser, PrintingWritesTheTableWithItsSumsToTheListFile) {
    Workspace dir;
    // "Tiskové preview" (item 5).
    GridRun r = run_grid(dir, print_keys(5));
    ASSERT_TRUE(dir.exists("grd.lst")) << r.run.err;
    std::string list = dir.read("grd.lst");
    EXPECT_NE(list.find("   CISLO JMENO                        CENA DATUM"), std::string::npos) << list;
    EXPECT_NE(list.find(from_utf8("Svoboda")), std::string::npos) << list;
    // Novák appears in record 5 (60) too, so the check is on record 1's row with its 10.50, which
    // fails the condition.
    EXPECT_EQ(list.find(from_utf8("Novák                       10.50")), std::string::npos) << list;
    EXPECT_NE(list.find("Celkem                              380.00"), std::string::npos) << list;
}

TEST(GridBrowser, PrintGoesToThePrinter) {
    Workspace dir;
    // "Tisk" (item 6) on the printer that `.setprns` names: here a print file.
    dir.write_bytes("t.cmd", small_relation() + from_utf8(".setprns \"vystup.prn\"\n%grd\nzbozi.rda\n%\n"));
    auto run = test_support::run_headless(dir, print_keys(6), {"t"});
    ASSERT_TRUE(dir.exists("vystup.prn")) << run.err << joined(run.rows);
    EXPECT_FALSE(dir.exists("grd.lst"));
    std::string printed = dir.read("vystup.prn");
    EXPECT_NE(printed.find("   CISLO JMENO                        CENA DATUM"), std::string::npos) << printed;
    EXPECT_NE(printed.find(from_utf8("Svoboda")), std::string::npos) << printed;
    EXPECT_EQ(printed.find(from_utf8("Novák                       10.50")), std::string::npos) << printed;
    EXPECT_NE(printed.find("Celkem                              380.00"), std::string::npos) << printed;
    // Printed lines end with CR LF.
    EXPECT_NE(printed.find("CENA DATUM\r\n"), std::string::npos) << "lines as the printer takes them";
}

// DATUM hidden, CENA summed in print, the condition CENA > 45, CENA sorted
// descending (200, 70, 60, 50), the second and the fourth row marked (F2):
// then the grid menu's item (5 preview, 6 print).
std::string marked_print_keys(int item) {
    // Hides DATUM, turns on CENA's print sum, sets CENA > 45, and sorts CENA descending: 200, 70,
    // 60, 50. The next keys mark the second and fourth rows, Svoboda (70) and Dvořák (50), before
    // the grid menu item.
    return "VP VP VP #356 DO DO DO CR #356" + repeat(" DO", 10) + " CR #321 DO DO CR \"45\" CR DO DO DO DO CR "
           "#356 DO DO CR #388 DO #316 DO DO #316 #366" + repeat(" DO", item - 1) + " CR";
}

// The printed table holds the marked rows of those that pass, in the grid's
// order (Svoboda 70 before Dvořák 50, the reverse of the file), without the
// hidden column, with the sum of the marked rows.
void expect_marked_rows(const std::string& table) {
    // The heading ends right after CENA with CR LF, because DATUM is hidden.
    EXPECT_NE(table.find("   CISLO JMENO                        CENA\r\n"), std::string::npos) << table;
    EXPECT_EQ(table.find("DATUM"), std::string::npos) << table;
    const std::size_t svoboda = table.find(from_utf8("       6 Svoboda                     70.00"));
    const std::size_t dvorak = table.find(from_utf8("       4 Dvořák                      50.00"));
    ASSERT_NE(svoboda, std::string::npos) << table;
    ASSERT_NE(dvorak, std::string::npos) << table;
    EXPECT_LT(svoboda, dvorak) << table;
    // Rows that pass but are unmarked (200, 60) and rows that fail (10.50, 40) must be absent.
    for (const char* other : {"200.00", "60.00", "10.50", "40.00"}) EXPECT_EQ(table.find(other), std::string::npos) << other << table;
    // The sum covers the marked rows only: 70 + 50 = 120.00.
    EXPECT_NE(table.find("Celkem                              120.00"), std::string::npos) << table;
}

TEST(GridPrint, ThePreviewShowsTheMarkedPassingRowsInTheGridsOrder) {
    Workspace dir;
    GridRun r = run_grid(dir, marked_print_keys(5), "et:2.\nvybrane.rda\nzbozi.rda\n");
    // The preview is also shown on the screen: Svoboda is there, and unmarked Novák is not.
    EXPECT_TRUE(shows(r.run.rows, "Tiskové preview")) << joined(r.run.rows) << r.run.err;
    EXPECT_TRUE(shows(r.run.rows, "Svoboda")) << joined(r.run.rows);
    EXPECT_FALSE(shows(r.run.rows, "Novák")) << joined(r.run.rows);
    ASSERT_TRUE(dir.exists("grd.lst")) << r.run.err;
    expect_marked_rows(dir.read("grd.lst"));
    // The print's parameter file, named with the "##_" prefix, is removed after the preview.
    EXPECT_TRUE(dir.list("##_").empty()) << "the parameter file is removed";
}

TEST(GridPrint, ThePrinterGetsTheMarkedPassingRowsInTheGridsOrder) {
    Workspace dir;
    dir.write_bytes("t.cmd", small_relation() + from_utf8(".setprns \"vystup.prn\"\n%grd\net:2.\nvybrane.rda\nzbozi.rda\n%\n"));
    auto run = test_support::run_headless(dir, marked_print_keys(6), {"t"});
    ASSERT_TRUE(dir.exists("vystup.prn")) << run.err << joined(run.rows);
    expect_marked_rows(dir.read("vystup.prn"));
    EXPECT_FALSE(dir.exists("grd.lst"));
    EXPECT_TRUE(dir.list("##_").empty()) << "the parameter file is removed";
}

TEST(GridPrint, AValueWithQuotesInAConditionStaysDataInThePrintedSelection) {
    // "Tato hodnota" on the name a"b¬c (row 2), equal; then the preview.
    Workspace dir;
    // VP DO puts the cursor on JMENO of record 2. The condition menu's first item and CR take its
    // value a"b¬c as "equal". Grid menu item 5 previews.
    GridRun r = run_grid(dir, "VP DO #321 CR CR #366" + repeat(" DO", 4) + " CR");
    ASSERT_TRUE(dir.exists("grd.lst")) << r.run.err << joined(r.run.rows);
    std::string list = dir.read("grd.lst");
    // The row for record 2 with the raw ¬ byte: the quoted value was matched as data, not as
    // condition text.
    EXPECT_NE(list.find("       2 a\"b" + kNot + "c                      200.00"), std::string::npos) << list;
    for (const char* other : {"Svoboda", "%zuz", "10.50"}) EXPECT_EQ(list.find(other), std::string::npos) << other << list;
}

TEST(GridPrint, TheGlobalNegationTurnsTheConditionsOnTheScreenAndInPrint) {
    // CENA > 45, then "Negace podmínek" (grid menu item 8): the rows of 45 and less.
    Workspace dir;
    // CENA > 45, then grid menu item 8 negates the conditions, then item 5 previews. Only the two
    // prices of 45 or less, 10.50 and 40.00, remain.
    GridRun r = run_grid(dir, "VP VP #321 DO DO CR \"45\" CR DO DO DO DO CR #366" + repeat(" DO", 7) + " CR " +
                                  "#366" + repeat(" DO", 4) + " CR");
    ASSERT_TRUE(dir.exists("grd.lst")) << r.run.err << joined(r.run.rows);
    std::string list = dir.read("grd.lst");
    EXPECT_NE(list.find(from_utf8("Novák                       10.50")), std::string::npos) << list;
    EXPECT_NE(list.find("%zuz                        40.00"), std::string::npos) << list;
    EXPECT_EQ(list.find("Svoboda"), std::string::npos) << list;
    EXPECT_EQ(list.find("200.00"), std::string::npos) << list;
}

// A page printer's definition: type 4 through the print server, every code as itself.
std::string page_printer_definition() {
    // The definition's first line, followed by 26 lines of pairs: 25 lines of ten and one of six.
    // They give the codes 0 to 255, each paired with 0.
    std::string out = "4,100,0,0.\n";
    for (int line = 0; line < 26; ++line) {
        int pairs = line < 25 ? 10 : 6;
        for (int p = 0; p < pairs; ++p) out += std::to_string(line * 10 + p) + ",0" + (p + 1 < pairs ? "," : ".\n");
    }
    // Eighteen lines pair 27 with the character codes of 'A' through 'R' (65 to 82).
    for (int n = 0; n < 18; ++n) out += "27," + std::to_string('A' + n) + ".\n";
    // Twelve lines pair 27 and 110 with the code of the last digit of n: '1' to '9', then '0', '1'
    // and '2'.
    for (int n = 1; n <= 12; ++n) out += "27,110," + std::to_string('0' + n % 10) + ".\n";
    return out + "0,0,0.\n0,240,0,12,4,0,49 \"Liberation Mono\"\n";
}

TEST(GridBrowser, PrinterChosenInTheMainMenuGetsTheTableAsPdf) {
    // The test needs a local cupsd. Without one it is skipped, not failed.
    if (!test_support::PrivatePrintServer::available()) GTEST_SKIP() << "no cupsd";
    test_support::PrivatePrintServer server("grid");
    ASSERT_TRUE(server.ready());
    Workspace dir;
    dir.write_bytes("gdi", page_printer_definition());
    dir.write_bytes("t.cmd", small_relation() + from_utf8(".setprn gdi\n%grd\nzbozi.rda\n%\n"));
    test_support::HeadlessOptions options;
    // CUPS_SERVER points the program's print client at the private server started for this test.
    options.environment = {"CUPS_SERVER=" + server.address()};
    // F5, "Tisk" > "Vybrat tiskárnu", the queue "grid" from the pick list; then the table printed.
    auto run = test_support::run_headless(dir, "#319 DO DO DO CR DO DO CR CR " + print_keys(6), {"t"}, options);
    // The first job the private server received must be a PDF, checked by its leading header.
    std::string pdf = server.job(0);
    ASSERT_EQ(pdf.rfind("%PDF-1.4", 0), 0u) << run.err << joined(run.rows);
    dir.write_bytes("prijato.pdf", pdf);
    std::string text;
    // pdftotext turns the PDF back into text, and timeout caps the run at 60 seconds. If popen
    // fails, text stays empty and the expectations below fail.
    if (std::FILE* p = ::popen(("timeout 60 pdftotext -enc UTF-8 -layout '" + dir.file("prijato.pdf") + "' -").c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
        ::pclose(p);
    }
    EXPECT_NE(text.find("Svoboda"), std::string::npos) << text;
    EXPECT_NE(text.find("Celkem"), std::string::npos) << text;
    EXPECT_NE(text.find("380.00"), std::string::npos) << text;
    EXPECT_FALSE(shows(run.rows, from_utf8("Tisk z GRD není k dispozici"))) << joined(run.rows);
}

TEST(GridBrowser, TheDemoOpensTheInvoicesWithItsSavedLayout) {
    // Log in, run the batch job (it makes faktura.rda), then Přehled > Faktury v mřížce.
    Workspace dir;
    for (const char* name : {"login.cmd", "davka.cmd", "init5w", "napoveda.cmd", "napoveda.hlp", "prehled_pdf.cmd", "prehled_html.cmd",
                             "mrizka.cmd", "faktura.grd"})
        std::filesystem::copy_file(std::string(TARVO_SOURCE_DIR) + "/demo/" + name, dir.file(name));
    const std::string layout = dir.read("faktura.grd");
    // The keys log in, run the batch job that builds faktura.rda, and open the invoice grid.
    ProgramRun r = test_support::run_headless(dir, "#5002 \"Novák\" CR \"tajne\" CR #5005 CR CR #5008", {});
    EXPECT_NE(r.err.find("the grid"), std::string::npos) << r.err;
    EXPECT_TRUE(shows(r.rows, "Velké faktury nad 2000 Kč")) << joined(r.rows);
    EXPECT_TRUE(shows(r.rows, "Faktura │Zákazník│=Částka-1")) << joined(r.rows);
    EXPECT_TRUE(shows(r.rows, "Vyhovuje      2440 řádků")) << joined(r.rows);
    // Opening the demo with its layout and leaving it unchanged must not rewrite faktura.grd.
    EXPECT_EQ(dir.read("faktura.grd"), layout);
}

// The grid run after statements of the procedure (the key statements).
GridRun run_grid_after(Workspace& dir, const std::string& statements, const std::string& keys,
                       const std::string& grd_lines = "zbozi.rda\n") {
    // Like run_grid, but the statements are placed between the relation's creation and the grid
    // block, and the relation is always made.
    dir.write_bytes("t.cmd", small_relation() + from_utf8(statements + "%grd\n" + grd_lines + "%\n\"po gridu\"\n"));
    GridRun r;
    r.run = test_support::run_headless(dir, keys, {"t"});
    if (dir.exists("zbozi.grd")) r.layout = dir.read("zbozi.grd");
    return r;
}

TEST(GridKeys, FunctionKeysWithTheirModifierRunTheCommandsAssigned) {
    // 0204 "Skrýt sloupec": the first column, CISLO, leaves the headings.
    struct Case {
        const char* statements;
        const char* keys;
        bool hidden;
    };
    // Each setter ties a key with its modifier to command 0204, which hides the current column
    // (CISLO at the start). A setter with only a key number, or a 0 code, takes the key back, and
    // one with no arguments takes back all keys of that modifier. hidden is true when the key
    // still runs the command.
    const Case cases[] = {
        {".grdnoneset 6,0204\n", "#320", true},
        {".grdshiftset 11,0204\n", "#391", true},
        {".grdctrlset (12,204)\n", "#394", true},
        {".grdaltset 2,0204\n", "#361", true},
        {".grdctrlset 6,0204\n", "#320", false},           // F6 plain is not Ctrl F6
        {".grdnoneset 6,0204\n.grdnoneset 6\n", "#320", false},  // taken back
        {".grdaltset 2,0204\n.grdaltset 2,0\n", "#361", false},
        {".grdshiftset 1,0204\n.grdshiftset 2,0204\n.grdshiftset\n", "#340 #341", false},  // all of Shift taken back
        {".grdshiftset 1,0204\n.grdaltset\n", "#340", true},  // taking back Alt leaves Shift
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statements);
        Workspace dir;
        GridRun r = run_grid_after(dir, c.statements, c.keys);
        EXPECT_NE(r.run.err.find("the grid"), std::string::npos) << r.run.err;
        ASSERT_GE(r.run.rows.size(), 2u);
        // The only effect looked for is CISLO leaving the headings, while JMENO must stay in every
        // case.
        EXPECT_EQ(r.run.rows[1].find("CISLO") == std::string::npos, c.hidden) << joined(r.run.rows);
        EXPECT_NE(r.run.rows[1].find("JMENO"), std::string::npos) << joined(r.run.rows);
    }
}

TEST(GridKeys, TheStatementsWorkAsTextAndCompiled) {
    // procedure_t yields the same procedure as text and compiled. Alt key 2 gets command 0204 and
    // .grdmenset 7 sets a main-menu key, and #361 is pressed in both runs.
    test_support::TwoForms forms = test_support::procedure_t(
        ".es\n_openw m (CISLO(dd:6), JMENO(re:20)) zbozi.rda\n_null m\nm.CISLO = 1\nm.JMENO = \"Nov\"\n_write m 0\n"
        "_close m\n.grdaltset (2,0204)\n.grdmenset 7\n%grd\nzbozi.rda\n%\n",
        "#361");
    const std::vector<ProgramRun> runs = test_support::run_text_and_compiled(forms);
    // Both forms must run, and each must hide CISLO.
    EXPECT_EQ(runs.size(), 2u);
    for (const ProgramRun& r : runs) {
        EXPECT_NE(r.err.find("the grid"), std::string::npos) << r.err;
        ASSERT_GE(r.rows.size(), 2u) << r.err;
        EXPECT_EQ(r.rows[1].find("CISLO"), std::string::npos) << joined(r.rows);
        EXPECT_NE(r.rows[1].find("JMENO"), std::string::npos) << joined(r.rows);
    }
}

TEST(GridKeys, AKeyForTheMainMenuAndAKeyThatEndsTheGrid) {
    {
        Workspace dir;
        // F6 opens the main menu: its group "Konec", item "Konec".
        GridRun r = run_grid_after(dir, ".grdmenset 6\n", "#320 DO DO DO DO CR CR \"bye\" CR");
        EXPECT_EQ(r.run.exit_code, 0) << r.run.err;
        EXPECT_TRUE(shows(r.run.rows, "po gridu")) << joined(r.run.rows) << r.run.err;
    }
    {
        Workspace dir;
        GridRun r = run_grid_after(dir, ".grdmenset 6\n", "#320");
        EXPECT_NE(r.run.err.find("waiting for a menu"), std::string::npos) << r.run.err;
    }
    {
        // Without `mn` bit 1 the main menu stays closed.
        Workspace dir;
        // mn:1 closes the main menu, so F6 does nothing and the run waits in the grid.
        GridRun r = run_grid_after(dir, ".grdmenset 6\n", "#320", "mn:1.\nzbozi.rda\n");
        EXPECT_NE(r.run.err.find("the grid"), std::string::npos) << r.run.err;
    }
    {
        Workspace dir;
        // .grdmenset with no argument takes the key back.
        GridRun r = run_grid_after(dir, ".grdmenset 6\n.grdmenset\n", "#320");
        EXPECT_NE(r.run.err.find("the grid"), std::string::npos) << r.run.err;
    }
    {
        // 0400 "Konec" ends the grid and the procedure goes on.
        Workspace dir;
        // F8 gets command 0400, which ends the grid, and the procedure continues.
        GridRun r = run_grid_after(dir, ".grdnoneset 8,0400\n", "#322 \"bye\" CR");
        EXPECT_EQ(r.run.exit_code, 0) << r.run.err;
        EXPECT_TRUE(shows(r.run.rows, "po gridu")) << joined(r.run.rows);
    }
}

TEST(GridKeys, AKeyNumberOrCodeOutOfRangeIsError57) {
    // Out of range: key 13, key 0, code 0999, a code that is no number, menu key 13, and a third
    // argument. Each stops the procedure with error 057 before the grid, so "po gridu" never
    // shows.
    for (const char* statement : {".grdnoneset 13,0204\n", ".grdaltset 0,0204\n", ".grdctrlset 5,0999\n",
                                  ".grdshiftset 5,x\n", ".grdmenset 13\n", ".grdnoneset 1,2,3\n"}) {
        SCOPED_TRACE(statement);
        Workspace dir;
        GridRun r = run_grid_after(dir, statement, "\"bye\" CR");
        EXPECT_TRUE(shows(r.run.rows, "Chyba číslo 057")) << joined(r.run.rows);
        EXPECT_FALSE(shows(r.run.rows, "po gridu")) << joined(r.run.rows);
    }
}

// A number of the grid's statements or switches beyond what it can be is
// error 57, never a wrapped one (4294967300 would read as 4).
TEST(GridOptions, NumbersBeyondTheirRangeAreError57) {
    // 4294967300 is 2^32 + 4. Read into 32 bits it would wrap to 4 and open on record 4, which
    // "OPR 4" would reveal.
    for (const char* lines : {"na:4294967300.\nzbozi.rda\n", "ne:99999999999.\nzbozi.rda\n"}) {
        SCOPED_TRACE(lines);
        Workspace dir;
        GridRun r = run_grid(dir, "\"bye\" CR", lines);
        EXPECT_TRUE(shows(r.run.rows, "Chyba číslo 057")) << joined(r.run.rows);
        EXPECT_FALSE(shows(r.run.rows, "OPR 4")) << joined(r.run.rows);
    }
    // The window statement with values past their range must also give error 057.
    for (const char* statement : {"grdwin(0,0,4294967300,4294967306)\n", "grdwin(0,0,24,99999999999999999999)\n"}) {
        SCOPED_TRACE(statement);
        Workspace dir;
        GridRun r = run_grid_after(dir, statement, "\"bye\" CR");
        EXPECT_TRUE(shows(r.run.rows, "Chyba číslo 057")) << joined(r.run.rows);
        EXPECT_FALSE(shows(r.run.rows, "po gridu")) << joined(r.run.rows);
    }
}

TEST(GridOptions, NaStartsOnTheRecordHandedOver) {
    struct Case {
        const char* lines;
        const char* indicator;
    };
    // na:N starts on record N. A number with no record, or no number, starts on the first. With po
    // and CISLO > 2, record 1 does not pass, so the grid starts on the first record that does: 3.
    const Case cases[] = {
        {"na:4.\nzbozi.rda\n", "OPR 4"},
        {"na:99.\nzbozi.rda\n", "OPR 1"},  // no such record: the first
        {"na.\nzbozi.rda\n", "OPR 1"},     // no record handed over
        {"na:5,po.\nzbozi.rda\n.se(CISLO > 2)\n", "OPR 5"},
        {"na:1,po.\nzbozi.rda\n.se(CISLO > 2)\n", "OPR 3"},  // record 1 does not pass
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        Workspace dir;
        GridRun r = run_grid(dir, "", c.lines);
        ASSERT_GE(r.run.rows.size(), 1u) << r.run.err;
        EXPECT_NE(r.run.rows[0].find(c.indicator), std::string::npos) << joined(r.run.rows) << r.run.err;
    }
}

TEST(GridOptions, PbBlockRunsAfterEachStoredRecord) {
    struct Case {
        const char* what;
        std::string lines;
        std::string keys;
        bool ran;
    };
    // F4 on JMENO of record 1, a new name, and Down to store it.
    const std::string edit = "VP #318 #335" + repeat(" BS", 10) + " \"Kovář\" CR DO";
    // With pb, the line after the relation name is a statement run after each stored record. Here
    // it copies a.txt to ulozeno.txt, so that file exists only if the block ran.
    const Case cases[] = {
        {"edited and stored", "pb.\nzbozi.rda\ncopy a.txt ulozeno.txt\n", edit, true},
        {"rows moved, nothing stored", "pb.\nzbozi.rda\ncopy a.txt ulozeno.txt\n", "DO DO", false},
        {"stored without the option", "zbozi.rda\n", edit, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace dir;
        dir.write_text("a.txt", "x\n");
        GridRun r = run_grid(dir, c.keys, c.lines);
        EXPECT_NE(r.run.err.find("the grid"), std::string::npos) << r.run.err;
        // Kovář must be on the screen wherever an edit was made. The moves-only case is exempt.
        EXPECT_TRUE(shows(r.run.rows, "Kovář") || c.keys == "DO DO") << joined(r.run.rows);
        EXPECT_EQ(dir.exists("ulozeno.txt"), c.ran) << joined(r.run.rows) << r.run.err;
        // No file whose name starts with "grdpb", where the block is kept, may remain in the
        // workspace.
        for (const auto& entry : std::filesystem::directory_iterator(dir.file(".")))  // the block's file goes
            EXPECT_NE(entry.path().filename().string().rfind("grdpb", 0), 0u) << entry.path();
    }
}

}  // namespace
}  // namespace tarvo::grid_e2e
