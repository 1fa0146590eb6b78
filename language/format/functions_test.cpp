/*
 * Tests the built-in function table through its two entry points: find_function looks an entry up
 * by name, and call_function runs it on a FunctionCall that points at the fixture's FormatContext.
 * The fixture records messages sent to the context's show_error hook and turns a thrown TarvoError
 * into a "number:detail" string, so each case compares plain text. Most tests change context
 * fields (radians, year_pivot, hooks, calendar file) partway through, so cases written after such
 * a change see the new setting. Holiday calendars are also tested directly through easter_sunday,
 * is_public_holiday and HolidayCalendar::parse.
 */
#include "language/format/functions.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/codepages/code_page.h"
#include "host/messages/tarvo_error.h"
#include "language/format/holidays.h"
#include "language/values/text_number.h"
#include "tests/support/temp_dir.h"

namespace tarvo {
namespace {

// The places written in the text are kept, so results show them as given: abs of n("-1.25") prints
// "1.25" and cf reads only the integer part of n("98.76").
Value n(const char* text) { return Value::of_number(text_to_number(text, {true, false})); }
// Integers carry no decimal places, which is why the integer results below print as "8" or "1439"
// and not with six places.
Value i(std::int64_t v) { return Value::of_integer(v); }
// Texts are written here as UTF-8 and converted, so letters with diacritics reach the functions as
// single characters; result converts them back with to_utf8.
Value s(const char* utf8) { return Value::of_text(from_utf8(utf8)); }

class Functions : public ::testing::Test {
protected:
    // A fresh context per test, so a hook or switch set in one test never leaks into another.
    FormatContext ctx;
    // Holds (number, detail) for every error that is only shown and not thrown, such as asin
    // outside -1..1, which returns a clamped result.
    std::vector<std::pair<int, std::string>> shown;

    void SetUp() override {
        ctx.show_error = [this](int number, std::string_view detail) { shown.emplace_back(number, std::string(detail)); };
    }

