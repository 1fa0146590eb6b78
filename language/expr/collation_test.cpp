// Every weight group of the collation table: each letter (both cases) has
// its group's weight, the groups sort in the table's order, and a word with
// a letter of its own group (Ř, Š, Ô, ä, ...) never sorts as its base letter.
#include "language/expr/collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/codepages/code_page.h"

namespace tarvo::expr {
namespace {

struct Group {
    const char* letters;  // UTF-8, upper and lower case
    std::uint8_t weight;
};

// The letters of the internal set by weight, in their sort order.
const Group kLetterGroups[] = {
    {"AaÁá", 0x2C}, {"Ää", 0x2E}, {"Bb", 0x32},  {"Cc", 0x34}, {"Čč", 0x36}, {"DdĎď", 0x38},
    {"EeÉéĚě", 0x3C}, {"Ff", 0x42}, {"Gg", 0x44}, {"Hh", 0x46}, {"IiÍí", 0x4A}, {"Jj", 0x4E},
    {"Kk", 0x50}, {"LlĹĺĽľ", 0x52}, {"Mm", 0x56}, {"NnŇň", 0x58}, {"OoÓóÖö", 0x5C}, {"Ôô", 0x5E},
    {"Pp", 0x62}, {"Qq", 0x64}, {"Rr", 0x66}, {"ŘřŔŕ", 0x68}, {"Ss", 0x6A}, {"Šš", 0x6C},
    {"TtŤť", 0x6E}, {"UuÚúŮůÜü", 0x72}, {"Vv", 0x78}, {"Ww", 0x7A}, {"Xx", 0x7C}, {"YyÝý", 0x7E},
    {"Zz", 0x82}, {"Žž", 0x84},
};

// The group's letters in the internal set, one string each; each letter must
// be there itself, not its base letter.
std::vector<std::string> letters_of(const char* utf8) {
    std::vector<std::string> out;
    std::string text = utf8;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = 1;
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
        std::string letter = from_utf8(text.substr(i, n), kPageKoi8Cs);
        EXPECT_EQ(letter.size(), 1u) << text.substr(i, n);
        EXPECT_EQ(to_utf8(letter, kPageKoi8Cs), text.substr(i, n)) << "not in the internal set";
        out.push_back(letter.substr(0, 1));
        i += n;
    }
    return out;
}

int weight(const std::string& internal) { return kCollationWeight[static_cast<unsigned char>(internal[0])]; }

int collate(const std::string& a, const std::string& b) {
    return collate_prefix(reinterpret_cast<const std::uint8_t*>(a.data()), a.size(),
                          reinterpret_cast<const std::uint8_t*>(b.data()), b.size(), false);
}

TEST(Collation, EveryLetterHasItsGroupsWeight) {
    for (const Group& g : kLetterGroups)
        for (const std::string& l : letters_of(g.letters))
            EXPECT_EQ(weight(l), g.weight) << g.letters << ": " << to_utf8(l);
}

TEST(Collation, GroupsSortInTheTablesOrderAndNeverAsTheirBaseLetter) {
    for (std::size_t i = 1; i < std::size(kLetterGroups); ++i) {
        EXPECT_LT(kLetterGroups[i - 1].weight, kLetterGroups[i].weight) << kLetterGroups[i].letters;
        // Every letter of the earlier group sorts before every letter of the later one,
        // whatever follows it: "Rz" before "Řa", "Oz" before "Ôa".
        for (const std::string& a : letters_of(kLetterGroups[i - 1].letters))
            for (const std::string& b : letters_of(kLetterGroups[i].letters))
                EXPECT_LT(collate(a + "z", b + "a"), 0) << to_utf8(a) << " before " << to_utf8(b);
    }
    // Inside a group the weight decides first and the raw letter only breaks the tie.
    for (const Group& g : kLetterGroups) {
        std::vector<std::string> letters = letters_of(g.letters);
        for (const std::string& a : letters)
            for (const std::string& b : letters) {
                EXPECT_GT(collate(a + "b", b + "a"), 0) << to_utf8(a) << " " << to_utf8(b);
                if (a != b) {
                    EXPECT_NE(collate(a + "a", b + "a"), 0) << to_utf8(a) << " " << to_utf8(b);
                }
            }
    }
}

}  // namespace
}  // namespace tarvo::expr
