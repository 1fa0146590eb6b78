// Menus that procedures define with `.bigmen(` and `.txtmen(` and drive
// through the menu stack, run by the real program headless with the keys of
// a script, as text and compiled procedures; damaged menu files end in a
// numbered error, never in a crash or a hang.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepages/code_page.h"
#include "host/menus/menu_file.h"
#include "tests/support/program_run.h"
#include "tests/support/text_and_compiled.h"

namespace tarvo::menus_e2e {
namespace {

using test_support::has_row;
using test_support::has_row_starting;
using test_support::joined;
using test_support::ProgramRun;
using test_support::Workspace;

// Both forms of `t` with these keys: every run must show `row` and no error.
void expect_row(const std::string& source, const std::string& keys, const std::string& row) {
    SCOPED_TRACE(keys);
    for (const ProgramRun& run : test_support::run_text_and_compiled(test_support::procedure_t(source, keys + " \"bye\" CR"))) {
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(has_row(run.rows, row)) << joined(run.rows);
        EXPECT_FALSE(has_row_starting(run.rows, "Chyba")) << joined(run.rows);
    }
}

TEST(ProcedureMenus, BigAndTextMenusChooseASubMenuAndGiveTheItems) {
    const std::string source =
        ".es\n"
        ".setn b = 0\n"
        ".bigmen(1,2,4,\"Hlavní nabídka\")\n"
        "[a] Adresy~Seznam adres\n"
        "[f] Faktury~Vystavené a přijaté\n"
        "[k] Konec\n"
        "$\n"
        ".txtmen(2,5,12,\"Vystavené;Přijaté~od dodavatelů;Stornované\",\"Faktury\")\n"
        ".opnmen(1) a\n"
        ".if(a == 2) .opnmen(2) b\n"
        ".endmen\n"
        "\"volba 'a' 'b'\"\n";
    struct Case {
        const char* keys;
        const char* row;
    };
    const Case cases[] = {
        {"CR", "volba 1 0"},
        {"\"f\" DO CR", "volba 2 2"},   // the hot key opens the sub-menu, Down Enter its item 2
        {"DO CR KO CR", "volba 2 3"},
        {"DO CR ESC", "volba 2 0"},     // Esc in the sub-menu: no item
        {"\"K\"", "volba 3 0"},         // hot keys without regard to case
        {"ESC", "volba 0 0"},
    };
    for (const auto& c : cases) expect_row(source, c.keys, c.row);
}

TEST(ProcedureMenus, BackToTheMainMenuAndItsRememberedItem) {
    // After Esc in the sub-menu `.wmenu(1)` chooses again in the main menu;
    // `.setmen(` sets where the next choice starts, also after `.clsmen(`.
    const std::string source =
        ".es\n"
        ".bigmen(1,2,4,\"Hlavní\") a\n"
        "Adresy\n"
        "Faktury\n"
        "Sklad\n"
        "$\n"
        ".txtmen(2,5,12,\"Vystavené;Přijaté\")\n"
        ".opnmen(2) b\n"
        ".if(b == 0) .wmenu(1) a\n"
        ".setmen(1,3)\n"
        ".clsmen(1)\n"
        ".opnmen(1) c\n"
        ".remmen(1)\n"
        "\"volby 'a' 'b' 'c'\"\n";
    expect_row(source, "DO CR ESC NA CR CR", "volby 1 0 3");
}

TEST(ProcedureMenus, MarkedItemsComeBackWithTheChoice) {
    const std::string source =
        ".es\n"
        ".txtmen(1,2,4,\"Praha;Brno;Ostrava;Plzeň\",\"Města\",0,2) volba,oznacene\n"
        "\"volba 'volba' oznacene 'oznacene'\"\n";
    expect_row(source, "AAT DO DO IN AAT CR", "volba 4 oznacene 1;3;4");  // Alt+T marks, Insert marks and moves on
    expect_row(source, "AAT DO AAT AAU CR", "volba 2 oznacene");          // Alt+U removes the marks
}

TEST(ProcedureMenus, ScreenSaveFileIsTheStationsAndGoesWithTheMenu) {
    // The covered screen is kept in "bigSSS01.men" (SSS the station) while menu 1 is open.
    const std::string source =
        ".es\n"
        ".txtmen(1,2,4,\"Jedna;Dvě\",\"T\",0,1)\n"
        ".opnmen(1)\n"
        ".first big*.men,f\n"
        ".exmenu\n"
        ".first big*.men,g\n"
        "\"ulozeno 'f'\"\n"
        "\"smazano 'g' konec\"\n";
    for (const ProgramRun& run : test_support::run_text_and_compiled(test_support::procedure_t(source))) {
        EXPECT_EQ(run.exit_code, 0) << run.err;
        bool saved = false;
        for (const auto& row : run.rows)
            if (row.rfind("ulozeno ", 0) == 0 && row.size() > 14) {
                std::string name = row.substr(row.find_last_of('\\') + 1);
                saved = name.size() == 12 && name.rfind("big", 0) == 0 && name.substr(6) == "01.men";
            }
        EXPECT_TRUE(saved) << joined(run.rows);
        EXPECT_TRUE(has_row(run.rows, "smazano  konec")) << joined(run.rows);
    }
    // A run that ends with the menu open (the keys ran out in it) leaves no save file either.
    Workspace dir;
    dir.write_text("t.cmd", ".es\n.txtmen(1,2,4,\"Jedna;Dvě\",\"T\",0,1) volba\n");
    ProgramRun run = test_support::run_headless(dir, "", {"t"});
    EXPECT_EQ(run.exit_code, 3) << run.err;
    EXPECT_TRUE(has_row(run.rows, "      Dvě")) << joined(run.rows);  // the menu is still on the screen
    EXPECT_TRUE(dir.list("big").empty());
}

TEST(ProcedureMenus, FrameGoesAroundTheWindowAndItsTextInside) {
    Workspace dir;
    dir.write_text("t.cmd", ".es\n.okno(1,5,10,12,40,0,0)\n.opnwin(1)\n.frame \"Rámeček\"\n.xy 0,0,\"uvnitř\"\n.getkey k\n");
    ProgramRun run = test_support::run_headless(dir, "", {"t"});
    ASSERT_GE(run.rows.size(), 7u) << joined(run.rows);
    EXPECT_NE(run.rows[5].find("Rámeček"), std::string::npos) << joined(run.rows);
    EXPECT_EQ(run.rows[6], "           uvnitř") << joined(run.rows);  // one cell in from the window's corner
}

TEST(ProcedureMenus, PullDownMenuInTheMiddleOfTheScreen) {
    const std::string source = ".es\n.pdmenw\nAno\nNe\n$\n.asks odpoved\n\"odpoved 'odpoved'\"\n";
    expect_row(source, "DO CR", "odpoved Ne");
}

TEST(ProcedureMenus, BadRequestsAndTheTwentySecondMenuGiveError100) {
    const char* const cases[] = {
        ".opnmen(3) x\n",                          // not defined
        ".txtmen(1,2,4,\"A;B\")\n.wmenu(1) x\n",   // not open
        ".clsmen(22)\n",
        ".bigmen(1,2,4,\"Prázdné\")\n$\n",
        // 21 menus open: the pick list of `.askms(` finds no place on the stack.
        ".setn n = 1\n.do(n <= 21)\n.txtmen(n,1,1,\"A;B\")\n.opnmen(n)\n.inc n\n.end_do\n.askms(a,b) x\n",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        std::vector<std::string> logs;
        auto runs = test_support::run_text_and_compiled(
            test_support::procedure_t(std::string(".es\n") + c + "\"dal\"\n", "\"bye\" CR"), &logs);
        for (const ProgramRun& run : runs) {
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_FALSE(has_row(run.rows, "dal")) << joined(run.rows);
        }
        // The error log keeps the number (the menus that covered the message are gone with the command).
        for (const std::string& log : logs) EXPECT_NE(log.find(from_utf8("Chyba číslo 100")), std::string::npos) << log;
    }
}

TEST(ProcedureMenus, GridMainMenuMustBeThere) {
    Workspace dir;
    dir.write_bytes("mrizka.xmn", format_menu_file(parse_menu_source(from_utf8("[t] Tisk, tisk\n"))));
    dir.write_text("t.cmd", ".es\n.grdmen(mrizka)\n\"prvni\"\n.grdmen(chybi)\n\"druhy\"\n");
    ProgramRun run = test_support::run_headless(dir, "\"bye\" CR", {"t"});
    EXPECT_TRUE(has_row(run.rows, "prvni")) << joined(run.rows);
    EXPECT_TRUE(has_row_starting(run.rows, "Chyba číslo 044")) << joined(run.rows);
    EXPECT_FALSE(has_row(run.rows, "druhy")) << joined(run.rows);
}

// Compiled menu files with damaged counts, lengths and branch links: error
// 44 or 57 and the procedure stops; the program goes on at the command line.
TEST(ProcedureMenus, DamagedMenuFilesGiveError44Or57) {
    const std::string good = format_menu_file(parse_menu_source(from_utf8(
        "[a] Adresy, adresy\n[f] Faktury\n  [v] Vystavené, vydane\n  [p] Přijaté, prijate\n[k] Konec, konec\n")));
    auto patched = [&](std::size_t at, unsigned value) {
        std::string b = good;
        for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
        return b;
    };
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;
    };
    const Case cases[] = {
        {"empty", "", "Chyba číslo 044"},
        {"length past the end", patched(0, 0xFFFFFFFF), "Chyba číslo 044"},
        {"cut short", good.substr(0, good.size() / 2), "Chyba číslo 044"},
        {"the first record taken for the last", patched(4 + 40, 0), "Chyba číslo 057"},
        {"branch link into a record", patched(4 + 32, 3), "Chyba číslo 057"},
        {"branch link to itself", patched(4 + 32, 0), "volba"},  // 0 ends the chain: still a menu
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace dir;
        dir.write_bytes("poskozene.xmn", c.bytes);
        dir.write_text("t.cmd", ".es\n.menu(poskozene) volba\n\"volba 'volba'\"\n");
        ProgramRun run = test_support::run_headless(dir, "ESC ESC \"bye\" CR", {"t"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(has_row_starting(run.rows, c.error)) << joined(run.rows);
    }
}

}  // namespace
}  // namespace tarvo::menus_e2e
