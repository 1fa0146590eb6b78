// Data displays run from procedures by the real program: `dat` over a
// virtual relation described by a .VIR file, `inv` through a view (also over
// the text data of a .rdv file), `ded` with its repeated selections, and the
// command number without an operation (`eds`).
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/operations/program_fixture.h"

namespace tarvo::ops_e2e {
namespace {

// The screen lines from the first that starts with `from`, `count` of them.
std::vector<std::string> lines_from(const std::string& screen, const std::string& from, std::size_t count) {
    std::vector<std::string> all = screen_lines(screen);
    auto it = std::find_if(all.begin(), all.end(), [&](const std::string& l) { return l.rfind(from, 0) == 0; });
    std::vector<std::string> out;
    for (; it != all.end() && out.size() < count; ++it) out.push_back(*it);
    return out;
}

struct Shop : ::testing::Test {
    ProgramDir dir;
    void SetUp() override {
        dir.relation("t.rda", {{"IVAN", 1}, {"CHATA", 20}, {"HORA", 3}, {"CESTA", 40}});
        dir.relation("c.rda", {{"dvacet", 20}, {"tri", 3}}, "JMENO(re:8), K(dd:6))");
    }
};

TEST_F(Shop, VirtualDisplayJoinsTheRelationsOfTheVirFile) {
    dir.write("x.vir", "t.rda>\nc.rda\nK\nN\nNAZEV N JMENO en\n");
    auto run = dir.run("%dat\nx\nN>2:\n%\n%dat\nx.vir+\n%\nbye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    EXPECT_EQ(lines_from(run.screen, "Informace z relace", 5),
              (std::vector<std::string>{"Informace z relace t.rda", "CHATA 20 dvacet",
                                        "HORA 3 tri", "CESTA 40", "Relace má 3 řádků"}))
        << run.screen;
    // `+`: the count only.
    std::vector<std::string> all = screen_lines(run.screen);
    EXPECT_NE(std::find(all.begin(), all.end(), "Relace má 4 řádků"), all.end()) << run.screen;
}

TEST_F(Shop, ViewDisplayShowsTheViewsFieldsOfTheRelationOrOfItsTextData) {
    dir.write("v.rvs", "t.rda\nN NAZEV en\n");
    dir.write("d.rdv", "v*\nt.rda\n       7 LES\n      70 MOST\n");
    auto run = dir.run("%inv\nv\nN>10:\n%\n%inv\nv d.rdv\nN<10:\n%\nbye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    std::vector<std::string> got = lines_from(run.screen, "Informace z relace", 7);
    EXPECT_EQ(got, (std::vector<std::string>{"Informace z relace t.rda", "      20 CHATA", "      40 CESTA", "Relace má 2 řádků",
                                             "Informace z relace t.rda", "       7 LES", "Relace má 1 řádků"}))
        << run.screen;
}

TEST_F(Shop, InteractiveDisplayAsksAgainUntilAnEmptyAnswer) {
    // A new selection, `;` for every record, `:` for the same again, then Enter.
    auto run = dir.run("%ded\nt.rda\nN>10:\nN<2:\n;\n:\n\nIGNORED\n%\nbye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    std::vector<std::string> all = screen_lines(run.screen);
    std::size_t headings = static_cast<std::size_t>(std::count(all.begin(), all.end(), "Informace z relace t.rda"));
    EXPECT_EQ(headings, 4u) << run.screen;
    EXPECT_EQ(lines_from(run.screen, "Informace z relace", 4)[3], "Relace má 2 řádků") << run.screen;
    EXPECT_EQ(std::count(all.begin(), all.end(), "Relace má 4 řádků"), 2) << run.screen;
    EXPECT_EQ(std::count(all.begin(), all.end(), "IVAN 1"), 3) << run.screen;
}

TEST_F(Shop, EmptyRelationAndUnknownCommandNumber) {
    dir.relation("e.rda", {});
    auto run = dir.run("%ded\ne.rda\n\n%\n%eds\n%\nbye\n");
    std::vector<std::string> all = screen_lines(run.screen);
    EXPECT_NE(std::find(all.begin(), all.end(), " - prázdná relace"), all.end()) << run.screen;
    EXPECT_NE(run.screen.find("Chyba číslo 068"), std::string::npos) << run.screen;
}

}  // namespace
}  // namespace tarvo::ops_e2e
