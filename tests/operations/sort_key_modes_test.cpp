// Sorting a relation by a text key with each comparison modifier, end to end
// through `tri`: "+" orders by the number a text starts with and then, texts
// of one number or of none, by the collation, so a column of names sorted
// with "+" (as the grid writes its keys) still comes out alphabetical.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/operations/program_fixture.h"

namespace tarvo::ops_e2e {
namespace {

std::vector<std::string> names(const std::vector<ProgramDir::Row>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.first);
    return out;
}

struct KeyCase {
    const char* key;
    std::vector<std::string> expected;
};

TEST(SortKeyModes, TextKeysInTheOrderOfTheirModifier) {
    const std::vector<ProgramDir::Row> rows = {{"Zoe", 1}, {"10 b", 2}, {"adam", 3}, {"9 b", 4},
                                               {"Chyba", 5}, {"10 a", 6}, {"Hana", 7}, {"Adam", 8}};
    const std::vector<KeyCase> cases = {
        // numbers first by value, equal numbers and the texts without one by the collation ("ch" after "h")
        {"NAZEV+", {"Adam", "adam", "Hana", "Chyba", "Zoe", "9 b", "10 a", "10 b"}},
        {"NAZEV+-", {"10 b", "10 a", "9 b", "Zoe", "Chyba", "Hana", "adam", "Adam"}},
        {"NAZEV", {"10 a", "10 b", "9 b", "Adam", "adam", "Hana", "Chyba", "Zoe"}},
        {"NAZEV#", {"10 a", "10 b", "9 b", "Adam", "Chyba", "Hana", "Zoe", "adam"}},
    };
    for (const KeyCase& c : cases) {
        ProgramDir dir;
        dir.relation("t.rda", rows);
        ProgramDir::Run run = dir.run(std::string("%tri\nt.rda\n") + c.key + "\n%\nbye\n");
        ASSERT_EQ(run.exit_code, 0) << run.screen;
        EXPECT_EQ(names(dir.rows("t.rda")), c.expected) << c.key << "\n" << run.screen;
    }
}

}  // namespace
}  // namespace tarvo::ops_e2e
