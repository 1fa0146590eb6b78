// Built-in functions that reach the running session (variables named by a
// string, the keyboard, errors that do not stop the run, message boxes), end
// to end through the real program, headless; each procedure runs as text and
// compiled and both runs must leave the same screen.
#include <gtest/gtest.h>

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
using test_support::Workspace;


// Runs procedure `t` as text and compiled with the same keys; returns both runs.
std::vector<ProgramRun> run_both(const std::string& source, const std::string& keys) {
    auto runs = test_support::run_text_and_compiled(test_support::procedure_t(source, keys));
    EXPECT_EQ(runs[0].rows, runs[1].rows) << "text and compiled screens differ";
    return runs;
}

TEST(FunctionHooks, FunctionsReadVariablesKeysAndReportErrorsWithoutStopping) {
    struct Case {
        const char* name;
        const char* statements;  // after ".es"
        const char* keys;        // before the closing "bye"
        std::vector<const char*> rows;
    };
    const Case cases[] = {
        {"variables named by a string",
         ".setn x=41\n.sets jm=\"x\"\n.sett f\n.setf g\n"
         ".setn a=atpn(\"x\")+1\n.sets b=atps(\"jm\")\n.setn c=atpn(\"f\")*10+atpn(\"g\")\n.sets d=atps(\"x\")\n"
         "\"['a'] ['b'] ['c'] ['d']\"",
         "",
         {"[42] [x] [10] [41]"}},
        {"a text holding a number reads as that number",
         ".sets t=\"12.5\"\n.setn a=atpn(\"t\")*2\n\"['a']\"", "", {"[25.0]"}},
        {"key(1) waits for a key, key(0) takes the waiting one",
         ".setn k=key(1)\n.setn p=key(0)\n\"['k'] ['p']\"", "\"AB\" ", {"[65] [66]"}},
        {"asin outside -1..1 shows error 246 and the run goes on",
         ".setn z=asin(2)\n\"po asin\"", "", {"po asin", "Chyba číslo 246: 2"}},
        {"acos outside -1..1 likewise",
         ".setn z=acos(-3)\n\"po acos\"", "", {"po acos", "Chyba číslo 246: -3"}},
        {"radian option switches the angle unit",
         ".setn r=asin(1)\n.enable radian\n.setn q=asin(1)*1000\n\"['r'] ['q']\"", "", {"[90.000000] [1570.796000]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto runs = run_both(std::string(".es\n") + c.statements + "\n", std::string(c.keys) + "\"bye\" CR");
        for (const auto& run : runs) {
            EXPECT_EQ(run.exit_code, 0) << run.err;
            for (const char* row : c.rows) EXPECT_TRUE(has_row(run.rows, row)) << row << "\n" << joined(run.rows);
        }
    }
}

TEST(FunctionHooks, UnknownVariableNameStopsTheProcedureWithAMessage) {
    auto runs = run_both(".es\n.setn a=atpn(\"neni\")\n\"dál ne\"\n", "\"bye\" CR");
    for (const auto& run : runs) {
        EXPECT_TRUE(has_row(run.rows, "Chyba číslo 000: Nedefinovaná proměnná!")) << joined(run.rows);
        EXPECT_FALSE(has_row(run.rows, "dál ne")) << joined(run.rows);
    }
}

TEST(FunctionHooks, PrntErrorShowsABoxAndSetsTheErrorState) {
    const std::string source = ".es\n.setn x=41\n.sets s=prnt(x,6,\"q\")\n\"dál ne\"\n";
    // Enter closes the box; the procedure then stops with the error.
    auto runs = run_both(source, "CR \"bye\" CR");
    for (const auto& run : runs) {
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(has_row(run.rows, "Chyba číslo 000: Funkce PRNT: Nezname pismeno formatu!")) << joined(run.rows);
        EXPECT_FALSE(has_row(run.rows, "dál ne")) << joined(run.rows);
    }
    // With no key to close it, the run ends waiting for that very box.
    Workspace dir;
    dir.write_text("t.cmd", source);
    auto waiting = test_support::run_headless(dir, "", {"t"});
    EXPECT_NE(waiting.err.find("message box \"Funkce PRNT\""), std::string::npos) << waiting.err;
}

TEST(FunctionHooks, WorkersReadTheirOwnVariablesByName) {
    const std::string source =
        ".es\n"
        ".setn g=7\n"
        ".begin_thr\n"
        ".sets jm=\"g\"\n"
        ".setn v=atpn(jm)*2\n"
        "\"v='v'\"\n"
        ".end_thr\n"
        ".wait_thr\n"
        "\"po čekání\"\n";
    Workspace dir;
    dir.write_text("t.cmd", source);
    auto run = test_support::run_headless(dir, "\"bye\" CR", {"t"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_row(run.rows, "po čekání")) << joined(run.rows);
    EXPECT_EQ(to_utf8(dir.read("thread01.his")), "v=14\r\n");
}

TEST(FunctionHooks, TwoDigitYearsFollowTheConfiguredPivot) {
    // Writing 2049 and reading "45" with the pivot of option line 3
    // (columns 58-59 after a `+` in column 57) and without a configuration.
    const std::string source =
        ".es\n"
        ".sets s=ed(id(\"15.06.2049\",1),0)\n"
        ".sets r=ed(id(\"15.06.45\",0),1)\n"
        "\"['s'] ['r']\"\n";
    struct Case {
        const char* pivot;  // empty: no configuration file
        const char* row;
    };
    const Case cases[] = {{"", "[15.06#49] [15.06.1945]"}, {"50", "[15.06.49] [15.06.2045]"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pivot);
        Workspace dir;
        dir.write_text("t.cmd", source);
        if (*c.pivot)
            dir.write_text("init5w", std::string("/\n\n\n+ES-OR-EB+ED+EQ+M6+AR+BP+SS+CZ+F8+SV+EM+CH+LC+AS+M2+M3+LN+") +
                                         c.pivot + "+M4\n");
        auto run = test_support::run_headless(dir, "\"bye\" CR", {"t"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(has_row(run.rows, c.row)) << joined(run.rows);
    }
}

}  // namespace
}  // namespace tarvo::procedures
