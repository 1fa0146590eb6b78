// Operations that change relations, indexes and files, run from procedures
// by the real program: `akk` with its listing and confirmation, `ind`, `zmt`
// with a print block, count blocks given to `zuz` and `ari`, and `kal`.
#include <gtest/gtest.h>

#include <algorithm>

#include "relations/indexes/index_file.h"
#include "tests/operations/program_fixture.h"

namespace tarvo::ops_e2e {
namespace {

using Rows = std::vector<ProgramDir::Row>;

bool has_line(const std::string& screen, const std::string& line) {
    std::vector<std::string> all = screen_lines(screen);
    return std::find(all.begin(), all.end(), line) != all.end();
}

struct Stock : ::testing::Test {
    ProgramDir dir;
    void SetUp() override {
        dir.relation("t.rda", {{"IVAN", 1}, {"CHATA", 20}, {"HORA", 3}});
        dir.write("v.rvs", "t.rda\nNAZEV N en\n");
        // IVAN as it is, CHATA changed, HORA to be deleted (N = 0), two new records.
        dir.write("d.rdv", "v*\nt.rda\nIVAN          1\nCHATA        25\nHORA          0\nNOVY          7\nDUB           9\n");
    }
};

TEST_F(Stock, ViewUpdateListsTheChangesAndWritesThemOnlyWhenConfirmed) {
    struct Case {
        const char* confirm;
        Rows after;
    };
    const Case cases[] = {
        {"ne", {{"IVAN", 1}, {"CHATA", 20}, {"HORA", 3}}},
        {"ano", {{"IVAN", 1}, {"CHATA", 25}, {"NOVY", 7}, {"DUB", 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.confirm);
        SetUp();
        auto run = dir.run(std::string("%akk\nd\nNAZEV\n\nN==0\n") + c.confirm + "\n%\nbye\n");
        EXPECT_EQ(run.exit_code, 0) << run.screen;
        EXPECT_EQ(dir.rows("t.rda"), c.after) << run.screen;
        std::vector<std::string> all = screen_lines(run.screen);
        auto at = std::find(all.begin(), all.end(), "Doplněné řádky AKK do t.rda");
        ASSERT_NE(at, all.end()) << run.screen;
        std::vector<std::string> listing(at, std::min(all.end(), at + 12));
        EXPECT_EQ(listing, (std::vector<std::string>{"Doplněné řádky AKK do t.rda", "******Opravené řádky******",
                                                     "Stav před opravou:", "CHATA 20", "Stav po opravě:",
                                                     "CHATA 25", "Stav před opravou:", "HORA 3",
                                                     "****Zrušen****", "******Nové řádky******", "NOVY 7",
                                                     "DUB 9"}))
            << run.screen;
    }
}

TEST_F(Stock, ViewUpdateBlockRunsOnEveryRecordADataLineReaches) {
    auto run = dir.run("%akk\nd\nNAZEV\n.co(N = N * 10)\n\na\n%\nbye\n");
    EXPECT_EQ(dir.rows("t.rda"), (Rows{{"IVAN", 10}, {"CHATA", 250}, {"HORA", 0}, {"NOVY", 70}, {"DUB", 90}})) << run.screen;
}

TEST_F(Stock, ViewUpdateWithABadDataLineWritesNothing) {
    dir.write("d.rdv", "v*\nt.rda\nCHATA        25\nHORA        x3x\nNOVY          7\n");
    auto run = dir.run("%akk\nd\nNAZEV\n\n\na\n%\nbye\n");
    EXPECT_NE(run.screen.find("Chyba číslo 118"), std::string::npos) << run.screen;
    EXPECT_EQ(dir.rows("t.rda"), (Rows{{"IVAN", 1}, {"CHATA", 20}, {"HORA", 3}})) << run.screen;
}

TEST_F(Stock, ViewUpdateGivesEachDataLineOneRecordOfItsKey) {
    // Two records hold the key CHATA: the data lines of that key reach them in
    // file order, one record each, and a line beyond them is a new record. The
    // block runs once for every record reached, also on a field outside the view.
    struct Case {
        const char* view;
        const char* data;
        Rows after;
    };
    const Case cases[] = {
        {"t.rda\nNAZEV N en\n", "v*\nt.rda\nCHATA        25\nCHATA        35\nCHATA        45\n",
         {{"CHATA", 26}, {"HORA", 3}, {"CHATA", 36}, {"CHATA", 46}}},
        {"t.rda\nNAZEV en\n", "v*\nt.rda\nCHATA\nCHATA\n", {{"CHATA", 21}, {"HORA", 3}, {"CHATA", 31}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        dir.relation("t.rda", {{"CHATA", 20}, {"HORA", 3}, {"CHATA", 30}});
        dir.write("v.rvs", c.view);
        dir.write("d.rdv", c.data);
        auto run = dir.run("%akk\nd\nNAZEV\n.co(N = N + 1)\n\na\n%\nbye\n");
        EXPECT_EQ(run.exit_code, 0) << run.screen;
        EXPECT_EQ(dir.rows("t.rda"), c.after) << run.screen;
    }
}

TEST_F(Stock, IndexCommandBuildsTheIndexAndAsksAgainForAWrongKeyList) {
    dir.relation("t.rda", {{"IVAN", 1}, {"CHATA", 20}, {"HORA", 3}, {"CESTA", 40}});
    auto run = dir.run("%ind\nt.rda\nt.ind\nNIC\nN-\nN>2\n%\nbye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    ASSERT_TRUE(dir.exists("t.ind")) << run.screen;
    rel::RelationContext ctx;
    auto x = rel::IndexFile::open(dir.file("t.ind"), ctx);
    EXPECT_EQ(x->record_numbers(), (std::vector<std::uint32_t>{4, 2, 3})) << run.screen;
    EXPECT_NE(run.screen.find("Chyba číslo 069: NIC"), std::string::npos) << run.screen;

    // An index in a container, then the container rebuilt by its name alone.
    run = dir.run("%ind\nt.rda\nt.x01\nNAZEV\n%\n%ind\nt.rda\nt.x__\n%\nbye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    ASSERT_TRUE(dir.exists("t.x__")) << run.screen;
    auto c = rel::IndexFile::open(dir.file("t.x01"), ctx);
    EXPECT_EQ(c->record_numbers(), (std::vector<std::uint32_t>{4, 3, 2, 1})) << run.screen;
    EXPECT_EQ(c->sorted_count(), 4u);
}

TEST_F(Stock, IndexCommandAfterAPlusIndexesAnotherRelationByTheSameKeys) {
    dir.relation("t.rda", {{"IVAN", 1}, {"CHATA", 20}, {"HORA", 3}, {"CESTA", 40}});
    dir.relation("u.rda", {{"a", 5}, {"b", 50}, {"c", 7}}, "JMENO(re:8), N(dd:6))");
    // NAZEV is a field of t only: the key list is asked again, then N- fits both.
    auto run = dir.run("%ind\nt.rda\nt.ind+\nu.rda\nu.ind\nNAZEV\nN-\nN>2\n%\nbye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    EXPECT_NE(run.screen.find("Chyba číslo 069: NAZEV"), std::string::npos) << run.screen;
    ASSERT_TRUE(dir.exists("t.ind") && dir.exists("u.ind")) << run.screen;
    rel::RelationContext ctx;
    EXPECT_EQ(rel::IndexFile::open(dir.file("t.ind"), ctx)->record_numbers(), (std::vector<std::uint32_t>{4, 2, 3}));
    EXPECT_EQ(rel::IndexFile::open(dir.file("u.ind"), ctx)->record_numbers(), (std::vector<std::uint32_t>{2, 3, 1}));

    // A sub-file of a container and a file of its own in one definition: 311, nothing built.
    run = dir.run("%ind\nt.rda\nt.x01+\nu.rda\nu2.ind\nN\n%\nbye\n");
    EXPECT_NE(run.screen.find("Chyba číslo 311"), std::string::npos) << run.screen;
    EXPECT_FALSE(dir.exists("t.x__"));
    EXPECT_FALSE(dir.exists("u2.ind"));
}

TEST_F(Stock, FixedOutputWritesTheViewAndThePrintBlockInRecordsOfTheLength) {
    auto run = dir.run(
        "%zmt\nout.txt\n20\nt.rda\nv\nN>1\n.bpr\n.se(N>10) .pr(\"*\", NAZEV)\n.epr\n%\n"
        "%zmt\ncount.txt\n16\nt.rda\nv+\n\n\n%\nbye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    EXPECT_EQ(dir.read("out.txt"), "CHATA          20   \r\n*CHATA              \r\nHORA            3   \r\n") << run.screen;
    EXPECT_FALSE(dir.exists("count.txt"));
    EXPECT_TRUE(has_line(run.screen, "Relace má 3 řádků")) << run.screen;
}

TEST_F(Stock, FixedOutputFromTheViewsTextDataWithOrWithoutLineEnds) {
    // The .rdv after the view gives the records (its lines, not the relation's).
    struct Case {
        const char* name;
        const char* bytes;
    };
    const Case cases[] = {
        {"out.txt<", "CHATA          25   NOVY            7   DUB             9   "},
        {"out.txt\"", "CHATA          25   \r\nNOVY            7   \r\nDUB             9   \r\n"},
        {"out.txt", "CHATA          25   \r\nNOVY            7   \r\nDUB             9   \r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = dir.run(std::string("%zmt\n") + c.name + "\n20\nt.rda\nv d.rdv\nN>1\n\n%\nbye\n");
        EXPECT_EQ(run.exit_code, 0) << run.screen;
        EXPECT_EQ(dir.read("out.txt"), c.bytes) << run.screen;
    }
    auto run = dir.run("%zmt\ncount.txt\n20\nt.rda\nv d.rdv+\nN>1\n\n%\nbye\n");
    EXPECT_TRUE(has_line(run.screen, "Relace má 3 řádků")) << run.screen;
    EXPECT_FALSE(dir.exists("count.txt"));
}

TEST_F(Stock, FixedOutputPrintItemsTakeExpressionsAndFormats) {
    auto run = dir.run("%zmt\nout.txt\n24\nt.rda\n\nN>1\n.pr(N%z4, \"|\", (N*2)%6, \"|\" NAZEV)\n%\nbye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    EXPECT_EQ(dir.read("out.txt"), "0020|    40|CHATA       \r\n0003|     6|HORA        \r\n") << run.screen;

    // Items that are none of these: their numbered error, and no file.
    struct Bad {
        const char* items;
        const char* error;
    };
    const Bad bad[] = {{"N*2", "Chyba číslo 016"}, {"NIC", "Chyba číslo 069"}, {"N%q", "Chyba číslo 016"}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.items);
        run = dir.run(std::string("%zmt\nbad.txt\n24\nt.rda\n\n\n.pr(") + b.items + ")\n%\nbye\n");
        EXPECT_NE(run.screen.find(b.error), std::string::npos) << run.screen;
        EXPECT_FALSE(dir.exists("bad.txt"));
    }
}

TEST_F(Stock, CalculatorTakesLinesAndBlocksFromTheProcedure) {
    // An expression, statements, a count block over several lines; the empty
    // answer ends it and the lines after it up to `%` are passed over.
    for (bool compiled : {false, true}) {
        SCOPED_TRACE(compiled ? ".cmp" : ".cmd");
        auto run = dir.run(
            "%kal\nqa = 6\nqa * 7\n.bco\n.do()\nqa = qa * 2\nqa > 100\n.break\n.end_do\n.eco\nqa + 1\n\n555\n%\nbye\n",
            compiled);
        EXPECT_EQ(run.exit_code, 0) << run.screen;
        std::vector<std::string> all = screen_lines(run.screen);
        auto at = std::find(all.begin(), all.end(), "qa = 6");
        ASSERT_NE(at, all.end()) << run.screen;
        EXPECT_EQ(std::vector<std::string>(at, std::min(all.end(), at + 4)),
                  (std::vector<std::string>{"qa = 6", "42", "qa = 192", "193"}))
            << run.screen;
        EXPECT_EQ(run.screen.find("555"), std::string::npos) << run.screen;
    }
}

TEST_F(Stock, CountBlocksOverSeveralAnswerLinesRunForEveryRecord) {
    // zuz: a group under a condition; ari: a loop left by .break. As text and compiled.
    for (bool compiled : {false, true}) {
        SCOPED_TRACE(compiled ? ".cmp" : ".cmd");
        dir.relation("t.rda", {{"IVAN", 1}, {"CHATA", 20}, {"HORA", 3}});
        auto run = dir.run(
            "%zuz\nt.rda\ndst.rda\n\n.bco\nN > 2\n.begin\nN = N * 2\n.end\n.else\nN = 0\n.eco\n%\n"
            "%ari\nt.rda\n.bco\n.do()\nN = N + 1\nN > 9\n.break\n.end_do\n.eco\n%\nbye\n",
            compiled);
        EXPECT_EQ(run.exit_code, 0) << run.screen;
        EXPECT_EQ(dir.rows("dst.rda"), (Rows{{"IVAN", 0}, {"CHATA", 40}, {"HORA", 6}})) << run.screen;
        EXPECT_EQ(dir.rows("t.rda"), (Rows{{"IVAN", 10}, {"CHATA", 21}, {"HORA", 10}})) << run.screen;
    }
}

}  // namespace
}  // namespace tarvo::ops_e2e

namespace tarvo::ops_e2e {
namespace {

// `ari` and `sum` over a relation joined to another by `>` (steps 16-18):
// the block and the sums see the joined fields, and the steps after the join
// take the answers meant for them.
TEST(JoinedSources, ArithmeticUpdateAndAggregationReadTheJoinedRelation) {
    ProgramDir dir;
    dir.relation("o.rda", {{"A", 1}, {"A", 2}, {"B", 5}});
    dir.relation("p.rda", {{"A", 10}, {"B", 3}}, "K(re:8), CENA(dd:6))");
    auto run = dir.run("%ari\no.rda>\np.rda\nK\nNAZEV\nN = N * CENA\n%\n"
                       "%sum\no.rda>\np.rda\nK\nNAZEV\ns.rda\nNAZEV\nN\n!\n!\n\n%\nbye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    EXPECT_EQ(dir.rows("o.rda"), (Rows{{"A", 10}, {"A", 20}, {"B", 15}})) << run.screen;
    EXPECT_EQ(dir.rows("s.rda"), (Rows{{"A", 30}, {"B", 15}})) << run.screen;
}

}  // namespace
}  // namespace tarvo::ops_e2e