    // Looks the name up the way the compiler does and throws runtime_error for an unknown name, so
    // a misspelt case fails loudly instead of dereferencing nullptr. refs becomes the reference
    // mask that prnt checks for its first argument.
    Value call(const char* name, std::vector<Value> args, std::uint32_t refs = 0) {
        const BuiltinFunction* f = find_function(name);
        if (!f) throw std::runtime_error(std::string("no function ") + name);
        // The span in FunctionCall points into args, which stays alive in this frame until
        // call_function returns.
        return call_function(*f, FunctionCall{args, refs, ctx});
    }
    // The result as text: numbers with their places, strings as UTF-8.
    std::string result(const char* name, std::vector<Value> args, std::uint32_t refs = 0) {
        Value v = call(name, std::move(args), refs);
        // Numbers print with the places they carry, so "1.414214" shows six places and
        // "0.500000000000000" fifteen.
        return v.is_text() ? to_utf8(v.text) : v.number.to_string();
    }
    // "number:detail" of the error raised, or "" when none.
    std::string error(const char* name, std::vector<Value> args, std::uint32_t refs = 0) {
        // Only TarvoError is caught; the runtime_error for an unknown name still escapes and fails
        // the test.
        try {
            call(name, std::move(args), refs);
        } catch (const TarvoError& e) {
            return std::to_string(e.number()) + ":" + to_utf8(e.detail());
        }
        // An empty string means the call returned normally; its value is discarded.
        return "";
    }
};

TEST_F(Functions, TableShape) {
    auto table = builtin_functions();
    ASSERT_EQ(table.size(), 121u);
    int strings = 0;
    for (const BuiltinFunction& f : table) {
        strings += f.returns_string;
        EXPECT_LE(std::string_view(f.name).size(), 4u);
        EXPECT_GE(f.arity, 1);
        // string_args shifted right by the arity must be zero, so no argument kind bit lies past
        // the last argument; prnt's 0b101 needs an arity of at least three.
        EXPECT_LT(f.string_args >> f.arity, 1) << f.name;  // no string flag beyond the arity
    }
    EXPECT_EQ(strings, 21);
    // Two entries named exp and two named pd: a call finds the first.
    EXPECT_EQ(find_function("exp"), &table[49]);
    EXPECT_STREQ(table[53].name, "exp");
    EXPECT_EQ(find_function("pd"), &table[8]);
    EXPECT_STREQ(table[15].name, "pd");
    // Names match on four characters, any case.
    EXPECT_EQ(find_function("SQRT"), find_function("sqrt"));
    // "sqrtx" still finds sqrt because only the first four characters are compared; "e" is padded
    // to four and matches no entry.
    EXPECT_EQ(find_function("sqrtx"), find_function("sqrt"));
    EXPECT_EQ(find_function("xyz"), nullptr);
    EXPECT_EQ(find_function("e"), nullptr);
    EXPECT_EQ(find_function("prnt")->string_args, 0b101);
    // Bits 0, 1, 3 and 4 set: arguments 0, 1, 3 and 4 must be strings and argument 2 a number.
    EXPECT_EQ(find_function("smem")->string_args, 0b11011);
}

TEST_F(Functions, ArityAndKindsAreChecked) {
    // A wrong argument count gives 54 and a wrong kind 90, both with the function name as detail:
    // lo given a number, sqrt given a text.
    EXPECT_EQ(error("sqrt", {i(2), i(3)}), "54:sqrt");
    EXPECT_EQ(error("lo", {i(5)}), "90:lo");
    EXPECT_EQ(error("sqrt", {s("2")}), "90:sqrt");
    // Mask 1 marks argument 0 as a variable, which prnt demands; the number 5 is accepted where
    // bit 0 of string_args asks for a string, because takes_either_kind allows both.
    EXPECT_EQ(result("prnt", {i(5), i(0), s("")}, 1), "5");  // prnt takes either kind first
    EXPECT_EQ(result("txnb", {n("2.5")}), "2.5");
}

TEST_F(Functions, MathsInDegreesAndRadians) {
    struct Case {
        const char* name;
        std::vector<Value> args;
        const char* value;
    };
    const std::vector<Case> cases = {
        {"sin", {i(30)}, "0.500000000000000"},   {"cos", {i(60)}, "0.500000000000000"},
        {"cos", {i(90)}, "0.000000000000000"},   {"sin", {i(-90)}, "-1.000000000000000"},
        {"tan", {i(45)}, "1.000000"},            {"asin", {n("0.5")}, "30.000000"},
        {"acos", {i(0)}, "90.000000"},           {"atan", {i(1)}, "45.000000"},
        {"sqrt", {i(2)}, "1.414214"},            {"sqrt", {n("0.25")}, "0.500000"},
        {"exp", {i(1)}, "2.718282"},             {"ln", {i(1)}, "0.000000"},
        {"log", {i(1000)}, "3.000000"},          {"pow", {i(2), i(10)}, "1024.000000"},
        {"pow", {n("2.25"), n("0.5")}, "1.500000"}, {"sinh", {i(0)}, "0.000000"},
        {"cosh", {i(0)}, "1.000000"},            {"tanh", {i(0)}, "0.000000"},
        {"abs", {n("-1.25")}, "1.25"},           {"abs", {n("3")}, "3"},
        {"sgn", {n("-0.01")}, "-1"},             {"sgn", {i(0)}, "0"},
        {"sgn", {i(7)}, "1"},                    {"pw", {i(2), i(3), i(0), i(0), i(0)}, "8.000000"},
    };
    // Each failing case is labelled with its function name.
    for (const Case& c : cases) EXPECT_EQ(result(c.name, c.args), c.value) << c.name;

    // Fewer places where six do not fit 64 bits.
    Number big = call("exp", {i(40)}).number;
    EXPECT_EQ(big.decimals(), 1);
    // Compared as a double with a tolerance of 1e4, because a double cannot hold all 18 digits
    // exactly.
    EXPECT_NEAR(big.to_double(), 235385266837019985.4, 1e4);

    // The switch affects both directions: sin takes radians, so 1.5707963267949 gives 1, and atan
    // returns radians, so atan(1) is pi/4 = 0.785398.
    ctx.radians = true;
    EXPECT_EQ(result("sin", {n("1.5707963267949")}), "1.000000000000000");
    EXPECT_EQ(result("atan", {i(1)}), "0.785398");
    EXPECT_EQ(result("sin", {i(30)}), "-0.988031624092862");
}

TEST_F(Functions, MathErrors) {
    EXPECT_EQ(error("sqrt", {i(-1)}), "267:-1");
    // 90 and -270 are both odd multiples of 90 degrees, where tan is undefined, so both raise 245
    // with the argument as detail.
    EXPECT_EQ(error("tan", {i(90)}), "245:90");
    EXPECT_EQ(error("tan", {i(-270)}), "245:-270");
    EXPECT_EQ(error("ln", {i(0)}), "248:0");
    EXPECT_EQ(error("log", {i(-1)}), "249:-1");
    // pow refuses a zero or negative base and an overflowing result alike with 250, and the detail
    // is always the base: 10 to the 400th reports "10".
    EXPECT_EQ(error("pow", {i(0), i(2)}), "250:0");
    EXPECT_EQ(error("pow", {i(-2), i(2)}), "250:-2");
    EXPECT_EQ(error("pow", {i(10), i(400)}), "250:10");
    // Errors with number 0 carry only a message text; pw rejects a negative base this way instead
    // of with 250.
    EXPECT_EQ(error("pw", {i(-2), i(2), i(0), i(0), i(0)}), "0:Základ pw() záporný");
    EXPECT_EQ(error("exp", {i(1000)}), "0:Operace * přetečení");
    // asin/acos outside -1..1: 246 is shown, the argument taken as +-1.
    EXPECT_EQ(result("asin", {i(2)}), "90.000000");
    EXPECT_EQ(result("acos", {n("-1.5")}), "180.000000");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], (std::pair<int, std::string>{246, "2"}));
    EXPECT_EQ(shown[1], (std::pair<int, std::string>{246, "-1.5"}));
}

