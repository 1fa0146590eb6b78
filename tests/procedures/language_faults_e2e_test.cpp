// Statements that went wrong in use, end to end: the procedures run headless
// through the real program as text (.cmd) and compiled (.cmp), and both runs
// must leave the same screen (a few cases are of one form only and say why).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/compile_text.h"
#include "tests/support/program_run.h"
#include "tests/support/text_and_compiled.h"

namespace tarvo::procedures {
namespace {

using test_support::has_row;
using test_support::joined;
using test_support::ProgramRun;
using test_support::TwoForms;
using test_support::Workspace;

using Files = std::vector<std::pair<std::string, std::string>>;

// Both forms of `t`; the screens must agree and both runs end normally.
std::vector<ProgramRun> run_both(const std::string& source, const Files& files = {},
                                 std::vector<std::string>* logs = nullptr) {
    TwoForms setup = test_support::procedure_t(source);
    setup.files = files;
    // Every run here gets a 30-second time limit.
    setup.options.seconds = 30;
    // `logs` is passed through so a caller can inspect the error logs of both runs.
    std::vector<ProgramRun> runs = test_support::run_text_and_compiled(setup, logs);
    EXPECT_EQ(runs[0].rows, runs[1].rows) << "text and compiled screens differ";
    // Exit code 0 is expected even when a procedure stops with an error; the error shows on the
    // screen and the program still ends normally.
    for (const ProgramRun& run : runs) EXPECT_EQ(run.exit_code, 0) << run.err;
    return runs;
}

// Counts exact matches, so a test can require that a row appears exactly once rather than only
// somewhere.
int count_rows(const std::vector<std::string>& rows, const std::string& row) {
    int n = 0;
    for (const auto& r : rows) n += r == row;
    return n;
}

// An empty condition, with or without a space, holds for .if and never for .ifnot; an .ifnot()
// followed by a .begin/.end block skips the whole block.
TEST(EmptyCondition, IfHoldsAndIfnotNever) {
    const std::string source =
        ".if() \"prazdna plati\"\n"
        ".ifnot() \"nikdy\"\n"
        ".if( ) \"s mezerou\" .else \"jinak\"\n"
        ".ifnot()\n"
        ".begin\n"
        "\"blok nikdy\"\n"
        ".end\n"
        "\"konec\"\n";
    for (const ProgramRun& run : run_both(source)) {
        EXPECT_TRUE(has_row(run.rows, "prazdna plati")) << joined(run.rows);
        EXPECT_TRUE(has_row(run.rows, "s mezerou")) << joined(run.rows);
        EXPECT_TRUE(has_row(run.rows, "konec")) << joined(run.rows);
        for (const char* never : {"nikdy", "jinak", "blok nikdy"}) EXPECT_FALSE(has_row(run.rows, never)) << never;
    }
}

// The ';' ends the .data line, so "za data" runs as a statement of its own. .datax writes ' a;b'
// and substitutes 'x' into the line. The third .read finds the end of the file, so '$eof' shows y.
TEST(TextFiles, DataEndsAtTheSemicolonDataxTakesTheRestOfTheLine) {
    TwoForms setup = test_support::procedure_t(
        ".es\n"
        ".sets x = \"X\"\n"
        ".open #1 out.txt\n"
        ".data #1 prvni; \"za data\"\n"
        ".datax #1 druhy 'x'; a;b\n"
        ".close #1\n"
        ".openr #1 out.txt\n"
        ".read #1 r\n\"1:'r'\"\n"
        ".read #1 r\n\"2:'r'\"\n"
        ".read #1 r\n\"3:'$eof'\"\n");
    for (const ProgramRun& run : test_support::run_text_and_compiled(setup)) {
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(has_row(run.rows, "za data")) << joined(run.rows);
        EXPECT_TRUE(has_row(run.rows, "1:prvni")) << joined(run.rows);
        EXPECT_TRUE(has_row(run.rows, "2:druhy X; a;b")) << joined(run.rows);
        EXPECT_TRUE(has_row(run.rows, "3:y")) << joined(run.rows);
    }
}

TEST(TextFiles, ReadEndsALineAtAFormFeed) {
    // "a", then the form feed at the start of a line as a line of its own
    // (its line end belongs to it), "b", "c" ended by a form feed, which
    // starts a line of its own again before "d".
    const std::string source =
        ".es\n"
        ".openr #1 in.txt\n"
        ".read #1 r\n\"1:'r'\"\n"
        ".read #1 r\n.test r\n\"2:'$strlen'\"\n"
        ".read #1 r\n\"3:'r'\"\n"
        ".read #1 r\n\"4:'r'\"\n"
        ".read #1 r\n.test r\n\"5:'$strlen' '$eof'\"\n"
        ".read #1 r\n\"6:'r'\"\n"
        ".read #1 r\n\"7:'$eof'\"\n";
    // Seven reads over four text lines: the two form feeds each come back as a line one character
    // long, so reads 2 and 5 show a '$strlen' of 1, and '$eof' is still n after read 5.
    for (const ProgramRun& run : run_both(source, {{"in.txt", "a\f\r\nb\r\nc\fd\n"}})) {
        for (const char* row : {"1:a", "2:1", "3:b", "4:c", "5:1 n", "6:d", "7:y"})
            EXPECT_TRUE(has_row(run.rows, row)) << row << "\n" << joined(run.rows);
    }
}

// Each run writes one log, the text run first. t's second line calls u, and u's second line is
// .break 1, so every level is named by its file and line, with the outer level first.
TEST(ErrorLog, NamesEachLevelByTheFileOpened) {
    TwoForms setup;
    setup.procedures["t"] = "\"a\"\nu\n";
    setup.procedures["u"] = "\"b\"\n.break 1\n";
    std::vector<std::string> logs;
    test_support::run_text_and_compiled(setup, &logs);
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_NE(logs[0].find("t.cmd:00002 \r\nu.cmd:00002 "), std::string::npos) << logs[0];
    EXPECT_NE(logs[1].find("t.cmp:00002 \r\nu.cmp:00002 "), std::string::npos) << logs[1];
}

TEST(Chain, FromACompiledProcedurePrefersTheCompiledFile) {
    // Both u.cmd and u.cmp exist, and they show different rows, so the row that appears tells
    // which file .chain opened.
    for (bool compiled : {false, true}) {
        SCOPED_TRACE(compiled ? "from t.cmp" : "from t.cmd");
        Workspace dir;
        const std::string t = "\"zacatek\"\n.chain u\n";
        if (compiled) dir.write_bytes("t.cmp", test_support::compile(t));
        else dir.write_text("t.cmd", t);
        dir.write_text("u.cmd", "\"u jako text\"\n");
        dir.write_bytes("u.cmp", test_support::compile("\"u prelozeny\"\n"));
        ProgramRun run = test_support::run_headless(dir, "\"bye\" CR", {"t"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(has_row(run.rows, compiled ? "u prelozeny" : "u jako text")) << joined(run.rows);
        EXPECT_FALSE(has_row(run.rows, compiled ? "u jako text" : "u prelozeny")) << joined(run.rows);
    }
}

TEST(Ktcmp, WithoutAnOptionTheProcedureStops) {
    for (const ProgramRun& run : run_both("ktcmp x\n\"dal\"\n", {{"x.cmd", "\"x\"\n"}})) {
        EXPECT_FALSE(has_row(run.rows, "dal")) << joined(run.rows);
        EXPECT_TRUE(has_row(run.rows, "t:1")) << joined(run.rows);
    }
}

// a is set in the session before ktcmp runs, so the #if and #ifnot sections of x.cmd are decided
// by it when x is compiled. '$exstat' must show 1, and then the compiled x.cmp runs.
TEST(Ktcmp, ConditionalSectionsOfTheSourceUseTheSessionsVariables) {
    const std::string source =
        ".es\n"
        ".setn a = 2\n"
        "ktcmp x /sr\n"
        "\"vysledek '$exstat'\"\n"
        "x.cmp\n";
    const Files files = {{"x.cmd",
                          "#if(a == 2)\n\"prelozena dvojka\"\n#else\n\"jina vetev\"\n#endif\n"
                          "#ifnot(a == 2)\n\"ne\"\n#endif\n\"konec x\"\n"}};
    for (const ProgramRun& run : run_both(source, files)) {
        EXPECT_TRUE(has_row(run.rows, "vysledek 1")) << joined(run.rows);
        EXPECT_TRUE(has_row(run.rows, "prelozena dvojka")) << joined(run.rows);
        EXPECT_TRUE(has_row(run.rows, "konec x")) << joined(run.rows);
        EXPECT_FALSE(has_row(run.rows, "jina vetev")) << joined(run.rows);
        EXPECT_FALSE(has_row(run.rows, "ne")) << joined(run.rows);
    }
}

TEST(Macros, DefinedCalledAndDeleted) {
    // Called as statements and, with `.enable macro`, by the line reader;
    // the separator is the character after the name.
    for (const char* enable : {"", ".enable macro\n"}) {
        // The same source runs once with macro calls enabled and once without.
        SCOPED_TRACE(*enable ? "macro calls enabled" : "as statements");
        const std::string source = std::string(enable) +
                                   ".es\n"
                                   ".macro box x,y\n"
                                   "\"box 'x' a 'y'\"\n"
                                   ".end_macro\n"
                                   "\"po definici\"\n"
                                   "##box jedna dva\n"
                                   "##box;tri;ctyri\n"
                                   ".macro #\n"
                                   ".onerr chyba\n"
                                   "##box pet sest\n"
                                   "\"nedojde\"\n"
                                   ".exit\n"
                                   ".chyba:\n"
                                   "\"chyba '$filerr'\"\n";
        // The separator follows the name: "##box jedna dva" splits at spaces and "##box;tri;ctyri"
        // at ';'. After `.macro #`, box is no longer known, so the next call goes to the handler
        // as error 446 and its body never shows.
        for (const ProgramRun& run : run_both(source)) {
            for (const char* row : {"po definici", "box jedna a dva", "box tri a ctyri", "chyba 446"})
                EXPECT_TRUE(has_row(run.rows, row)) << row << "\n" << joined(run.rows);
            EXPECT_FALSE(has_row(run.rows, "nedojde")) << joined(run.rows);
            EXPECT_FALSE(has_row(run.rows, "box pet a sest")) << joined(run.rows);
        }
    }
}

TEST(Macros, ALabelSearchRunsNoMacroCall) {
    // The macro is defined after the jump: a search that read `##m` through
    // the line reader would call an unknown macro.
    const std::string source =
        ".enable macro\n"
        ".goto dal\n"
        "\"preskoceno\"\n"
        ".dal:\n"
        "\"za navestim\"\n"
        ".macro m\n"
        "\"v makru\"\n"
        ".end_macro\n"
        "##m\n"
        "\"konec\"\n";
    // The jump skips "preskoceno", and the call after the definition still runs the macro.
    for (const ProgramRun& run : run_both(source)) {
        for (const char* row : {"za navestim", "v makru", "konec"})
            EXPECT_TRUE(has_row(run.rows, row)) << row << "\n" << joined(run.rows);
        EXPECT_FALSE(has_row(run.rows, "preskoceno")) << joined(run.rows);
    }
}

TEST(Macros, ALabelSearchTakesOnlyTheActiveBranchOfASection) {
    // The same label in both branches: the jump goes to the branch the reader
    // delivers (A is not defined; the condition names a variable set later).
    // Text only: a compiled procedure holds the labels of one branch.
    const std::string source =
        ".goto start\n"
        "\"nedojde\"\n"
        "#if(pozdeji == 1)\n"
        ".mezi:\n"
        "#endif\n"
        "#ifdef A\n"
        ".start:\n"
        "\"vetev A\"\n"
        ".exit\n"
        "#else\n"
        ".start:\n"
        "\"vetev B\"\n"
        ".exit\n"
        "#endif\n";
    // Written straight to t.cmd and run once, because only the text form keeps both branches.
    Workspace dir;
    dir.write_text("t.cmd", source);
    ProgramRun run = test_support::run_headless(dir, "\"bye\" CR", {"t"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_row(run.rows, "vetev B")) << joined(run.rows);
    EXPECT_FALSE(has_row(run.rows, "vetev A")) << joined(run.rows);
    EXPECT_FALSE(has_row(run.rows, "nedojde")) << joined(run.rows);
}

TEST(Translation, MarkedStringsOfLinesReadBeforeTheTableAreTranslatedToo) {
    // The loop's line is read (and kept) on the first pass, before the table
    // is loaded; the second pass must see it translated.
    const std::string source =
        ".open #1 out.txt\n"
        ".setn i = 0\n"
        ".do(i < 2)\n"
        ".inc i\n"
        ".data #1 volba $\"Ano\" a $$\"Ne\" a $\"Jine\"\n"
        ".if(i == 1) .translate 1 jazyk.txt\n"
        ".end_do\n"
        ".close #1\n"
        ".es\n"
        ".onerr chyba\n"
        ".translate 1 chybi.txt\n"
        ".exit\n"
        ".chyba:\n"
        "\"chyba '$filerr'\"\n";
    for (bool compiled : {false, true}) {
        SCOPED_TRACE(compiled ? ".cmp" : ".cmd");
        Workspace dir;
        dir.write_text("jazyk.txt", "Ano\nYes\nJa\n\nNe\nNo\nNein\n");
        // The same source runs as t.cmd and as a t.cmp compiled from it, with the same translation
        // table beside it.
        if (compiled) dir.write_bytes("t.cmp", test_support::compile(source));
        else dir.write_text("t.cmd", source);
        ProgramRun run = test_support::run_headless(dir, "\"bye\" CR", {"t"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        // Pass one writes the line before the table is loaded, so it is unchanged. On pass two
        // $"Ano" becomes Yes and $$"Ne" becomes "No" with its quotes kept; $"Jine" is not in the
        // table and stays as written.
        EXPECT_EQ(dir.read("out.txt"), "volba $\"Ano\" a $$\"Ne\" a $\"Jine\"\r\nvolba Yes a \"No\" a $\"Jine\"\r\n");
        // The missing chybi.txt must reach the handler as error 111.
        EXPECT_TRUE(has_row(run.rows, "chyba 111")) << joined(run.rows);
    }
}

TEST(Substitution, FlagsTakeTheirWordsAndTheWidthRule) {
    const std::string source =
        ".es\n"
        ".sett f\n"
        ".setf g\n"
        "\"a:'f' 'g'\"\n"
        "\"b:'f%l' 'g%l'\"\n"
        "\"c:'{3}f'/'{4}g'/\"\n"
        "\"d:'{1}f'\"\n";
    // A flag alone shows y or n, and %l shows true or false. A width of 3 or 4 gives "Ano" and "Ne
    // " padded to 4, while a width of 1 falls back to "y".
    for (const ProgramRun& run : run_both(source)) {
        for (const char* row : {"a:y n", "b:true false", "c:Ano/Ne  /", "d:y"})
            EXPECT_TRUE(has_row(run.rows, row)) << row << "\n" << joined(run.rows);
    }
}

TEST(OnErr, AnErrorInsideTheHandlerEndsTheProcedure) {
    const std::string source =
        ".onerr chyba\n"
        "neznama_procedura\n"
        "\"nedojde\"\n"
        ".exit\n"
        ".chyba:\n"
        "\"v obsluze\"\n"
        "jina_neznama\n"
        "\"za chybou v obsluze\"\n";
    std::vector<std::string> logs;
    for (const ProgramRun& run : run_both(source, {}, &logs)) {
        EXPECT_EQ(count_rows(run.rows, "v obsluze"), 1) << joined(run.rows);
        EXPECT_FALSE(has_row(run.rows, "nedojde")) << joined(run.rows);
        EXPECT_FALSE(has_row(run.rows, "za chybou v obsluze")) << joined(run.rows);
        EXPECT_TRUE(has_row(run.rows, "t:7")) << joined(run.rows);
    }
    for (const auto& log : logs) EXPECT_NE(log.find("jina_neznama"), std::string::npos) << log;
}

TEST(OnErr, ASecondOnerrArmsTheHandlerAgain) {
    const std::string source =
        ".es\n"
        ".setn n = 0\n"
        ".onerr chyba\n"
        ".znovu:\n"
        "neznama_procedura\n"
        "\"nedojde\"\n"
        ".exit\n"
        ".chyba:\n"
        ".inc n\n"
        "\"obsluha 'n'\"\n"
        ".if(n < 3) .begin\n"
        ".onerr chyba\n"
        ".goto znovu\n"
        ".end\n"
        "\"hotovo\"\n";
    // Each pass re-arms .onerr before jumping back, so the handler runs for n = 1, 2 and 3; at n =
    // 3 the .if fails and "hotovo" shows.
    for (const ProgramRun& run : run_both(source)) {
        for (const char* row : {"obsluha 1", "obsluha 2", "obsluha 3", "hotovo"})
            EXPECT_TRUE(has_row(run.rows, row)) << row << "\n" << joined(run.rows);
        EXPECT_FALSE(has_row(run.rows, "nedojde")) << joined(run.rows);
    }
}

TEST(OnErr, ACalledProceduresHandlerGivesBackTheCallersAndPassesItsOwnErrorsOn) {
    struct Case {
        const char* t;
        const char* u;
        std::vector<const char*> rows;
    };
    const Case cases[] = {
        // An error inside u's handler ends u; t's handler takes it.
        {".es\n.onerr venku\nu\n\"nedojde t\"\n.exit\n.venku:\n\"venku '$filerr'\"\n",
         ".onerr uvnitr\nneznama_u\n\"nedojde u\"\n.exit\n.uvnitr:\n\"uvnitr\"\n.break 1\n\"nedojde u\"\n",
         {"uvnitr", "venku 290"}},
        // u ended normally: t's handler is back.
        {".es\n.onerr venku\nu\nneznama_t\n\"nedojde t\"\n.exit\n.venku:\n\"venku '$filerr'\"\n",
         ".onerr jinde\n\"u hotovo\"\n.exit\n.jinde:\n\"nedojde u\"\n",
         {"u hotovo", "venku 68"}},
    };
    // Both procedures are set directly because u must exist beside t; the screens of the two forms
    // must match.
    for (const Case& c : cases) {
        TwoForms setup;
        setup.procedures["t"] = c.t;
        setup.procedures["u"] = c.u;
        setup.options.seconds = 30;
        std::vector<ProgramRun> runs = test_support::run_text_and_compiled(setup);
        EXPECT_EQ(runs[0].rows, runs[1].rows);
        for (const ProgramRun& run : runs) {
            EXPECT_EQ(run.exit_code, 0) << run.err;
            for (const char* row : c.rows) EXPECT_TRUE(has_row(run.rows, row)) << row << "\n" << joined(run.rows);
            EXPECT_FALSE(has_row(run.rows, "nedojde t")) << joined(run.rows);
            EXPECT_FALSE(has_row(run.rows, "nedojde u")) << joined(run.rows);
        }
    }
}

TEST(OutOfMemory, EndsTheProcedureAsEveryErrorDoes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Skipped under address or thread sanitizer builds, as the message states.
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
#endif
    // The program under an address-space limit; a text doubled until it no
    // longer fits. The subroutine's frame frees it when the procedure ends.
    Workspace bin;
    // The wrapper lowers the virtual memory limit to 400000 KB with ulimit -v, then replaces
    // itself with the program, passing on every argument.
    bin.write_bytes("limited.sh", "#!/bin/sh\nulimit -v 400000\nexec '" + test_support::program_path() + "' \"$@\"\n");
    // Gives the owner read, write and execute rights so the script can be run.
    std::filesystem::permissions(bin.file("limited.sh"), std::filesystem::perms::owner_all);
    // The text starts at 16 characters and doubles each pass: after 24 passes it holds 256 MiB,
    // and the next a + a needs 512 MiB, over the limit well before the 40 passes end.
    const std::string fill =
        ".plnit:(\n"
        ".sets a = \"0123456789abcdef\"\n"
        ".setn i = 0\n"
        ".do(i < 40)\n"
        ".inc i\n"
        ".sets a = a + a\n"
        ".end_do\n"
        "\"konec smycky\"\n"
        ".end_call\n";
    struct Case {
        const char* head;
        const char* row;
    };
    const Case cases[] = {{".es\n.call plnit()\n\"nedojde\"\n.exit\n", "t:10"},
                          {".es\n.onerr chyba\n.call plnit()\n\"nedojde\"\n.exit\n.chyba:\n\"chyba '$filerr'\"\n", "chyba 32"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        TwoForms setup = test_support::procedure_t(std::string(c.head) + fill);
        setup.options.program = bin.file("limited.sh");
        setup.options.seconds = 30;
        for (const ProgramRun& run : test_support::run_text_and_compiled(setup)) {
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_TRUE(has_row(run.rows, c.row)) << joined(run.rows);
            EXPECT_FALSE(has_row(run.rows, "konec smycky")) << joined(run.rows);
            EXPECT_FALSE(has_row(run.rows, "nedojde")) << joined(run.rows);
        }
    }
}

TEST(Headless, KeyScriptRunningOutInAProcedurePromptEndsWithExitThree) {
    // Each prompt statement is tried with an empty key script: the run must end with exit code 3
    // and the stated message before "nedojde".
    for (const char* prompt : {".ask a Pokracovat\n", ".asks s Jmeno\n", ".askn n Pocet\n"}) {
        SCOPED_TRACE(prompt);
        TwoForms setup = test_support::procedure_t(std::string(prompt) + "\"nedojde\"\n", "");
        setup.options.seconds = 30;
        for (const ProgramRun& run : test_support::run_text_and_compiled(setup)) {
            EXPECT_EQ(run.exit_code, 3) << run.err;
            EXPECT_NE(run.err.find("key script exhausted while waiting for the prompt"), std::string::npos) << run.err;
            EXPECT_FALSE(has_row(run.rows, "nedojde")) << joined(run.rows);
        }
    }
}

TEST(UnexpectedFailure, IsANumberedErrorOfItsStatementAndTheRunGoesOn) {
    // A form whose geometry pair does not fit a number: whatever the reader
    // meets there is an error of the statement, which the handler takes.
    const std::string source =
        "_openw m (JMENO(re:20)) zak.rda\n_null m\nm.JMENO = \"Novak\"\n_write m 0\n_close m\n"
        ".onerr chyba\n%vst\nvelky\n%\n\"nedoslo\"\n.exit\n.chyba:\n"
        ".if($filerr > 0) \"chyba cislo\"\n\"dale\"\n";
    // velky.rvf holds the geometry pair {99999999999,1}; run.err is printed too, so a failure
    // shows both the screen and the error output.
    for (const ProgramRun& run : run_both(source, {{"velky.rvf", "zak\nJMENO\n{99999999999,1}\n"}})) {
        EXPECT_TRUE(has_row(run.rows, "chyba cislo")) << joined(run.rows) << run.err;
        EXPECT_TRUE(has_row(run.rows, "dale")) << joined(run.rows);
        // Control goes to the handler and on to "dale", so the error did not end the run.
        EXPECT_FALSE(has_row(run.rows, "nedoslo")) << joined(run.rows);
    }
}

}  // namespace
}  // namespace tarvo::procedures
