/*
 * Checks the keyword table and lookup from outside. It covers counts per group and the byte order
 * of the stored spellings. Every spelling makes a round trip through lookup and find_code, and a
 * table of single lines pins the group, code and end position each must give.
 */
#include "language/vocabulary/vocabulary.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace tarvo::vocabulary {
namespace {

TEST(Vocabulary, CountPerGroup) {
    // One count for each group 0..20; groups 0 and 19 have none, and the sum must be
    // kKeywordCount.
    const std::size_t expected[kGroupCount + 1] = {0,  93, 79, 113, 46, 46, 83, 58, 23, 4, 72,
                                                   16, 6,  53, 49,  5,  18, 14, 27, 0,  32};
    std::size_t total = 0;
    for (int g = 0; g <= kGroupCount; ++g) {
        EXPECT_EQ(count_in_group(g), expected[g]) << "group " << g;
        total += count_in_group(g);
    }
    EXPECT_EQ(total, kKeywordCount);
    EXPECT_EQ(keywords().size(), kKeywordCount);
}

TEST(Vocabulary, SortedByBytesAndUnique) {
    auto all = keywords();
    for (std::size_t i = 1; i < all.size(); ++i) {
        std::string a(all[i - 1].spelling), b(all[i].spelling);
        // Strictly less, so the same check also rejects a spelling stored twice.
        EXPECT_LT(a, b) << "at " << i;  // std::string compares bytes as unsigned
    }
}

// Every spelling, written as in a procedure, is found as itself; its
// primary spelling leads back to the same statement code.
TEST(Vocabulary, EverySpellingRoundTrips) {
    std::set<std::pair<int, int>> codes;
    for (const Keyword& k : keywords()) {
        std::string written(written_form(k));
        std::string line = written;
        // Give the statement an argument in the form the spelling asks for.
        if (k.spelling.back() == ' ' || k.spelling.back() == '^') line += (k.spelling.back() == '^' ? "" : "x");
        // m.end must count the two leading blanks, giving 2 plus the written length.
        Match m = lookup("  " + line);
        ASSERT_TRUE(m) << k.spelling;
        EXPECT_EQ(m.keyword, &k) << k.spelling;
        EXPECT_EQ(m.group, k.group);
        EXPECT_EQ(m.code, k.code);
        EXPECT_EQ(m.end, 2 + written.size()) << k.spelling;

        // Upper-case text finds the same keyword.
        std::string upper = line;
        // Every byte is upper-cased, so letter folding is checked across the whole spelling.
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        EXPECT_EQ(lookup(upper).keyword, &k) << upper;

        const Keyword* primary = find_code(k.group, k.code);
        ASSERT_NE(primary, nullptr) << k.spelling;
        EXPECT_TRUE(primary->primary);
        // The primary is looked up without leading blanks, with `x` appended only when its
        // spelling ends in a blank.
        EXPECT_EQ(lookup(std::string(written_form(*primary)) + (primary->spelling.back() == ' ' ? "x" : ""))
                      .keyword,
                  primary);
        codes.insert({k.group, k.code});
    }
    std::size_t primaries = std::count_if(keywords().begin(), keywords().end(),
                                          [](const Keyword& k) { return k.primary; });
    // Every code has a primary (asserted above) and the primaries number as many as the distinct
    // codes, so each (group, code) has exactly one.
    EXPECT_EQ(primaries, codes.size());
}

struct LookupCase {
    const char* text;
    int group;
    int code;
    std::size_t end;
};

class VocabularyLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(VocabularyLookup, Finds) {
    const LookupCase& c = GetParam();
    Match m = lookup(c.text);
    EXPECT_EQ(m.group, c.group) << c.text;
    EXPECT_EQ(m.code, c.code) << c.text;
    // The end position is only checked when something matched.
    if (c.group != 0) {
        EXPECT_EQ(m.end, c.end) << c.text;
    }
}

// `.pr(1)` and `.print(1)` share a code but differ in end, so one statement may have several
// spellings. `qa` alone is a keyword while `qa=1` is an assignment, and `;x=1` is not refused
// since the line starts with ';'. In `.gosub\tx` the tab matches the spelling's blank, and the end
// of `\t%TRI` counts the leading tab.
INSTANTIATE_TEST_SUITE_P(
    Cases, VocabularyLookup,
    ::testing::Values(
        // longest match wins
        LookupCase{".stopwatch", 1, 11, 10}, LookupCase{".stop", 1, 26, 5},
        LookupCase{".ifnot(a)", 6, 46, 6}, LookupCase{".if(a)", 6, 16, 3},
        LookupCase{".ifdf x", 6, 17, 6}, LookupCase{".print(1)", 17, 5, 7},
        LookupCase{".pr(1)", 17, 5, 4}, LookupCase{"cd..", 10, 34, 4},
        // complete words
        LookupCase{".close", 6, 5, 6}, LookupCase{".close #1", 6, 5, 6},
        LookupCase{".close;x", 6, 5, 6}, LookupCase{".closeftp", 2, 95, 9},
        LookupCase{".closex", 0, 0, 0}, LookupCase{"dir", 10, 10, 3},
        LookupCase{"dir,", 10, 10, 3}, LookupCase{"dirx", 0, 0, 0},
        LookupCase{"cd~", 10, 2, 3}, LookupCase{"cd+", 10, 31, 3},
        // a trailing blank must be there
        LookupCase{".goto x", 6, 15, 6}, LookupCase{".goto", 0, 0, 0},
        LookupCase{".gosub\tx", 6, 14, 7},
        // blanks and case
        LookupCase{"   .GoTo x", 6, 15, 9}, LookupCase{"\t%TRI", 4, 19, 5},
        // the '!' prefix
        LookupCase{"!.break", 1, 2, 7}, LookupCase{".break", 6, 57, 6},
        LookupCase{"!.test x", 6, 43, 7}, LookupCase{".test x", 8, 1, 6},
        LookupCase{"!.goto x", 6, 15, 7}, LookupCase{"!page", 1, 40, 5},
        // assignments to variables named like keywords
        LookupCase{"qa=1", 0, 0, 0}, LookupCase{"qa := 1", 0, 0, 0},
        LookupCase{"date = 5", 0, 0, 0}, LookupCase{"date 5", 10, 39, 5},
        LookupCase{"qa", 7, 21, 2}, LookupCase{".sets x=1", 6, 31, 6},
        LookupCase{";x=1", 9, 4, 1},
        // keywords with inner blanks and odd characters
        LookupCase{".clear $key", 6, 44, 11}, LookupCase{".put $key", 6, 54, 9},
        LookupCase{".oldwin()", 3, 31, 9}, LookupCase{"##box a", 8, 20, 2},
        LookupCase{"<=", 11, 3, 2}, LookupCase{"= x", 11, 0, 2},
        // nothing
        LookupCase{"", 0, 0, 0}, LookupCase{"   ", 0, 0, 0}, LookupCase{"hello", 0, 0, 0},
        LookupCase{".", 0, 0, 0}, LookupCase{"\xc1\xc2", 0, 0, 0}),
    test_support::case_names([](const auto& c) { return std::string(c.text); }));

}  // namespace
}  // namespace tarvo::vocabulary