// Integer helpers: and, ior and xor on 12 (1100) and 10 (1010) give 8, 14 and 6, and 12.9 is cut
// to 12 first. dv truncates toward zero (-7/2 is -3), zb keeps the dividend's sign (-7 leaves -1)
// and keeps places (7.5 leaves 1.5). hm reads hhmm as minutes: 130 is 1*60+30 = 90 and 2359 is
// 23*60+59 = 1439. se with 1 picks the second argument and with 0 the third.
TEST_F(Functions, IntegersAndMisc) {
    struct Case {
        const char* name;
        std::vector<Value> args;
        const char* value;
    };
    const std::vector<Case> cases = {
        {"and", {i(12), i(10)}, "8"},      {"ior", {i(12), i(10)}, "14"},     {"xor", {i(12), i(10)}, "6"},
        {"and", {n("12.9"), i(15)}, "12"}, {"dv", {i(7), i(2), i(0)}, "3"},  {"dv", {i(-7), i(2), i(0)}, "-3"},
        {"dv", {n("7.5"), n("2.5"), i(0)}, "3"}, {"zb", {i(7), i(2)}, "1"}, {"zb", {i(-7), i(2)}, "-1"},
        {"zb", {n("7.5"), i(2)}, "1.5"},   {"hm", {i(130)}, "90"},            {"hm", {i(2359)}, "1439"},
        {"col", {i(0), i(0)}, "0"},        {"col", {i(8), i(8)}, "300"},      {"col", {i(1), i(9)}, "111"},
        {"col", {i(9), i(1)}, "211"},      {"se", {i(1), i(5), i(6)}, "5"},   {"se", {i(0), i(5), n("6.5")}, "6.5"},
        {"rand", {i(5), i(5)}, "5"},
    };
    for (const Case& c : cases) EXPECT_EQ(result(c.name, c.args), c.value) << c.name;
    // Division by zero gives error 0 with the division overflow text, and zb treats 0.0 the same
    // way as 0.
    EXPECT_EQ(error("dv", {i(1), i(0), i(0)}), "0:Operace / přetečení");
    EXPECT_EQ(error("zb", {i(1), n("0.0")}), "0:Operace / přetečení");
    // The bounds are given high first, yet all 200 draws stay within 1..6.
    for (int k = 0; k < 200; ++k) {
        std::int64_t r = call("rand", {i(6), i(1)}).number.integer_part();
        ASSERT_TRUE(r >= 1 && r <= 6) << r;
    }
}

