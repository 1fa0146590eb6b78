// Menus run from procedures by the real program, headless, with the keys of
// a script: a compiled menu file walked into its sub-menus, the menu bar a
// procedure builds, as text (.cmd) and compiled (.cmp) procedures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepages/code_page.h"
#include "host/menus/menu_file.h"
#include "tests/support/compile_text.h"
#include "tests/support/program_run.h"

namespace tarvo::menus_e2e {
namespace {

using test_support::has_row;
using test_support::has_row_starting;
using test_support::joined;
using test_support::ProgramRun;
using test_support::Workspace;

constexpr const char* kMenuSource =
    "[a] Adresy~Seznam adres, adresy\n"
    "[f] Faktury\n"
    "  [v] Vystavené, vydane 2024\n"
    "  [p] Přijaté, prijate\n"
    "[k] Konec, konec\n";

using test_support::compile;

// Procedure `t` as text or compiled, with the menu file and the procedures
// the menu items name.
ProgramRun run_procedure(const std::string& source, const std::string& keys, bool compiled) {
    Workspace dir;
    dir.write_bytes("hlavni.xmn", format_menu_file(parse_menu_source(from_utf8(kMenuSource))));
    dir.write_text("adresy.cmd", "\"bezi adresy\"\n");
    dir.write_text("prijate.cmd", "\"bezi prijate\"\n");
    dir.write_text("otevri.cmd", "\"bezi otevri\"\n");
    if (compiled) dir.write_bytes("t.cmp", compile(source));
    else dir.write_text("t.cmd", source);
    return test_support::run_headless(dir, keys + " \"bye\" CR", {"t"});
}

TEST(ProcedureMenus, CompiledMenuFileGivesTheChosenCommand) {
    struct Case {
        const char* keys;
        const char* row;
    };
    const Case cases[] = {
        {"CR", "volba adresy"},                  // the first item
        {"\"fv\"", "volba vydane 2024"},         // hot keys walk into the sub-menu
        {"DO CR DO CR", "volba prijate"},        // the same with the arrows
        {"\"f\" ESC ESC", "volba"},              // Esc twice: nothing chosen
        {"\"k\"", "volba konec"},
    };
    const std::string source = ".es\n.menu(hlavni) volba\n\"volba 'volba'\"\n";
    for (bool compiled : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.keys) + (compiled ? " compiled" : " text"));
            ProgramRun run = run_procedure(source, c.keys, compiled);
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_TRUE(has_row(run.rows, c.row)) << joined(run.rows);
            EXPECT_FALSE(has_row_starting(run.rows, "Chyba")) << joined(run.rows);
            // The menu windows closed and gave the screen back.
            for (const auto& r : run.rows) EXPECT_EQ(r.find("Faktury"), std::string::npos) << joined(run.rows);
        }
    }
}

TEST(ProcedureMenus, ChosenCommandRunsAsAProcedureAndTheCallerGoesOn) {
    const std::string source = ".menu(hlavni)\n\"po menu\"\n.menu(*f)\n\"konec\"\n";
    for (bool compiled : {false, true}) {
        SCOPED_TRACE(compiled ? "compiled" : "text");
        // "a" runs adresy; "*f" opens the sub-menu directly, where Down Enter runs prijate.
        ProgramRun run = run_procedure(source, "\"a\" DO CR", compiled);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        std::vector<std::string> shown;
        for (const auto& r : run.rows)
            if (r == "bezi adresy" || r == "po menu" || r == "bezi prijate" || r == "konec") shown.push_back(r);
        EXPECT_EQ(shown, (std::vector<std::string>{"bezi adresy", "po menu", "bezi prijate", "konec"}))
            << joined(run.rows);
    }
}

TEST(ProcedureMenus, MissingMenuFileAndBadRequestsGiveTheirErrors) {
    struct Case {
        const char* statement;
        const char* error;
    };
    const Case cases[] = {
        {".menu(chybi)", "Chyba číslo 044"},
        {".menu(*x)", "Chyba číslo 100"},  // no menu held yet
        {".menu(hlavni", "Chyba číslo 100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        ProgramRun run = run_procedure(std::string(c.statement) + "\n\"dal\"\n", "", false);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(has_row_starting(run.rows, c.error)) << joined(run.rows);
        EXPECT_FALSE(has_row(run.rows, "dal")) << "the error ends the procedure\n" << joined(run.rows);
    }
}

TEST(ProcedureMenus, MenuBarFromTheFollowingLinesAndItsChoices) {
    const std::string source =
        ".es\n"
        ".winmenu\n"
        "Soubor\n"
        "  Otevřít~Otevře soubor, otevri\n"
        ".; a comment line\n"
        "  Zavřít, zavri\n"
        "Konec, konec\n"
        "$\n"
        ".waitwinmenu volba\n"
        "\"volba 'volba'\"\n"
        ".waitwinmenu\n"
        "\"po liste\"\n"
        ".dwinmenu\n"
        ".waitwinmenu druha\n"
        "\"druha 'druha'\"\n";
    for (bool compiled : {false, true}) {
        SCOPED_TRACE(compiled ? "compiled" : "text");
        // Item 3 is "Zavřít"; other keys are passed over; item 2 runs "otevri".
        ProgramRun run = run_procedure(source, "#5003 \"x\" #5002", compiled);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(has_row(run.rows, "volba zavri")) << joined(run.rows);
        EXPECT_TRUE(has_row(run.rows, "bezi otevri")) << joined(run.rows);
        EXPECT_TRUE(has_row(run.rows, "po liste")) << joined(run.rows);
        // Without a bar there is nothing to wait for.
        EXPECT_TRUE(has_row(run.rows, "druha")) << joined(run.rows);
        EXPECT_FALSE(has_row_starting(run.rows, "Soubor")) << "menu lines never run as statements";
        EXPECT_FALSE(has_row_starting(run.rows, "Chyba")) << joined(run.rows);
    }
}

