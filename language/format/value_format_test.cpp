/*
 * Tests parse_format_letters and format_value together through sub, which also requires that the
 * whole letter string is read and accepted. prnt_mode is tested on each letter, and each number
 * mode is applied to one number at a fixed width.
 */
#include "language/format/value_format.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

// Format letters as a substitution item writes them (the text after '%').
std::string sub(const Value& v, std::string_view letters, const FormatContext& ctx = {}) {
    ParsedFormat p = parse_format_letters(letters);
    EXPECT_TRUE(p.ok) << letters;
    EXPECT_EQ(p.used, letters.size()) << letters;
    return format_value(v, p.spec, ctx);
}

TEST(ValueFormat, NumbersWithEveryLetter) {
    // The number is scaled by its second argument, so the values are -1234567.89 and 42.5.
    Value big = Value::of_number(Number(-123456789, 2));  // -1234567.89
    Value small = Value::of_number(Number(425, 1));        // 42.5
    Value zero = Value::of_number(Number(0, 2));
    struct Case {
        const Value* v;
        const char* letters;
        const char* text;
    };
    // "z12" puts zeros after the sign, "k14" right-aligns a comma number, and "5" is too narrow
    // for -1234567.89, so it becomes stars.
    const Case cases[] = {
        {&small, "", "42.5"},
        {&small, "8", "    42.5"},
        {&small, "z8", "000042.5"},
        {&big, "z12", "-01234567.89"},
        {&small, "n", "42.5"},
        {&zero, "n6", "      "},
        {&zero, "n", ""},
        {&zero, "6", "  0.00"},
        {&big, "u", "-1 234 567.89"},
        {&big, "k", "-1234567,89"},
        {&big, "k14", "   -1234567,89"},
        {&zero, "kn5", "     "},
        {&small, "kn", "42,5"},
        {&big, "kx'", "-1'234'567,89"},
        {&big, "nx.", "-1.234.567.89"},
        {&small, "x", "2A"},
        {&small, "c8", "  42.5  "},
        {&small, "h8", "42.5"},
        {&big, "5", "*****"},  // too wide: never cut
        {&small, "r6", "  42.5"},
    };
    for (const Case& c : cases) EXPECT_EQ(sub(*c.v, c.letters), c.text) << c.letters;
}

TEST(ValueFormat, DatesFlagsAndText) {
    // A plain number holding a day code is written as a date only because of the 'd' or 't'
    // letter.
    Value day = Value::of_number(Number::integer(day_code(2000, 1, 1)));
    Value month = Value::of_number(Number::integer(month_code(1999, 12)));
    FormatContext pivot30;
    pivot30.year_pivot = 30;
    // With the default pivot a 2000s year is written with '#'; with pivot 30 it takes '.'.
    EXPECT_EQ(sub(day, "d"), "01.01#00");
    EXPECT_EQ(sub(day, "d", pivot30), "01.01.00");
    EXPECT_EQ(sub(day, "t"), "01.01.2000");
    EXPECT_EQ(sub(day, "d10"), "01.01#00  ");
    EXPECT_EQ(sub(month, "o"), "12.99");
    EXPECT_EQ(sub(Value::of_day(day_code(1999, 12, 31)), ""), "31.12.99");
    EXPECT_EQ(sub(Value::of_date_time(date_time(day_code(2024, 5, 6), {7, 8, 9, 1})), ""), "06.05.2024 07:08:09.1");
    EXPECT_EQ(sub(Value::of_date_time(date_time(day_code(2024, 5, 6), {7, 8, 9, 1})), "13"), "06.05.2024 07");

    // At natural width or widths below 3 flags are "y" and "n"; from width 3 they are "Ano" and
    // "Ne"; 'l' gives "true" and "false".
    Value yes = Value::of_flag(true), no = Value::of_flag(false);
    EXPECT_EQ(sub(yes, ""), "y");
    EXPECT_EQ(sub(no, "2"), "n ");
    EXPECT_EQ(sub(yes, "3"), "Ano");
    EXPECT_EQ(sub(no, "4"), "Ne  ");
    EXPECT_EQ(sub(yes, "l"), "true");
    EXPECT_EQ(sub(no, "l"), "false");

    Value s = Value::of_text("abc   ");
    EXPECT_EQ(sub(s, ""), "abc");
    EXPECT_EQ(sub(s, "4"), "abc ");
    EXPECT_EQ(sub(s, "2"), "ab");
    EXPECT_EQ(sub(s, "r5"), "abc  ");  // trailing blanks are part of the text
    EXPECT_EQ(sub(Value::of_text("ab"), "r5"), "   ab");
    EXPECT_EQ(sub(Value::of_text("ab"), "c6"), "  ab  ");
}

TEST(ValueFormat, LetterParsing) {
    // Reading stops at the blank, so used covers only "kn12".
    ParsedFormat p = parse_format_letters("kn12 rest");
    EXPECT_EQ(p.spec.mode, 4);
    EXPECT_TRUE(p.spec.zero_blank);
    EXPECT_EQ(p.spec.width, 12);
    EXPECT_EQ(p.used, 4u);
    // The '{' stops reading and is not counted, so the caller can evaluate the width after the
    // letters.
    p = parse_format_letters("d{w}");
    EXPECT_TRUE(p.spec.as_day);
    EXPECT_TRUE(p.width_follows);
    EXPECT_EQ(p.used, 1u);
    p = parse_format_letters("dq");
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.used, 1u);
    p = parse_format_letters("u.");
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.used, 1u);
}

TEST(ValueFormat, PrntModes) {
    const char* letters[] = {"", "z", "n", "t", "u", "k", "d", "o"};
    // The position in the list equals the mode number.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(prnt_mode(letters[i]), i) << letters[i];
    EXPECT_EQ(prnt_mode("K"), 5);
    EXPECT_EQ(prnt_mode("q"), -1);
    EXPECT_EQ(prnt_mode("zz"), -1);
    // Each mode on one number.
    Value v = Value::of_number(Number(123456, 2));
    // The last two entries are not checked by the loop; modes 6 and 7 are tested separately below.
    const char* expected[] = {"   1234.56", "0001234.56", "   1234.56", "  1 234.56",
                              "   1234,56", "  1 234,56", "", ""};
    for (int mode = 0; mode < 6; ++mode) {
        FormatSpec spec;
        spec.mode = mode;
        spec.width = 10;
        EXPECT_EQ(format_value(v, spec, {}), expected[mode]) << mode;
    }
    FormatSpec spec;
    spec.mode = 6;
    // Mode 6 writes a plain integer as a date with no 'd' letter.
    EXPECT_EQ(format_value(Value::of_integer(day_code(1999, 12, 31)), spec, {}), "31.12.99");
    spec.mode = 7;
    EXPECT_EQ(format_value(Value::of_integer(month_code(1999, 12)), spec, {}), "12.99");
    spec.mode = 2;
    // Mode 2 at natural width writes zero as an empty string.
    EXPECT_EQ(format_value(Value::of_number(Number(0, 0)), spec, {}), "");
}

}  // namespace
}  // namespace tarvo