// Day codes count whole days from a base day, which is code 0; dmr and mr read a two-digit year 99
// as 1999. cd gives weekdays 1..7 with Friday 5 and Sunday 7, and dr gives the day of the year
// from 1: the first of March in a leap year is 31+29+1 = 61.
TEST_F(Functions, Dates) {
    const std::int32_t leap = day_code(2024, 2, 29);
    const std::int32_t feb = month_code(2024, 2);
    // The time parts are hours, minutes, seconds and tenths; the 5 shows up as ".5" when ed
    // formats it in mode 4.
    const std::int64_t noon = date_time(day_code(2024, 2, 28), {12, 30, 15, 5});
    struct Case {
        const char* name;
        std::vector<Value> args;
        std::int64_t value;
    };
    // dtpr moves a date-time by whole days and keeps the time: from the 28th of February going
    // back 27 days reaches the 1st, 31 more the 1st of January, and one more the last day of the
    // year before, 59 in all. addt moves by seconds and rolls across day and year boundaries both
    // ways.
    const std::vector<Case> cases = {
        {"dmr", {i(1), i(1), i(1830)}, 0},
        {"dmr", {i(31), i(12), i(99)}, day_code(1999, 12, 31)},
        {"dmr", {i(1), i(1), i(2000)}, day_code(2000, 1, 1)},
        {"mr", {i(1), i(1840)}, 0},
        {"mr", {i(12), i(99)}, month_code(1999, 12)},
        {"de", {i(leap)}, 29},
        {"me", {i(leap)}, 2},
        {"ro", {i(leap)}, 2024},
        {"cd", {i(0)}, 5},                                  // 1.1.1830 was a Friday
        {"cd", {i(day_code(2024, 12, 13))}, 5},
        {"cd", {i(day_code(2024, 12, 15))}, 7},
        {"pd", {i(day_code(1830, 3, 1))}, 59},
        {"pd", {i(day_code(1831, 1, 1))}, 365},
        {"do", {i(leap)}, feb},
        {"od", {i(feb)}, day_code(2024, 2, 1)},
        {"ome", {i(feb)}, 2},
        {"oro", {i(feb)}, 2024},
        {"dati", {i(day_code(2024, 2, 28)), i(12), i(30), i(15), i(5)}, noon},
        {"dtpr", {i(noon), i(2)}, date_time(day_code(2024, 3, 1), {12, 30, 15, 5})},
        {"dtpr", {i(noon), i(-59)}, date_time(day_code(2023, 12, 31), {12, 30, 15, 5})},
        {"addt", {i(date_time(day_code(2024, 12, 31), {23, 59, 59, 0})), i(1)}, date_time(day_code(2025, 1, 1), {})},
        {"addt", {i(date_time(day_code(2024, 3, 1), {0, 0, 0, 0})), i(-1)}, date_time(day_code(2024, 2, 29), {23, 59, 59, 0})},
        {"ad", {i(day_code(2024, 2, 28)), i(2)}, day_code(2024, 3, 1)},
        {"dc", {i(day_code(2024, 2, 28)), i(day_code(2024, 3, 1))}, 2},
        {"dr", {i(day_code(2024, 3, 1))}, 61},
        {"dr", {i(day_code(2023, 12, 31))}, 365},
        {"mdnu", {i(feb)}, 29},
        {"mdnu", {i(month_code(1900, 2))}, 28},
        {"tyd", {i(day_code(2024, 12, 30)), i(0)}, 1},
        {"tyd", {i(day_code(2024, 12, 30)), i(1)}, 2025},
        {"tyd", {i(day_code(2021, 1, 3)), i(0)}, 53},
        {"tyd", {i(day_code(2024, 6, 15)), i(0)}, 24},
        {"id", {s("31.12.99"), i(0)}, day_code(1999, 12, 31)},
        {"id", {s("01.01#00"), i(0)}, day_code(2000, 1, 1)},
        {"id", {s("2024-02-29"), i(5)}, leap},
        {"id", {s("20240229"), i(3)}, leap},
        {"id", {s("28.02.2024 12:30:15.5"), i(4)}, noon},
        {"io", {s("02.2024"), i(1)}, feb},
        {"io", {s("02#24"), i(0)}, feb},
        {"dadt", {s("28.02.2024 12:30:15.5")}, noon},
        {"dadt", {s("")}, 0},
    };
    // scaled() is the raw integer including places, so codes and date-times are compared exactly.
    for (const Case& c : cases) EXPECT_EQ(call(c.name, c.args).number.scaled(), c.value) << c.name;
    // A day the month does not have, a month above 12, or separators that do not fit the chosen
    // layout each give error 0 with a message text.
    EXPECT_EQ(error("id", {s("31.02.2024"), i(1)}), "0:Den z rozsahu");
    EXPECT_EQ(error("io", {s("13.2024"), i(1)}), "0:Mesic z rozsahu");
    EXPECT_EQ(error("id", {s("2024/02/29"), i(5)}), "0:chyba datum");
    // Codes and parts far outside any calendar are refused, never wrapped.
    EXPECT_EQ(error("dmr", {i(1), i(1), i(1000000000)}), "405:1000000000");
    EXPECT_EQ(error("ed", {i(1000000000000), i(1)}), "405:date code 1000000000000");
    EXPECT_EQ(error("ad", {i(0), i(4000000000)}), "405:ad(): day count out of range");

    EXPECT_EQ(result("ed", {i(leap), i(1)}), "29.02.2024");
    // With the default settings a year-2000 date is written with "#" as the last separator; after
    // year_pivot is set to 30 the same day is written with a point.
    EXPECT_EQ(result("ed", {i(day_code(2000, 1, 1)), i(0)}), "01.01#00");
    EXPECT_EQ(result("ed", {i(noon), i(4)}), "28.02.2024 12:30:15.5");
    // Code 0 formats as empty text in mode 5, matching dadt of an empty text giving 0.
    EXPECT_EQ(result("ed", {i(0), i(5)}), "");
    EXPECT_EQ(result("eo", {i(feb), i(3)}), "202402");
    ctx.year_pivot = 30;
    EXPECT_EQ(result("ed", {i(day_code(2000, 1, 1)), i(0)}), "01.01.00");
}

// The default list includes the fixed days and those tied to Easter; 17 November is a holiday and
// the day after is not.
TEST(Holidays, EasterAndFixedDays) {
    EXPECT_EQ(easter_sunday(2024), day_code(2024, 3, 31));
    EXPECT_EQ(easter_sunday(2025), day_code(2025, 4, 20));
    EXPECT_EQ(easter_sunday(2000), day_code(2000, 4, 23));
    EXPECT_EQ(easter_sunday(1999), day_code(1999, 4, 4));
    EXPECT_EQ(easter_sunday(2038), day_code(2038, 4, 25));
    EXPECT_TRUE(is_public_holiday(day_code(2024, 3, 29)));   // Good Friday
    EXPECT_TRUE(is_public_holiday(day_code(2024, 4, 1)));    // Easter Monday
    EXPECT_FALSE(is_public_holiday(day_code(2015, 4, 3)));   // Good Friday before 2016
    EXPECT_TRUE(is_public_holiday(day_code(2024, 11, 17)));
    EXPECT_FALSE(is_public_holiday(day_code(2024, 11, 18)));
}