// The menu compiler run from a procedure: from a source file, and from the
// menu text the procedure carries; the compiled menu is then run.
TEST(ProcedureMenus, MenuCompilerFromAFileAndFromCarriedText) {
    struct Case {
        const char* answers;
        const char* menu;
        const char* keys;
        const char* row;
    };
    const Case cases[] = {
        {"zdroj\nzezdroje.xmn\n", "zezdroje", "\"fp\"", "volba prijate"},
        {"*\nvlastni\n[a] Adresy, adresy\n[k] Konec, konec\n$\n", "vlastni", "\"k\"", "volba konec"},
        {"zdroj\n\n", "", "\"a\"", "volba adresy"},  // the station's default file, whatever its number
    };
    for (bool compiled : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.menu) + (compiled ? " compiled" : " text"));
            const std::string source = std::string(".es\n%mnu\n") + c.answers + "%\n.menu(" + c.menu +
                                       ") volba\n\"volba 'volba'\"\n";
            Workspace dir;
            dir.write_text("zdroj.mnu", kMenuSource);
            if (compiled) dir.write_bytes("t.cmp", compile(source));
            else dir.write_text("t.cmd", source);
            ProgramRun run = test_support::run_headless(dir, std::string(c.keys) + " \"bye\" CR", {"t"});
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_TRUE(has_row(run.rows, c.row)) << joined(run.rows);
            EXPECT_FALSE(has_row_starting(run.rows, "Chyba")) << joined(run.rows);
            if (*c.menu) EXPECT_TRUE(dir.exists(std::string(c.menu) + ".xmn"));
            else EXPECT_EQ(dir.list("men").size(), 1u);
        }
    }
}

// A pick list of values the procedure gives: the text or the number chosen.
TEST(ProcedureMenus, PickListOfValuesGivesTextOrNumber) {
    struct Case {
        const char* keys;
        const char* row;
    };
    const Case cases[] = {
        {"DO CR DO DO CR", "text Brno cislo 3"},
        {"CR ESC", "text Praha cislo 0"},
        {"ESC KO CR", "text  cislo 3"},  // End goes to the last value
    };
    const std::string source =
        ".es\n"
        ".askms(Praha~hlavní město, Brno, Ostrava) mesto\n"
        ".askmn(Praha, Brno, Ostrava) poradi\n"
        "\"text 'mesto' cislo 'poradi'\"\n";
    for (bool compiled : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.keys) + (compiled ? " compiled" : " text"));
            ProgramRun run = run_procedure(source, c.keys, compiled);
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_TRUE(has_row(run.rows, c.row)) << joined(run.rows);
        }
    }
}

// Two menu compilations in one procedure: each reads its own answers.
TEST(ProcedureMenus, EveryMenuCompilationReadsItsOwnAnswers) {
    const std::string source =
        ".es\n%mnu\nzdroj\nprvni\n%\n%mnu\n*\ndruhe\n[k] Konec, konec\n$\n%\n"
        ".menu(prvni) a\n.menu(druhe) b\n\"volby 'a' 'b'\"\n";
    for (bool compiled : {false, true}) {
        SCOPED_TRACE(compiled ? "compiled" : "text");
        Workspace dir;
        dir.write_text("zdroj.mnu", kMenuSource);
        if (compiled) dir.write_bytes("t.cmp", compile(source));
        else dir.write_text("t.cmd", source);
        ProgramRun run = test_support::run_headless(dir, "\"fp\" \"k\" \"bye\" CR", {"t"});
        EXPECT_TRUE(has_row(run.rows, "volby prijate konec")) << joined(run.rows);
        EXPECT_FALSE(has_row_starting(run.rows, "Chyba")) << joined(run.rows);
    }
}

// The bar stays after the procedure ends: a choice at "TI:" runs the item's command.
TEST(ProcedureMenus, MenuBarChoiceAtTheCommandLineRunsItsCommand) {
    const std::string source = ".winmenu\nSoubor\n  Otevřít, otevri\n$\n\"bar hotov\"\n";
    ProgramRun run = run_procedure(source, "#5001 #5002", false);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_row(run.rows, "bar hotov")) << joined(run.rows);
    EXPECT_TRUE(has_row(run.rows, "bezi otevri")) << joined(run.rows);
    EXPECT_FALSE(has_row_starting(run.rows, "Chyba")) << "an item that only opens its popup runs nothing\n"
                                                       << joined(run.rows);
}

}  // namespace
}  // namespace tarvo::menus_e2e
