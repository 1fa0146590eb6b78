// Procedures run from inside an expression by call(name), gsb(name) and
// jump(name), end to end through the real program, headless; every
// procedure runs as text and compiled and both runs must leave the same
// screen.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/codepages/code_page.h"
#include "tests/support/program_run.h"
#include "tests/support/text_and_compiled.h"

namespace tarvo::procedures {
namespace {

using test_support::has_row;
using test_support::joined;
using test_support::ProgramRun;

using Files = std::map<std::string, std::string>;  // procedure name -> source


// Runs procedure "t" of `files`, all text and then all compiled.
std::vector<ProgramRun> run_both(const Files& files) {
    test_support::TwoForms setup;
    setup.procedures = files;
    auto runs = test_support::run_text_and_compiled(setup);
    // Screen agreement is checked here once per scenario with EXPECT, not ASSERT, so a mismatch is
    // reported and both runs still come back for the per-run checks in check().
    EXPECT_EQ(runs[0].rows, runs[1].rows) << "text and compiled screens differ";
    return runs;
}

// One scenario: the name labels failures, rows must appear in the given order but need not be
// adjacent, and absent rows must not appear anywhere on the screen.
struct Case {
    const char* name;
    Files files;
    std::vector<const char*> rows;     // shown, in this order
    std::vector<const char*> absent;   // never shown
};

// Applies one Case to the text run and to the compiled run in turn, so each expectation is checked
// twice.
void check(const Case& c) {
    SCOPED_TRACE(c.name);
    for (const auto& run : run_both(c.files)) {
        EXPECT_EQ(run.exit_code, 0) << run.err;
        // `at` is the index just past the last matched row, so each expected row is searched only
        // after the one before it; for {"v q", "krok 1", "v q"}, the second "v q" must come after
        // "krok 1".
        std::size_t at = 0;
        for (const char* row : c.rows) {
            std::size_t i = at;
            while (i < run.rows.size() && run.rows[i] != row) ++i;
            EXPECT_LT(i, run.rows.size()) << "missing in order: " << row << "\n" << joined(run.rows);
            // A missing row leaves `at` where it was, so the rows after it are still searched and
            // reported on their own.
            if (i < run.rows.size()) at = i + 1;
        }
        // Absent rows are checked against the whole screen, whatever the order.
        for (const char* row : c.absent) EXPECT_FALSE(has_row(run.rows, row)) << row << "\n" << joined(run.rows);
    }
}

TEST(ExpressionCalls, ProceduresRunFromAnExpressionAndTheStatementGoesOn) {
    // The expected values show what each function yields: call() gives 0 (r=0+5=5), gsb() gives 0
    // (q=0*2+1=1) and jump() gives 0 (j=1). The text after ';' runs once the called code has
    // returned.
    const Case cases[] = {
        {"call() runs another procedure that sets a global and shows a line; it gives 0",
         {{"t", ".es\n.setn r=call(\"p\")+5; \"po\"\n\"r='r' g='g'\"\n"},
          {"p", ".setn g=42\n.global g\n\"v p\"\n"}},
         {"v p", "po", "r=5 g=42"},
         {}},
        {"gsb() runs a subroutine of the same procedure up to .return",
         {{"t", ".es\n.setn q=gsb(\"sub\")*2+1; \"dal\"\n\"q='q' h='h'\"\n.exit\n.sub:\n.setn h=33\n\"v sub\"\n.return\n"
                "\"za return\"\n"}},
         {"v sub", "dal", "q=1 h=33"},
         {"za return"}},
        {"call() of a subroutine entry with its own frame",
         {{"t", ".es\n.setn x=1\n.setn r=call(\"pod\")\n\"x='x' r='r'\"\n.exit\n.pod:()\n.setn x=9\n\"v pod 'x'\"\n"
                ".end_call\n"}},
         {"v pod 9", "x=1 r=0"},
         {}},
        {"nested: a called procedure runs gsb() and call() itself; loops around them keep their place",
         {{"t", ".es\n.setn i=0\n.do(i < 3)\n.setn i=i+1+call(\"p\")\n\"krok 'i'\"\n.end_do\n\"konec\"\n"},
          {"p", ".es\n.setn z=gsb(\"s\")\n.exit\n.s:\n.setn z=call(\"q\")\n.return\n"},
          {"q", "\"v q\"\n"}},
         {"v q", "krok 1", "v q", "krok 2", "v q", "krok 3", "konec"},
         {}},
        {"a subroutine reaching the end of the file ends there, not the caller",
         {{"t", ".es\n.setn z=gsb(\"s\"); \"po gsb\"\n.exit\n.s:\n\"v s\"\n"}},
         {"v s", "po gsb"},
         {}},
        {"jump() goes to the label once the statement has ended",
         {{"t", ".es\n.setn j=jump(\"konec\")+1; \"nebylo\"\n\"nebylo2\"\n.konec:\n\"konec j='j'\"\n"}},
         {"konec j=1"},
         {"nebylo", "nebylo2"}},
    };
    // Each case runs in both forms through check(), which labels its failures with the case name.
    for (const auto& c : cases) check(c);
}

TEST(ExpressionCalls, AnErrorInTheCalledProcedureIsAnErrorOfTheCallingStatement) {
    // In the second case, '$poc1' is expected to be 3, which is t's `.setn r=gsb("s")` line, not
    // the line in the subroutine where .goto failed.
    const Case cases[] = {
        {"the error stops the run after what the procedure showed",
         {{"t", ".es\n.setn r=call(\"p\"); \"nedoslo\"\n\"nedoslo2\"\n"},
          {"p", "\"pred\"\n.goto nikam\n\"nedoslo3\"\n"}},
         {"pred", "Chyba číslo 176: nikam"},
         {"nedoslo", "nedoslo2", "nedoslo3"}},
        {"the caller's .onerr handles it, at the calling line",
         {{"t", ".es\n.onerr chyba\n.setn r=gsb(\"s\")\n\"nedoslo\"\n.exit\n.s:\n\"v s\"\n.goto nikam\n.return\n"
                ".chyba:\n\"chyba '$filerr' radek '$poc1'\"\n"}},
         {"v s", "chyba 176 radek 3"},
         {"nedoslo"}},
        {"an unknown procedure is error 68",
         {{"t", ".es\n.setn r=call(\"neni\")\n\"nedoslo\"\n"}},
         {"Chyba číslo 068: neni"},
         {"nedoslo"}},
    };
    for (const auto& c : cases) check(c);
}

TEST(ExpressionCalls, AnOnerrSetInsideTheCalledProcedureCatchesItsErrors) {
    // Compare the first case with the first case of the previous test: once p arms its own .onerr,
    // the error no longer reaches t, so t's statement goes on and r=0+1.
    const Case cases[] = {
        {"call(): the procedure's own label takes the error, the procedure and then the statement go on",
         {{"t", ".es\n.setn r=call(\"p\")+1; \"po volani\"\n\"r='r'\"\n"},
          {"p", ".es\n.onerr chyba\n.goto nikam\n\"nedoslo\"\n.chyba:\n\"v p chyba '$filerr' radek '$poc1'\"\n"}},
         {"v p chyba 176 radek 3", "po volani", "r=1"},
         {"nedoslo", "Chyba číslo 176: nikam"}},
        {"gsb(): a subroutine sets the label and returns from it",
         {{"t", ".es\n.setn q=gsb(\"s\"); \"po gsb\"\n.exit\n.s:\n.onerr ch\n.goto nikam\n\"nedoslo\"\n.ch:\n"
                "\"osetreno '$filerr'\"\n.return\n"}},
         {"osetreno 176", "po gsb"},
         {"nedoslo"}},
        {"the label of the outer called procedure takes an error of the one it calls in turn",
         {{"t", ".es\n.setn r=call(\"p\"); \"zpet v t\"\n"},
          {"p", ".es\n.onerr chyba\n.setn z=call(\"q\"); \"nedoslo v p\"\n.chyba:\n\"p chytil '$filerr'\"\n"},
          {"q", "\"v q\"\n.goto nikam\n\"nedoslo v q\"\n"}},
         {"v q", "p chytil 176", "zpet v t"},
         {"nedoslo v p", "nedoslo v q"}},
        {"a label the called procedure does not have: the error is reported and the run stops",
         {{"t", ".es\n.setn r=call(\"p\"); \"nedoslo\"\n"},
          {"p", ".onerr neni\n.goto nikam\n\"nedoslo v p\"\n"}},
         {"Chyba číslo 176: nikam"},
         {"nedoslo", "nedoslo v p"}},
    };
    // The last case shows that a label p does not have leaves the error unhandled, just as in the
    // previous test.
    for (const auto& c : cases) check(c);
}

}  // namespace
}  // namespace tarvo::procedures