TEST_F(Functions, WorkingDays) {
    const std::int32_t fri = day_code(2024, 12, 13), next_fri = day_code(2024, 12, 20);
    const std::int32_t xmas_fri = day_code(2024, 12, 27);
    // dn counts working days after the first date up to and including the second, so one Friday to
    // the next gives 5; reversed dates give -5.
    EXPECT_EQ(result("dn", {i(fri), i(next_fri)}), "5");
    EXPECT_EQ(result("dn", {i(next_fri), i(xmas_fri)}), "2");  // 24.-26.12. are holidays
    // ps counts the same five weekdays and, unlike dn, does not drop the three Christmas holidays.
    EXPECT_EQ(result("ps", {i(next_fri), i(xmas_fri)}), "5");
    // ne steps in the given direction to the nearest working day, and a day that is already a
    // working day comes back unchanged.
    EXPECT_EQ(call("ne", {i(day_code(2024, 12, 24)), i(1)}).number.scaled(), xmas_fri);
    EXPECT_EQ(call("ne", {i(day_code(2024, 12, 24)), i(-1)}).number.scaled(), day_code(2024, 12, 23));
    EXPECT_EQ(call("ne", {i(fri), i(1)}).number.scaled(), fri);
    // pr moves to the next working day strictly after or before; from the Thursday before Easter
    // it skips Good Friday, the weekend and Easter Monday.
    EXPECT_EQ(call("pr", {i(day_code(2024, 3, 28)), i(1)}).number.scaled(), day_code(2024, 4, 2));  // Easter
    // In mode 1 sv is true for a public holiday but not for a plain Saturday; in mode 0 the
    // Saturday counts and a working Friday does not.
    EXPECT_EQ(result("sv", {i(day_code(2024, 12, 24)), i(1)}), "1");
    EXPECT_EQ(result("sv", {i(day_code(2024, 12, 21)), i(1)}), "0");
    EXPECT_EQ(result("sv", {i(day_code(2024, 12, 21)), i(0)}), "1");
    EXPECT_EQ(result("sv", {i(fri), i(0)}), "0");
    // dt adds months, then years, and clamps to the month's last day: the 31st of January plus a
    // month is the 29th of February, and minus 13 months plus a year is the same as minus one
    // month.
    EXPECT_EQ(call("dt", {i(day_code(2024, 1, 31)), i(1), i(0)}).number.scaled(), day_code(2024, 2, 29));
    EXPECT_EQ(call("dt", {i(day_code(2024, 2, 29)), i(0), i(1)}).number.scaled(), day_code(2025, 2, 28));
    EXPECT_EQ(call("dt", {i(day_code(2024, 1, 15)), i(-1), i(0)}).number.scaled(), day_code(2023, 12, 15));
    EXPECT_EQ(call("dt", {i(day_code(2024, 1, 15)), i(-13), i(1)}).number.scaled(), day_code(2023, 12, 15));
    EXPECT_EQ(result("dn", {i(next_fri), i(fri)}), "-5");
    EXPECT_EQ(call("pr", {i(fri), i(1)}).number.scaled(), day_code(2024, 12, 16));
    EXPECT_EQ(call("pr", {i(fri), i(-1)}).number.scaled(), day_code(2024, 12, 12));
    // The hook replaces the default holidays, so a Monday holiday lowers dn to 4 and makes pr skip
    // to Tuesday.
    ctx.is_holiday = [](std::int32_t k) { return k == day_code(2024, 12, 16); };
    EXPECT_EQ(result("dn", {i(fri), i(next_fri)}), "4");
    EXPECT_EQ(call("pr", {i(fri), i(1)}).number.scaled(), day_code(2024, 12, 17));
}

TEST_F(Functions, Strings) {
    struct Case {
        const char* name;
        std::vector<Value> args;
        const char* value;
    };
    // e1 compares with the shorter text padded by blanks and returns the difference of the first
    // differing codes: blank (32) minus 'c' (99) is -67, 'A' (65) minus 'a' (97) is -32. e0 also
    // ignores case and diacritics, so Novák against Novaq gives 'k'-'q' = -6. t2 and t3 find the
    // first character outside or inside the set, 1-based, with r forms searching from the end; t0
    // and t1 find substrings with and without case folding; t4 and t5 take a character code, and
    // 98+256 matches nothing.
    const std::vector<Case> cases = {
        {"e1", {s("abc"), s("abd")}, "-1"},        {"e1", {s("abd"), s("abc")}, "1"},
        {"e1", {s("ab"), s("ab  ")}, "0"},         {"e1", {s("ab"), s("abc")}, "-67"},
        {"e1", {s("ABC"), s("abc")}, "-32"},       {"e0", {s("ABC"), s("abc")}, "0"},
        {"e0", {s("Novák"), s("NOVAK")}, "0"},     {"e0", {s("Novák"), s("Novaq")}, "-6"},
        {"e2", {s("ab   "), s("ab")}, "0"},        {"e3", {s("Žluť "), s("zlut")}, "0"},
        {"t2", {s("aabc"), s("a")}, "3"},          {"t2", {s("aaa"), s("a")}, "0"},
        {"t3", {s("xyz"), s("zq")}, "3"},          {"t2r", {s("abcc"), s("c")}, "2"},
        {"t3r", {s("abca"), s("a")}, "4"},         {"t0", {s("Hello Wörld"), s("WORLD")}, "7"},
        {"t1", {s("Hello World"), s("WORLD")}, "0"}, {"t1", {s("Hello World"), s("World")}, "7"},
        {"t1r", {s("abab"), s("ab")}, "3"},        {"t0r", {s("ABab"), s("ab")}, "3"},
        {"t4", {i(98), s("abcb")}, "2"},           {"t4", {i(98 + 256), s("abcb")}, "0"},           {"t5", {i(97), s("aab")}, "3"},
        {"t4r", {s("abcb"), s("b")}, "4"},         {"t5r", {s("abbb"), s("b")}, "1"},
        {"strl", {s("ab  ")}, "2"},                {"strl", {s("")}, "0"},
        {"numb", {s("A")}, "65"},                  {"numb", {s("")}, "0"},
        {"char", {i(65)}, "A"},                    {"txnb", {s("Kč 1 250,50")}, "1250.50"},
        {"lo", {s("ABČ")}, "abč"},                 {"up", {s("abč")}, "ABČ"},
        {"uplo", {s("jan NOVÁK-černý")}, "Jan Novák-Černý"},
        {"cu", {s("abcdef"), i(2), i(3)}, "bcd"},  {"cu", {s("abc"), i(5), i(2)}, ""},
        {"cu", {s("abc"), i(0), i(2)}, "a"},       {"cu", {s("abc"), i(2), i(9)}, "bc"},
        {"ce", {s(" ab "), i(6)}, "  ab  "},       {"ce", {s("abcdef"), i(3)}, "abc"},
        {"rp", {s("a-b-c"), s("-"), s("+"), i(0)}, "a+b+c"},
        {"rp", {s("a-b-c"), s("-"), s("--"), i(1)}, "a--b-c"},
        {"pa", {s("a;b,c"), s(";,"), s("none"), i(2)}, "b"},
        {"pa", {s("a;b,c"), s(";,"), s("none"), i(3)}, "c"},
        {"pa", {s("a;b,c"), s(";,"), s("none"), i(4)}, "none"},
        {"pa", {s("a;b,c"), s(";,"), s("none"), i(0)}, "none"},
        {"conv", {s("čáp"), i(4)}, "cap"},
    };
    // Further string rules: strl and numb give 0 for an empty text; txnb skips the currency and
    // group blanks and reads the comma as the decimal point; cu takes start and length, with start
    // 0 before the first character and the length clipped; ce centres within the width or cuts; rp
    // replaces all matches in mode 0 and only the first in mode 1; pa splits on any character of
    // the set and returns the default for field 0 or past the end.
    for (const Case& c : cases) EXPECT_EQ(result(c.name, c.args), c.value) << c.name;
    // char accepts only codes that fit one byte, so 300 gives 405.
    EXPECT_EQ(error("char", {i(300)}), "405:char(300)");
    EXPECT_EQ(error("conv", {s("x"), i(9)}), "405:conv(): code page 9");
}

