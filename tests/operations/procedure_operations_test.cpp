// Operations run from procedures by the real program, headless: their
// answers are the lines that follow `%xxx` up to a `%` line, as text (.cmd)
// and compiled (.cmp); lines after the `%` run as statements again.
#include <gtest/gtest.h>

#include "tests/operations/program_fixture.h"

namespace tarvo::ops_e2e {
namespace {

using Row = ProgramDir::Row;

// Sort, then restriction and projection, then a statement after the last `%`.
// The sort is given one answer line too many: it is passed over, not run.
constexpr const char* kProcedure =
    "%tri\n"
    "t.rda\n"
    "NAZEV\n"
    "\"navic\"\n"
    "%\n"
    "%zuz\n"
    "t.rda\n"
    "(N(dd:6), NAZEV(re:4)) dst.rda\n"
    "N>10\n"
    "N = N * 2\n"
    "  %\n"
    "\"hotovo\"\n"
    "bye\n";

TEST(ProcedureOperations, AnswersAreTheLinesUpToThePercentLineAsTextAndCompiled) {
    for (const char* ext : {".cmd", ".cmp"}) {
        SCOPED_TRACE(ext);
        ProgramDir dir;
        dir.relation("t.rda", {{"IVAN", 1}, {"CHATA", 20}, {"HORA", 3}, {"CESTA", 40}, {"DŮM", 50}});
        ProgramDir::Run run = dir.run(kProcedure, std::string(ext) == ".cmp");
        EXPECT_EQ(run.exit_code, 0) << run.screen;
        EXPECT_EQ(dir.rows("t.rda"),
                  (std::vector<Row>{{"CESTA", 40}, {"DŮM", 50}, {"HORA", 3}, {"CHATA", 20}, {"IVAN", 1}}));
        EXPECT_EQ(dir.rows("dst.rda"), (std::vector<Row>{{"CEST", 80}, {"DŮM", 100}, {"CHAT", 40}}));
        EXPECT_NE(run.screen.find("hotovo"), std::string::npos) << run.screen;
        EXPECT_EQ(run.screen.find("navic"), std::string::npos) << run.screen;
        EXPECT_EQ(run.screen.find("Chyba"), std::string::npos) << run.screen;
    }
}

// A required answer after the `%` line: the numbered message, nothing written.
TEST(ProcedureOperations, TooFewAnswerLinesEndTheOperationWithAMessage) {
    for (const char* ext : {".cmd", ".cmp"}) {
        SCOPED_TRACE(ext);
        ProgramDir dir;
        dir.relation("t.rda", {{"B", 2}, {"A", 1}});
        const char* source = "%zuz\nt.rda\n%\nbye\n";
        ProgramDir::Run run = dir.run(source, std::string(ext) == ".cmp");
        EXPECT_NE(run.screen.find("Málo parametrů"), std::string::npos) << run.screen;
        EXPECT_EQ(dir.rows("t.rda"), (std::vector<Row>{{"B", 2}, {"A", 1}}));
    }
}

}  // namespace
}  // namespace tarvo::ops_e2e
