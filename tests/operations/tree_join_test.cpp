// `ins` run by the real program: parent records each followed by the child
// records of their key, the level field telling them apart, children without
// a parent listed and left out.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/operations/program_fixture.h"

namespace tarvo::ops_e2e {
namespace {

using Grouped = std::tuple<std::int64_t, std::string, std::int64_t, std::int64_t>;  // level, name, N, CENA

// Reads a result relation back in record order as (level, name, N, CENA) tuples; a field holding
// no number becomes -1, so it can be told apart from a stored zero.
std::vector<Grouped> grouped(const ProgramDir& dir, const std::string& name) {
    rel::RelationContext ctx;
    auto f = rel::RelationFile::open(dir.file(name), ctx);
    const rel::RelationStructure& s = f->structure();
    std::vector<std::uint8_t> rec(f->record_length());
    std::vector<Grouped> out;
    for (std::uint32_t n = 1; n <= f->record_count(); ++n) {
        f->read(n, rec.data());
        // NAZEV is a fixed-width re:8 field padded with blanks, so the trailing blanks are
        // stripped before comparing with names such as "Brno".
        std::string text = to_utf8(rel::get_text(*s.find("NAZEV"), rec.data()));
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out.emplace_back(rel::get_number(*s.find("UROVEN"), rec.data()).value_or(-1), text,
                         rel::get_number(*s.find("N"), rec.data()).value_or(-1),
                         rel::get_number(*s.find("CENA"), rec.data()).value_or(-1));
    }
    return out;
}

TEST(TreeJoin, ParentsFollowedByTheirChildren) {
    ProgramDir dir;
    dir.relation("mesta.rda", {{"Brno", 1}, {"Praha", 2}, {"Zlin", 3}});
    // The children carry CENA instead of N, and "Ostrava" has no parent in mesta.rda, so it must
    // be reported and kept out of strom.rda.
    dir.relation("ceny.rda", {{"Brno", 10}, {"Brno", 11}, {"Ostrava", 7}, {"Zlin", 12}}, "NAZEV(re:8), CENA(dd:6))");
    auto run = dir.run("%ins\nmesta.rda\nceny.rda\n(UROVEN(dd:1), NAZEV(re:8), N(dd:6), CENA(dd:6)) strom.rda\nNAZEV\n%\n");
    EXPECT_NE(run.screen.find("Pozor tisknu chyby"), std::string::npos) << run.screen;
    EXPECT_NE(run.screen.find("Ostrava"), std::string::npos) << run.screen;
    // The counts agree with three parents, three children placed under Brno and Zlin, and one
    // child left out.
    EXPECT_NE(run.screen.find("3 + 3 / 1"), std::string::npos) << run.screen;
    // The other side's fields stay empty (zero).
    std::vector<Grouped> want = {{1, "Brno", 1, 0}, {2, "Brno", 0, 10}, {2, "Brno", 0, 11},
                                 {1, "Praha", 2, 0}, {1, "Zlin", 3, 0},  {2, "Zlin", 0, 12}};
    // Praha has no child, so it is followed directly by the next parent; each child row repeats
    // its parent's name at level 2.
    EXPECT_EQ(grouped(dir, "strom.rda"), want);
}

// With a bare target name the result takes the union of both relations' fields, and no level field
// is needed for the pairs to interleave.
TEST(TreeJoin, WithoutADefinitionTheResultHasTheFieldsOfBoth) {
    ProgramDir dir;
    dir.relation("mesta.rda", {{"Brno", 1}, {"Zlin", 3}});
    dir.relation("ceny.rda", {{"Brno", 10}, {"Zlin", 12}}, "NAZEV(re:8), CENA(dd:6))");
    auto run = dir.run("%ins\nmesta.rda\nceny.rda\nstrom.rda\nNAZEV\n%\n");
    EXPECT_NE(run.screen.find("2 + 2 / 0"), std::string::npos) << run.screen;
    rel::RelationContext ctx;
    auto f = rel::RelationFile::open(dir.file("strom.rda"), ctx);
    const rel::RelationStructure& s = f->structure();
    ASSERT_TRUE(s.find("NAZEV") && s.find("N") && s.find("CENA"));
    std::vector<std::uint8_t> rec(f->record_length());
    std::vector<std::pair<std::int64_t, std::int64_t>> values;
    for (std::uint32_t n = 1; n <= f->record_count(); ++n) {
        f->read(n, rec.data());
        values.emplace_back(rel::get_number(*s.find("N"), rec.data()).value_or(-1),
                            rel::get_number(*s.find("CENA"), rec.data()).value_or(-1));
    }
    // Each parent (N set, CENA 0) is followed by its one child (N 0, CENA set).
    EXPECT_EQ(values, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 0}, {0, 10}, {3, 0}, {0, 12}}));
}

// ceny.rda lists Zlin before Brno, so it is out of key order; the command stops on that before any
// result file exists.
TEST(TreeJoin, UnsortedChildrenEndTheCommandAndAnEmptyAnswerDoesNothing) {
    ProgramDir dir;
    dir.relation("mesta.rda", {{"Brno", 1}, {"Zlin", 3}});
    dir.relation("ceny.rda", {{"Zlin", 12}, {"Brno", 10}}, "NAZEV(re:8), CENA(dd:6))");
    auto run = dir.run("%ins\nmesta.rda\nceny.rda\n(UROVEN(dd:1), NAZEV(re:8), N(dd:6), CENA(dd:6)) strom.rda\nNAZEV\n%\n");
    EXPECT_NE(run.screen.find("setříděna"), std::string::npos) << run.screen;
    EXPECT_FALSE(dir.exists("strom.rda"));
    // An empty first answer ends `ins` at once, and the procedure goes on to print "hotovo".
    auto empty = dir.run("%ins\n\n%\n\"hotovo\"\n");
    EXPECT_NE(empty.screen.find("hotovo"), std::string::npos) << empty.screen;
}

}  // namespace
}  // namespace tarvo::ops_e2e