TEST_F(Functions, DigitsTimeSpanCodePageAndSum) {
    // A leap day lies between these two moments, so ti gives 86400 seconds plus one, shown with
    // one place.
    const std::int64_t day1 = date_time(day_code(2024, 2, 28), {23, 59, 59, 5});
    const std::int64_t day2 = date_time(day_code(2024, 3, 1), {0, 0, 0, 5});
    struct Case {
        const char* name;
        std::vector<Value> args;
        const char* value;
    } cases[] = {
        {"cf", {i(123456), i(3), i(2)}, "34"},
        {"cf", {i(-123456), i(1), i(3)}, "456"},
        {"cf", {i(123456), i(5), i(9)}, "12"},
        {"cf", {i(123456), i(9), i(2)}, "0"},
        {"cf", {n("98.76"), i(1), i(1)}, "8"},  // integer part only
        // ti counts real days: 28.2. to 1.3.2024 is two days less a second.
        {"ti", {i(day1), i(day2)}, "86401.0"},
        {"ti", {i(day2), i(day1)}, "-86401.0"},
        {"ti", {i(day1), i(day1)}, "0.0"},
        {"cdpg", {s("ř"), i(5)}, "248"},  // Windows 1250
        {"cdpg", {s("ř"), i(2)}, "253"},  // IBM 852
        {"cdpg", {s("A"), i(1)}, "65"},
        {"cdpg", {s(""), i(1)}, "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(result(c.name, c.args), c.value) << c.name;
    // Digit position 0 is refused with 405 and both numbers in the detail.
    EXPECT_EQ(error("cf", {i(1), i(0), i(1)}), "405:cf(): digit 0, count 1");
    EXPECT_EQ(error("cdpg", {s("a"), i(8)}), "405:cdpg(): code page 8");

    std::vector<std::string> asked;
    // The hook receives the relation, the field and the mode unchanged; Number(1250, 2) is 12.50,
    // which is what sum returns.
    ctx.relation_sum = [&](std::string_view ref, std::string_view field, int mode) {
        asked.push_back(std::string(ref) + "|" + std::string(field) + "|" + std::to_string(mode));
        return Number(1250, 2);
    };
    EXPECT_EQ(result("sum", {s("zbozi"), s("CENA"), i(0)}), "12.50");
    EXPECT_EQ(asked, (std::vector<std::string>{"zbozi|CENA|0"}));
    // Only some modes are accepted; mode 3 gives 405.
    EXPECT_EQ(error("sum", {s("zbozi"), s("CENA"), i(3)}), "405:sum(): mode 3");
}

TEST(Holidays, CalendarFile) {
    // Lines may carry a trailing ";" or "#" comment. "cz" adds the public holidays; "d.m." repeats
    // every year, a range covers each day in it, "easter+N" counts N days from Easter Sunday, and
    // a "+" line makes a day a working day, even a Saturday or a public holiday.
    HolidayCalendar cal = HolidayCalendar::parse(
        "; company calendar\n"
        "cz\n"
        "2.1.            # every year\n"
        "27.12.-31.12.\n"
        "10.6.2025-11.6.2025\n"
        "easter+39\n"
        "+7.12.2024      ; a worked Saturday\n"
        "+8.5.2025\n");
    struct Case {
        int y, m, d;
        bool holiday, working;
    } cases[] = {
        {2025, 1, 1, true, false},    // from cz
        {2025, 1, 2, true, false},    // yearly
        {2024, 12, 30, true, false},  // yearly range
        {2025, 6, 11, true, false},   // dated range
        {2025, 6, 12, false, true},
        {2025, 5, 29, true, false},   // Easter Sunday 20.4.2025 + 39
        {2024, 12, 7, false, true},   // worked Saturday
        {2024, 12, 8, false, false},  // plain Sunday
        {2025, 5, 8, false, true},    // a public holiday worked
        {2025, 5, 9, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cal.holiday(day_code(c.y, c.m, c.d)), c.holiday) << c.d << "." << c.m << "." << c.y;
        EXPECT_EQ(cal.working_day(day_code(c.y, c.m, c.d)), c.working) << c.d << "." << c.m << "." << c.y;
    }
    // Without "cz" the public holidays are not in it.
    EXPECT_FALSE(HolidayCalendar::parse("2.1.\n").holiday(day_code(2025, 1, 1)));
    for (const char* bad : {"32.1.", "1.13.", "30.2.2025", "1.1.-2.2.2025", "5.5.-1.5.", "easter", "easter+x", "hello", "1.1. x"}) {
        try {
            HolidayCalendar::parse(std::string("cz\n") + bad + "\n");
            ADD_FAILURE() << bad;
        } catch (const TarvoError& e) {
            EXPECT_EQ(e.number(), kErrBadArgument) << bad;
            // The detail names the line, so a user can find the bad entry in the file.
            EXPECT_NE(e.detail().find("line 2"), std::string::npos) << bad;
        }
    }
}

TEST_F(Functions, WorkingDaysFollowTheSessionsCalendarFile) {
    test_support::TempDir scratch("holidays");
    std::string dir = scratch.path;
    const std::int32_t fri = day_code(2024, 12, 13), next_fri = day_code(2024, 12, 20);
    // A missing file leaves the default holidays.
    ctx.calendar_file = dir + "/none.kal";
    // With no file at the path the default holidays stay, and dn gives 2 as in the WorkingDays
    // test.
    EXPECT_EQ(result("dn", {i(next_fri), i(day_code(2024, 12, 27))}), "2");
    FormatContext other;
    other.calendar_file = dir + "/firm.kal";
    {
        std::FILE* f = std::fopen(other.calendar_file.c_str(), "w");
        std::fputs("16.12.2024\n+14.12.2024\n", f);
        std::fclose(f);
    }
    std::vector<Value> args{i(fri), i(next_fri)};
    // The file replaces the defaults: Monday the 16th becomes a holiday and Saturday the 14th a
    // working day, so one is lost and one gained and the count stays 5.
    EXPECT_EQ(call_function(*find_function("dn"), FunctionCall{args, 0, other}).number.to_string(), "5");  // -16th +14th
    args = {i(day_code(2024, 12, 23)), i(day_code(2024, 12, 27))};
    // The file has no "cz" line, so the Christmas days count as work and the 24th through the 27th
    // give 4.
    EXPECT_EQ(call_function(*find_function("dn"), FunctionCall{args, 0, other}).number.to_string(), "4");  // no cz: 24.-26. work
}

TEST_F(Functions, Prnt) {
    Value v = n("1234.56");
    // The layout letter chooses the text: "t" groups thousands with blanks and keeps the point,
    // "K" puts a comma in its place, and the width right-aligns the text; width 0 adds no padding,
    // "d" writes a day code as a date, and trailing blanks of a text are dropped.
    EXPECT_EQ(result("prnt", {v, i(10), s("t")}, 1), "  1 234.56");
    EXPECT_EQ(result("prnt", {v, i(10), s("K")}, 1), "  1 234,56");
    EXPECT_EQ(result("prnt", {v, i(0), s("")}, 1), "1234.56");
    EXPECT_EQ(result("prnt", {i(day_code(1999, 12, 31)), i(0), s("d")}, 1), "31.12.99");
    EXPECT_EQ(result("prnt", {s("abc  "), i(0), s("")}, 1), "abc");
    std::vector<std::string> boxes;
    ctx.show_box = [&](std::string_view title, std::string_view text) {
        boxes.push_back(to_utf8(title) + "|" + to_utf8(text));
    };
    // With mask 0 the first argument counts as an expression and is refused. Each error here also
    // opens a box through show_box, with its title and message split at "Funkce PRNT".
    EXPECT_EQ(error("prnt", {v, i(10), s("t")}, 0), "0:Funkce PRNT: První parametr nesmí být výraz!");
    EXPECT_EQ(error("prnt", {v, i(10), s("q")}, 1), "0:Funkce PRNT: Nezname pismeno formatu!");
    // Only a single layout letter is accepted; "tt" is refused like an unknown letter.
    EXPECT_EQ(error("prnt", {v, i(10), s("tt")}, 1), "0:Funkce PRNT: Nezname pismeno formatu!");
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0], "Funkce PRNT|První parametr nesmí být výraz!");
}

