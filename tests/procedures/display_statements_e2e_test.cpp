// Display statements end to end through the real program, headless: the
// progress bar and the clock drawn on the screen dump, the palette, the
// attributes, fonts, the window and the toolbar answered without a window,
// option words that reach their facilities, and each statement's errors.
// Every procedure runs as text and compiled; both runs must leave the same screen.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/text_and_compiled.h"

namespace tarvo::procedures {
namespace {

using test_support::has_row;
using test_support::joined;
using test_support::ProgramRun;

std::vector<ProgramRun> run_both(const std::string& source, const std::vector<std::pair<std::string, std::string>>& files = {}) {
    test_support::TwoForms setup = test_support::procedure_t(".es\n" + source);
    setup.files = files;
    auto runs = test_support::run_text_and_compiled(setup);
    for (const auto& run : runs) EXPECT_EQ(run.exit_code, 0) << run.err;
    return runs;
}

TEST(DisplayStatements, ProgressBarFillsItsShareAndTheOptionWordHidesIt) {
    auto runs = run_both(
        ".init_bar 10,5,10,4\n.show_bar 1\n.init_bar 11,5,10,4\n.show_bar 2\n.init_bar 12,5,8,3\n.show_bar 3\n"
        ".disable show_bar\n.show_bar 0\n.init_bar 13,5,10,4\n.enable show_bar\n\"konec\"\n");
    EXPECT_EQ(runs[0].rows, runs[1].rows);
    for (const auto& run : runs) {
        ASSERT_GE(run.rows.size(), 12u) << joined(run.rows);
        EXPECT_EQ(run.rows[9], "    ██░░░░░░░░") << "a quarter of 10 cells: 2";
        EXPECT_EQ(run.rows[10], "    █████░░░░░");
        EXPECT_EQ(run.rows[11], "    ████████") << "switched off: .show_bar 0 drew nothing";
        EXPECT_TRUE(run.rows.size() < 13 || run.rows[12].empty()) << "nor did .init_bar\n" << joined(run.rows);
    }
}

TEST(DisplayStatements, ClockStopwatchPaletteFontsWindowAndToolbarHeadless) {
    auto runs = run_both(
        "\"zacatek\"\n.clock\n.setclock\n.noclock\n.stopwatch\n.stoptime\n\"cas '$strlen'\"\n.vgapal 1,63,0,0\n.vgacol 1,14,1\n"
        ".video\n\"video '$strlen' '$filerr'\"\n.zoom\n.gopos(10,10)\n.setfnt 0\n.setfntw 1\n.setfnts 2\n"
        ".font \"Courier New\",16\n.loadicon ikona.bmp\n\"ikona '$exstat'\"\n.entb 7\n.dstb 8\n.ertb\n"
        ".enable palette_reset\n.disable toolbar\n.disable mouse\n.enable mouse\n\"konec\"\n",
        {{"ikona.bmp", "BM"}});
    for (const auto& run : runs) {
        ASSERT_FALSE(run.rows.empty());
        // The clock at the right end of the top row, beside the first line shown.
        EXPECT_TRUE(std::regex_search(run.rows[0], std::regex("^zacatek +[0-2][0-9]:[0-5][0-9]:[0-5][0-9]$"))) << run.rows[0];
        for (const char* row : {"video 25 80", "ikona 0", "konec"}) EXPECT_TRUE(has_row(run.rows, row)) << row << "\n" << joined(run.rows);
        EXPECT_EQ(joined(run.rows).find("Chyba"), std::string::npos) << joined(run.rows);
    }
}

TEST(DisplayStatements, ArgumentsOutOfRangeAreErrors) {
    const struct {
        const char* statement;
        const char* error;
    } cases[] = {
        {".vgapal 256,0,0,0", "Chyba číslo 016: 256"},   {".vgapal 1,64,0,0", "Chyba číslo 016: 64"},
        {".vgapal 1,2,3", "Chyba číslo 016*"},           {".vgacol 95,1", "Chyba číslo 016: 95"},
        {".vgacol 1,16", "Chyba číslo 016: 16"},         {".setfnt 91", "Chyba číslo 016: 91"},
        {".gopos(1)", "Chyba číslo 016*"},               {".init_bar 26,1,10,4", "Chyba číslo 016: 26"},
        {".init_bar 1,75,10,4", "Chyba číslo 016: 10"},  {".show_bar 1", "Chyba číslo 016: no .init_bar"},
        {".entb 6", "Chyba číslo 016: 6"},               {".dstb 25", "Chyba číslo 016: 25"},
        {".loadicon neni.bmp", "Chyba číslo 111: neni.bmp"},
        {".putmouse(26,1)", "Chyba číslo 016: 26"},      {".putmouseg(640,0)", "Chyba číslo 016: 640"},
        {".setmouse(2)", "Chyba číslo 016: 2"},          {".mousevh(0,1)", "Chyba číslo 016: 0"},
        {".btb 1 0\n2 20\n.etb", "Chyba číslo 016: 20"},  {".btb\n-1\n.etb", "Chyba číslo 016: -1"},
        {".setfntw 91", "Chyba číslo 016: 91"},          {".setfnts -1", "Chyba číslo 016: -1"},
        {".font \"Liberation Mono\",3", "Chyba číslo 016: 3"}, {".font \"\"", "Chyba číslo 016*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        auto runs = run_both(std::string(c.statement) + "\n\"dal\"\n");
        EXPECT_EQ(runs[0].rows, runs[1].rows);
        for (const auto& run : runs) {
            std::string want = c.error;
            bool prefix = want.back() == '*';
            if (prefix) want.pop_back();
            bool shown = false;
            for (const auto& row : run.rows) shown |= prefix ? row.rfind(want, 0) == 0 : row == want;
            EXPECT_TRUE(shown) << joined(run.rows);
            EXPECT_FALSE(has_row(run.rows, "dal")) << joined(run.rows);
        }
    }
}

// The lines of a .btb block are the toolbar's buttons, never statements (7
// would be an unknown command); the procedure goes on after .etb. Headless
// there is no toolbar to show them.
TEST(DisplayStatements, ToolbarBlockIsReadUpToItsEndAndTheProcedureGoesOn) {
    auto runs = run_both(".btb 1 0\n  2,3\n7 0 15\n.etb\n\"po bloku\"\n.btb\n.etb\n\"vychozi\"\n");
    EXPECT_EQ(runs[0].rows, runs[1].rows);
    for (const auto& run : runs) {
        EXPECT_TRUE(has_row(run.rows, "po bloku")) << joined(run.rows);
        EXPECT_TRUE(has_row(run.rows, "vychozi")) << joined(run.rows);
        EXPECT_EQ(joined(run.rows).find("Chyba"), std::string::npos) << joined(run.rows);
    }
}

// A text procedure that ends inside the block: error 171 (a compiled one is
// refused by the compiler: "Chybí .etb za ...").
TEST(DisplayStatements, ToolbarBlockWithoutItsEndIsAnError) {
    test_support::Workspace dir;
    dir.write_text("t.cmd", ".btb 1\n0 2\n");
    ProgramRun run = test_support::run_headless(dir, "\"t\" CR \"bye\" CR", {});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_row(run.rows, "Chyba číslo 171: .etb")) << joined(run.rows);
}

TEST(DisplayStatements, MouseStatementsHeadlessAnswerAsAWindowNeverTouched) {
    auto runs = run_both(".setmouse(0)\n.setmouse(1)\n.putmouse(5,10)\n.putmouseg(10,10)\n.putmouser(1,1)\n"
                         ".mousevh(3,4)\n.getmouse\n\"mys '$strlen' '$filerr'\"\n");
    EXPECT_EQ(runs[0].rows, runs[1].rows);
    for (const auto& run : runs) EXPECT_TRUE(has_row(run.rows, "mys 0 0")) << joined(run.rows);
}

}  // namespace
}  // namespace tarvo::procedures
