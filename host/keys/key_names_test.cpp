/*
 * Checks the key name lookups against the table. The name-to-code cases cover letter case,
 * padding, wrong lengths, unknown names and names with code 0. The code-to-name checks cover
 * uniqueness of all three characters, round trips and which of several names is reported.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "host/keys/key_names.h"

using namespace tarvo;

TEST(KeyNames, CodesOfNames) {
    struct Case {
        const char* name;
        int code;
    } cases[] = {
        {"FF", 12},   {"FF ", 12},  {"ESC", 27},  {"esc", 27},  {"TB", 9},    {"MEZ", 32},  {"NA", 328},
        {"DE", 339},  {"CBS", 127}, {"CTB", 404}, {"CNA", 397}, {"CSN", 388}, {"CDE", 403}, {"ABS", 270},
        {"ATB", 0},   {"AZA", 407}, {"ADE", 419}, {"F1", 315},  {"F10", 324}, {"F11", 389}, {"F12", 390},
        {"SF0", 349}, {"SFB", 392}, {"CF1", 350}, {"CFA", 393}, {"AF1", 360}, {"AFB", 396}, {"AA1", 376},
        {"AA0", 385}, {"AAA", 286}, {"AAM", 306}, {"AAZ", 300}, {"CCA", 1},   {"CCZ", 26},  {"COC", 10},
        {"STB", 271}, {"SKO", 435}, {"NHV", 438}, {"LDO", 423}, {"PDO", 426}, {"CDW", 750}, {"SUP", 755},
        {"BYE", 992}, {"VSY", 997}, {"TPS", 998}, {"GPS", 991}, {"SPS", 990}, {"V01", 0},   {"V30", 0},
        {"TIM", 600}, {"KEY", 603}, {"XYZ", 0},   {"", 0},      {"E", 0},     {"ESCA", 0},  {"F1X", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(key_code_of_name(c.name), c.code) << c.name;
}

TEST(KeyNames, NamesOfCodesAndTableShape) {
    auto table = key_name_table();
    ASSERT_EQ(table.size(), 214u);
    std::set<std::string> names;
    for (const auto& k : table) {
        // All three characters are compared, so "TAB" and "TB " count as different names; a
        // repeated name makes the insert fail.
        EXPECT_TRUE(names.insert(std::string(k.name, 3)).second) << k.name;
        // Every named code maps back to a name with the same code.
        if (k.code) {
            // A round trip goes through the first name, so "TB " leads to "TAB" and back to 9.
            // This only holds if every name of a code gives that code.
            EXPECT_EQ(key_code_of_name(name_of_key_code(k.code)), k.code) << k.name;
        }
    }
    EXPECT_EQ(name_of_key_code(9), "TAB");  // the first of two names
    EXPECT_EQ(name_of_key_code(331), "VL");
    // Code 10 carries CXR, CCJ and COC, and CXR comes first in the table.
    EXPECT_EQ(name_of_key_code(10), "CXR");
    EXPECT_EQ(name_of_key_code(0), "");
    EXPECT_EQ(name_of_key_code(7777), "");
}