TEST_F(Functions, HooksAndMissingSubsystems) {
    // Without the hook a function needs, each call fails with 403 and a detail naming what is
    // missing.
    EXPECT_EQ(error("atpn", {s("x")}), "403:atpn(): variables not available");
    EXPECT_EQ(error("key", {i(0)}), "403:key(): keyboard not available");
    EXPECT_EQ(error("call", {s("p")}), "403:call(): interpreter not available");
    EXPECT_EQ(error("msg", {s("a"), s("b"), i(0), i(0), i(0)}), "403:msg(): not available in this session");
    EXPECT_EQ(error("sum", {s("a"), s("B"), i(0)}), "403:sum(): relations not available");

    ctx.variable = [](std::string_view name) -> std::optional<Value> {
        if (name == "flag") return Value::of_flag(true);
        if (name == "amount") return Value::of_number(Number(1250, 2));
        if (name == "word") return Value::of_text("abc");
        return std::nullopt;
    };
    // atpn returns a variable as a number, with a flag as 1, after dropping trailing blanks from
    // the name; atps returns it as text, writing a number with its places.
    EXPECT_EQ(result("atpn", {s("flag")}), "1");
    EXPECT_EQ(result("atpn", {s("amount  ")}), "12.50");
    EXPECT_EQ(result("atps", {s("word")}), "abc");
    EXPECT_EQ(result("atps", {s("amount")}), "12.50");
    // An unknown variable raises error 0 with a message text.
    EXPECT_EQ(error("atpn", {s("nothing")}), "0:Nedefinovaná proměnná!");

    std::vector<std::string> runs;
    ctx.run_procedure = [&](std::string_view name, int how) { runs.push_back(std::string(name) + ":" + std::to_string(how)); };
    EXPECT_EQ(result("call", {s("sub1")}), "0");
    EXPECT_EQ(result("gsb", {s("lbl")}), "0");
    EXPECT_EQ(result("jump", {s("end")}), "0");
    // call, gsb and jump pass the name to the same hook with modes 0, 1 and 2, and each returns 0.
    EXPECT_EQ(runs, (std::vector<std::string>{"sub1:0", "lbl:1", "end:2"}));

    ctx.key = [](bool wait) { return wait ? 27 : 0; };
    EXPECT_EQ(result("key", {i(1)}), "27");
    EXPECT_EQ(result("key", {i(0)}), "0");

    // Table entries such as nrd and refr pass their name and arguments to this hook; refr, which
    // the hook answers with nullopt, still fails with 403.
    ctx.extension = [](std::string_view name, const std::vector<Value>& args) -> std::optional<Value> {
        if (name == "nrd") return Value::of_integer(args[0].number.integer_part() * 2);
        return std::nullopt;
    };
    EXPECT_EQ(result("nrd", {i(21)}), "42");
    EXPECT_EQ(error("refr", {i(0)}), "403:refr(): not available in this session");
}

