// Relations named by a sub-file of a container ("t.x01" in "t.x__") in the
// operations and in sum(), as the relation-variable statements take them: an
// index kept there gives the records of its base relation in its key order
// (only those it lists), any other relation kept there is read and written
// like a data file of its own. Run by the real program, text and compiled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/operations/program_fixture.h"

namespace tarvo::ops_e2e {
namespace {

using Rows = std::vector<ProgramDir::Row>;

// Over t.rda: sub-file 1 of the container t.x__, an index by NAZEV (a
// container's index takes every record), and t.ind, an index of its own by
// NAZEV over the records with N > 1 (IVAN left out).
constexpr const char* kIndex = "%ind\nt.rda\nt.x01\nNAZEV\n%\n%ind\nt.rda\nt.ind\nNAZEV\nN>1\n%\n";

TEST(SubFileOperations, AnIndexNamedAsTheSourceGivesItsBaseRecordsInKeyOrder) {
    struct Case {
        const char* what;
        const char* procedure;
        const char* result;
        Rows rows;
    };
    const Case cases[] = {
        {"restriction", "%zuz\nt.x01\ndst.rda\nN<40\nN = N + 100\n%\n", "dst.rda",
         {{"HORA", 103}, {"CHATA", 120}, {"IVAN", 101}}},
        {"restriction through an index of its own", "%zuz\nt.ind\ndst.rda\nN<40\n\n%\n", "dst.rda",
         {{"HORA", 3}, {"CHATA", 20}}},
        {"aggregation in key order", "%sum\nt.x01\n(NAZEV(re:8), N(dd:8)) soucty.rda\nNAZEV\nN\n!\n!\n\n\n\n\n%\n",
         "soucty.rda", {{"CESTA", 40}, {"HORA", 3}, {"CHATA", 20}, {"IVAN", 1}}},
        // The records it lists, in place; the base relation keeps its order.
        {"arithmetic update", "%ari\nt.ind\nN = N * 2\n%\n", "t.rda",
         {{"IVAN", 1}, {"CHATA", 40}, {"HORA", 6}, {"CESTA", 80}}},
        // A relation written as sub-file 2 of the same container, then read by that name.
        {"relation kept as a sub-file", "%zuz\nt.rda\nt.x02\nN>2\n\n%\n%zuz\nt.x02\nkopie.rda\nN<30\n\n%\n", "kopie.rda",
         {{"CHATA", 20}, {"HORA", 3}}},
    };
    for (bool compiled : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (compiled ? " .cmp" : " .cmd"));
            ProgramDir dir;
            dir.relation("t.rda", {{"IVAN", 1}, {"CHATA", 20}, {"HORA", 3}, {"CESTA", 40}});
            auto run = dir.run(std::string(kIndex) + c.procedure + "bye\n", compiled);
            EXPECT_EQ(run.exit_code, 0) << run.screen;
            EXPECT_EQ(run.screen.find("Chyba"), std::string::npos) << run.screen;
            EXPECT_EQ(dir.rows(c.result), c.rows) << run.screen;
        }
    }
}

TEST(SubFileOperations, SumReadsASubFileByNameAndAnIndexAsTheRecordsItLists) {
    for (bool compiled : {false, true}) {
        SCOPED_TRACE(compiled ? ".cmp" : ".cmd");
        ProgramDir dir;
        dir.relation("t.rda", {{"IVAN", 1}, {"CHATA", 20}, {"HORA", 3}, {"CESTA", 40}});
        auto run = dir.run(std::string(kIndex) +
                               "%zuz\nt.rda\nt.x02\nN<30\n\n%\n"
                               ".es\n.setn s = sum(\"t.x01\",\"N\",0)\n.setn n = sum(\"t.ind\",\"N\",1)\n"
                               ".setn k = sum(\"t.x02\",\"N\",0)\n\"souhrn 's' 'n' 'k'\"\nbye\n",
                           compiled);
        EXPECT_EQ(run.exit_code, 0) << run.screen;
        EXPECT_NE(run.screen.find("souhrn 64 3 24"), std::string::npos) << run.screen;
    }
}

// Names that do not lead to a relation: the operation ends with the error
// and writes nothing; sorting an index is refused.
TEST(SubFileOperations, MissingSubFilesAndSortingAnIndexAreErrors) {
    struct Case {
        const char* procedure;
        const char* error;
    };
    const Case cases[] = {
        {"%zuz\nt.x07\ndst.rda\n\n\n%\n", "Chyba číslo 044: t.x07: error 254"},  // the container has no sub-file 7
        {"%zuz\njine.x01\ndst.rda\n\n\n%\n", "Chyba číslo 044"},  // no container at all
        {"%tri\nt.x01\nN\n%\n", "Chyba číslo 182"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.procedure);
        ProgramDir dir;
        dir.relation("t.rda", {{"IVAN", 1}, {"CHATA", 20}});
        auto run = dir.run(std::string(kIndex) + c.procedure + "bye\n");
        EXPECT_NE(run.screen.find(c.error), std::string::npos) << run.screen;
        EXPECT_FALSE(dir.exists("dst.rda"));
        EXPECT_EQ(dir.rows("t.rda"), (Rows{{"IVAN", 1}, {"CHATA", 20}}));
    }
}

}  // namespace
}  // namespace tarvo::ops_e2e
