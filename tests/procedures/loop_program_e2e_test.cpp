// Loops whose bodies are only resolved assignments, `.inc`/`.dec` and
// numeric `.if(` in front of such statements run as one program once their
// statements have run. These runs check that such loops give the same
// results, errors and lines as reading statement by statement would, and
// leave the program correctly when a call in the body changes the variables.
// Each procedure runs as text and compiled; both screens agree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/text_and_compiled.h"

namespace tarvo::procedures {
namespace {

using test_support::has_row;
using test_support::joined;
using test_support::ProgramRun;

ProgramRun run_both(const std::string& source, std::vector<std::string>* logs = nullptr) {
    auto runs = test_support::run_text_and_compiled(test_support::procedure_t(source), logs);
    EXPECT_EQ(runs[0].rows, runs[1].rows) << "text and compiled screens differ";
    EXPECT_EQ(runs[0].exit_code, 0) << runs[0].err;
    EXPECT_EQ(runs[1].exit_code, 0) << runs[1].err;
    return runs[0];
}

TEST(LoopProgram, ResultsMatchTheStatementByStatementRun) {
    struct Case {
        const char* name;
        const char* source;
        const char* row;
    };
    const Case cases[] = {
        {"arithmetic, a substring and .dec over many passes",
         ".setn i=0\n.setn s=0\n.setn d=0\n.sets u=\"abcdef\"\n.sets t=\"\"\n"
         ".do(i<100000)\n.inc i\ns=i*3+1\nt=u[2:3]\n.dec d\n.end_do\n"
         ".es\n\"r 's' 't' 'd' 'i'\"\n",
         "r 300001 bc -100000 100000"},
        {"statements after `;`, after the condition and behind a label",
         ".setn i=0\n.setn a=0\n.setn b=0\n"
         ".do(i<10) .inc i\na=a+i; b=b+2*i\n.navesti: a=a+1\n.end_do\n"
         ".es\n\"r 'a' 'b' 'i'\"\n",
         "r 65 110 10"},
        {"nested loops: the inner one runs again on each outer pass",
         ".setn i=0\n.setn j=0\n.setn n=0\n"
         ".do(i<3)\n.inc i\n.setn j=0\n.do(j<4)\n.inc j\nn=n+i*j\n.end_do\n.end_do\n"
         ".es\n\"r 'n' 'i' 'j'\"\n",
         "r 60 3 4"},
        {"a condition false from the start passes over the body",
         ".setn i=5\n.setn n=0\n.do(i<5)\nn=n+1\n.end_do\n.es\n\"r 'n'\"\n",
         "r 0"},
        {"decimal places of the numbers, the constants and a bound held in a variable",
         ".setn i=0\n.setn x=0.50\n.setn n=3.5\n.do(i<n)\n.inc i\nx=x*2+0.25\n.end_do\n.es\n\"r 'x' 'i'\"\n",
         "r 11.75 4"},
        {"conditions in front of statements on their line, first true late in the run",
         ".setn i=0\n.setn a=0\n.setn b=0\n.setn c=0\n"
         ".do(i<3000)\n.inc i\n.if (i>2000) a=a+1; b=b+i\n.ifnot (i<2990) c=c+1\n.end_do\n"
         ".es\n\"r 'a' 'b' 'c'\"\n",
         "r 1000 2500500 11"},
        {".else and blocks keep the statement-by-statement run",
         ".setn i=0\n.setn a=0\n.setn b=0\n.setn c=0\n"
         ".do(i<10)\n.inc i\n.if (i>5) a=a+1 .else b=b+1\n.if (i>8)\n.begin\nc=c+1\n.end\n.end_do\n"
         ".es\n\"r 'a' 'b' 'c'\"\n",
         "r 5 5 2"},
        {"a subroutine run from the body creates a variable in the third pass",
         ".setn i=0\n.setn total=0\n.setn r=0\n"
         ".do(i<6)\n.inc i\nr=gsb(\"pridej\")\ntotal=total+100\n.end_do\n"
         ".es\n\"r 'total' 'i' 'treti'\"\n.exit\n"
         ".pridej:\ntotal=total+i\n.if (i==3) .setn treti=i*10\n.return\n",
         "r 621 6 30"},
        {"a call in the body whose locals come and go each pass",
         ".setn i=0\n.setn total=0\n.setn r=0\n"
         ".do(i<5)\n.inc i\nr=call(\"pridej\")\ntotal=total+100\n.end_do\n"
         ".es\n\"r 'total' 'i'\"\n.exit\n"
         ".pridej:()\n.setn mistni=i*2\ntotal=total+mistni\n.end_call\n",
         "r 530 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run = run_both(c.source);
        EXPECT_TRUE(has_row(run.rows, c.row)) << c.row << "\n" << joined(run.rows);
    }
}

TEST(LoopProgram, AnErrorInThePassIsReportedAtItsOwnLine) {
    // x overflows on the fourth pass: .onerr sees the line of the assignment
    // and the loop variable as that pass left it; without .onerr the log
    // names the same line.
    const std::string caught =
        ".onerr chyba\n"
        ".setn i=0\n.setn x=1\n"
        ".do(i<10)\n.inc i\nx=x*1000\n.end_do\n"
        "\"nedosazeno\"\n"
        ".exit\n"
        ".chyba:\n"
        ".es\n\"chyba 'i' '$poc1' 'x'\"\n";
    ProgramRun run = run_both(caught);
    EXPECT_TRUE(has_row(run.rows, "chyba 4 6 1000000000")) << joined(run.rows);
    EXPECT_FALSE(has_row(run.rows, "nedosazeno")) << joined(run.rows);

    const std::string reported =
        ".setn i=0\n.setn x=1\n"
        ".do(i<10)\n.inc i\nx=x*1000\n.end_do\n";
    std::vector<std::string> logs;
    run = run_both(reported, &logs);
    EXPECT_TRUE(has_row(run.rows, "t:5")) << joined(run.rows);
    for (const auto& log : logs) EXPECT_NE(log.find("x=x*1000"), std::string::npos) << log;

    // The time limit is looked at once a pass: it ends the run at `.end_do`.
    run = run_both(".setn n=0\nend 1\n.do(1 == 1)\n.inc n\n.end_do\n\"nedoslo\"\n");
    EXPECT_NE(joined(run.rows).find("Chyba číslo 999"), std::string::npos) << joined(run.rows);
    EXPECT_TRUE(has_row(run.rows, "t:5")) << joined(run.rows);
    EXPECT_FALSE(has_row(run.rows, "nedoslo")) << joined(run.rows);
}

}  // namespace
}  // namespace tarvo::procedures
