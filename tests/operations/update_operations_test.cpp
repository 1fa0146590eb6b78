// Operations that change relations, indexes and files, run from procedures
// by the real program: `akk` with its listing and confirmation, `ind`, `zmt`
// with a print block, and count blocks given to `zuz` and `ari`.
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

TEST_F(Stock, FixedOutputWritesTheViewAndThePrintBlockInRecordsOfTheLength) {
    auto run = dir.run(
        "%zmt\nout.txt\n20\nt.rda\nv\nN>1\n.bpr\n.se(N>10) .pr(\"*\", NAZEV)\n.epr\n%\n"
        "%zmt\ncount.txt\n16\nt.rda\nv+\n\n\n%\nbye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    EXPECT_EQ(dir.read("out.txt"), "CHATA          20   \r\n*CHATA              \r\nHORA            3   \r\n") << run.screen;
    EXPECT_FALSE(dir.exists("count.txt"));
    EXPECT_TRUE(has_line(run.screen, "Relace má 3 řádků")) << run.screen;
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