// dll() loads only from configured directories; atol(const char*) stands in
// for a library function.
TEST_F(Functions, DllOnlyFromConfiguredDirectories) {
    // Without configured directories even a system library is refused with 404, and the detail
    // contains "konfigurace".
    std::string refused = error("dll", {s("libc.so.6"), s("atol"), s("123"), i(0)});
    EXPECT_EQ(refused.rfind("404:", 0), 0u) << refused;
    EXPECT_NE(refused.find("konfigurace"), std::string::npos) << refused;

    Dl_info info{};
    // dladdr gives the file that holds atol, and canonical resolves links in its path, so the
    // allowed directory is the one the library really sits in.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&atol), &info), 0);
    std::filesystem::path libc = std::filesystem::canonical(info.dli_fname);
    ctx.dll_directories = {libc.parent_path().string()};
    // The third argument is passed to the library function as a string and its result comes back
    // as a number; a bare file name is found in the configured directory, and a missing symbol
    // gives 404.
    EXPECT_EQ(result("dll", {s(libc.string().c_str()), s("atol"), s("123"), i(0)}), "123");
    EXPECT_EQ(result("dll", {s(libc.filename().string().c_str()), s("atol"), s("-7"), i(0)}), "-7");
    EXPECT_EQ(error("dll", {s(libc.string().c_str()), s("no_such_fn"), s(""), i(0)}).rfind("404:", 0), 0u);

    // A link inside an allowed directory that points outside it is refused.
    test_support::TempDir scratch("tarvo_dll");
    ASSERT_FALSE(scratch.path.empty());
    std::filesystem::path dir(scratch.path);
    // The link's target is the canonical library path, which lies outside the scratch directory
    // that is then the only one allowed.
    std::filesystem::create_symlink(libc, dir / "evil.so");
    ctx.dll_directories = {dir.string()};
    std::string escaped = error("dll", {s("evil.so"), s("atol"), s("1"), i(0)});
    EXPECT_EQ(escaped.rfind("404:", 0), 0u) << escaped;
}

}  // namespace
}  // namespace tarvo
