/*
 * Checks read_number and read_date against tables of typed answers. Each case expects either an
 * accepted value, a refusal with its exact message, or an empty answer. The date fixture pins
 * today to a fixed day so results do not follow the clock. Later tests vary the session's fixed
 * parts, the two-digit-year pivot and threshold, and the target range.
 */
#include "language/format/typed_input.h"

#include <gtest/gtest.h>

#include "platform/codepages/code_page.h"

namespace tarvo {
namespace {

TEST(TypedNumber, AnswersAndMessages) {
    struct Case {
        const char* text;
        int width, decimals;
        bool is_signed;
        // Compared with Number::to_string, so it shows the decimal places the target fills in.
        const char* value;    // when accepted
        const char* message;  // when refused (UTF-8)
    };
    // A case with neither value nor message expects InputStatus::empty.
    const Case cases[] = {
        {"?", 5, 0, true, nullptr, nullptr},
        {"", 5, 0, true, nullptr, nullptr},
        {"42", 5, 0, true, "42", nullptr},
        {"  -42 ", 5, 0, true, "-42", nullptr},
        {"007", 3, 0, true, "7", nullptr},          // leading zeros do not count
        {"1.5", 5, 2, true, "1.50", nullptr},       // missing places filled with zeros
        {".5", 5, 2, true, "0.50", nullptr},
        {"1.25.7", 5, 2, true, "1.25", nullptr},    // a second '.' ends the number
        {"0x1F", 5, 0, true, "31", nullptr},
        {"0xff", 5, 0, true, "255", nullptr},
        {"1.5", 5, 0, true, nullptr, "Číslo je celé!"},
        {"1.255", 5, 2, true, nullptr, "Příliš mnoho desetinných míst!"},
        {"1234", 5, 2, true, nullptr, "Překročen rozsah čísla"},
        {"123", 5, 2, true, "123.00", nullptr},
        {"-1", 5, 0, false, nullptr, "Číslo nesmí mít znaménko!"},
        {"12a", 5, 0, true, nullptr, "Chybný znak v čísle!"},
        {"-", 5, 0, true, nullptr, "Chybný znak v čísle!"},
        {"0x", 5, 0, true, nullptr, "Chybný znak v čísle!"},
        {"0xFFFFFF", 5, 0, true, nullptr, "Překročen rozsah čísla"},  // 16777215: 8 digits
        {"9999999999", 10, 0, true, nullptr, "Překročen rozsah čísla"},  // beyond 32 bits
    };
    // Every case starts from a fresh NumberTarget, so wide is false and min and max are unset.
    for (const Case& c : cases) {
        NumberTarget t;
        t.width = c.width;
        t.decimals = c.decimals;
        t.is_signed = c.is_signed;
        NumberInput r = read_number(c.text, t);
        if (c.value) {
            // The message is printed back in UTF-8 to show why an expected value was refused.
            EXPECT_EQ(r.status, InputStatus::value) << c.text << " " << to_utf8(r.message);
            EXPECT_EQ(r.number.to_string(), c.value) << c.text;
        } else if (c.message) {
            EXPECT_EQ(r.status, InputStatus::refused) << c.text;
            // Messages are compared in the internal code page, the form read_number returns them
            // in.
            EXPECT_EQ(r.message, from_utf8(c.message)) << c.text;
        } else {
            EXPECT_EQ(r.status, InputStatus::empty) << c.text;
        }
    }
    // Aggregate order is width, decimals, is_signed, wide, min, max; the wide target takes ten
    // digits that a narrow one refuses.
    NumberTarget wide{19, 0, true, true, {}, {}};
    EXPECT_EQ(read_number("9999999999", wide).number.to_string(), "9999999999");
}

TEST(TypedNumber, RangeNamesTheFailingCheck) {
    // Number(10, 1) and Number(1000, 1) are scaled by one place, so the bounds are 1.0 and 100.0.
    NumberTarget t{5, 1, true, false, Number(10, 1), Number(1000, 1)};
    EXPECT_EQ(read_number("50", t).status, InputStatus::value);
    // 0.5 fails the lower bound and the message quotes it as written by to_string.
    EXPECT_EQ(to_utf8(read_number("0.5", t).message), "číslo z rozsahu: >= 1.0");
    EXPECT_EQ(to_utf8(read_number("100.1", t).message), "číslo z rozsahu: <= 100.0");
}

class TypedDate : public ::testing::Test {
protected:
    FormatContext ctx;
    void SetUp() override {
        // today returns a fixed date; with day 15 as reference, any lone day above 15 goes to the
        // month before.
        ctx.today = [] { return CalendarDate{2024, 3, 15}; };
    }
    // Defaults to a day answer with an unlimited range.
    DateInput read(const char* text, DateKind kind = DateKind::day, DateRange range = {}) {
        return read_date(text, kind, ctx, range);
    }
};

TEST_F(TypedDate, AnswersAndMessages) {
    struct Case {
        const char* text;
        DateKind kind;
        std::int64_t code;    // when accepted
        // An accepted case cannot expect code 0, because code 0 with no message means the empty
        // answer.
        const char* message;  // when refused; both empty: no value
    };
    // "7/3/1999" keeps the current year because '/' after the month ends the date; "11/2030" does
    // the same for a month answer.
    const Case cases[] = {
        {"?", DateKind::day, 0, nullptr},
        {"", DateKind::day, 0, nullptr},
        {"7.3.2024", DateKind::day, day_code(2024, 3, 7), nullptr},
        {"7,3", DateKind::day, day_code(2024, 3, 7), nullptr},
        {"7/3/1999", DateKind::day, day_code(2024, 3, 7), nullptr},  // '/' after the month ends the date
        {"31.12.99", DateKind::day, day_code(1999, 12, 31), nullptr},
        {"01.01#00", DateKind::day, day_code(2000, 1, 1), nullptr},
        {"1.1#05", DateKind::day, day_code(2005, 1, 1), nullptr},
        {"10", DateKind::day, day_code(2024, 3, 10), nullptr},
        {"10.", DateKind::day, day_code(2024, 3, 10), nullptr},
        {"20", DateKind::day, day_code(2024, 2, 20), nullptr},  // after today: previous month
        {"29.2", DateKind::day, day_code(2024, 2, 29), nullptr},
        {"5.6.812", DateKind::day, day_code(812, 6, 5), nullptr},  // three digits as written
        {"7.3,2024", DateKind::day, day_code(2024, 3, 7), nullptr},  // ',' ends the date
        {"7-3-2024", DateKind::day, 0, "chyba datum"},
        {"7.3.x", DateKind::day, 0, "chyba datum"},
        {"7.13", DateKind::day, 0, "Mesic z rozsahu"},
        {"30.2", DateKind::day, 0, "Den z rozsahu"},
        {"0.2", DateKind::day, 0, "Den z rozsahu"},
        {"29.2.2023", DateKind::day, 0, "Den z rozsahu"},
        {"3", DateKind::month, month_code(2024, 3), nullptr},
        {"11.99", DateKind::month, month_code(1999, 11), nullptr},
        {"11#01", DateKind::month, month_code(2001, 11), nullptr},
        {"11/2030", DateKind::month, month_code(2024, 11), nullptr},
        {"13.99", DateKind::month, 0, "Mesic z rozsahu"},
        {"7.3.2024 12:30", DateKind::date_time, date_time(day_code(2024, 3, 7), {12, 30, 0, 0}), nullptr},
        {"7.3.2024 12:30:15.5", DateKind::date_time, date_time(day_code(2024, 3, 7), {12, 30, 15, 5}), nullptr},
        {"7.3.2024", DateKind::date_time, date_time(day_code(2024, 3, 7), {}), nullptr},
        {"7.3.2024 12-30", DateKind::date_time, 0, "chybný oddělovač"},
        {"7.3.2024 24:00", DateKind::date_time, 0, "Datum z rozsahu"},
    };
    // Each case runs with the default DateRange, so only the parsing and calendar checks refuse.
    for (const Case& c : cases) {
        DateInput r = read(c.text, c.kind);
        if (c.message) {
            EXPECT_EQ(r.status, InputStatus::refused) << c.text;
            EXPECT_EQ(r.message, from_utf8(c.message)) << c.text;
        } else if (c.code != 0) {
            EXPECT_EQ(r.status, InputStatus::value) << c.text << " " << to_utf8(r.message);
            EXPECT_EQ(r.code, c.code) << c.text;
        } else {
            EXPECT_EQ(r.status, InputStatus::empty) << c.text;
        }
    }
}

// On day 5 of January, "20" is after the reference day and wraps to December of the year before.
TEST_F(TypedDate, JanuaryFallsBackToDecemberAndSessionFixesParts) {
    ctx.today = [] { return CalendarDate{2024, 1, 5}; };
    EXPECT_EQ(read("20").code, day_code(2023, 12, 20));
    // With reference day 31 no lone day is after it, so "20" stays in the fixed month 6 of 2010.
    ctx.fixed_month = 6;
    ctx.fixed_year = 2010;
    ctx.reference_day = 31;
    EXPECT_EQ(read("20").code, day_code(2010, 6, 20));
    // A typed month replaces the fixed month, while the year still comes from fixed_year.
    EXPECT_EQ(read("20.7").code, day_code(2010, 7, 20));
}

// With pivot 30, '.' puts 29 in the 2000s and 30 in the 1900s, and '#' reverses both. With pivot 0
// and threshold 50, 49 goes to the 2000s and 50 to the 1900s.
TEST_F(TypedDate, PivotAndThreshold) {
    ctx.year_pivot = 30;
    EXPECT_EQ(read("1.1.29").code, day_code(2029, 1, 1));
    EXPECT_EQ(read("1.1.30").code, day_code(1930, 1, 1));
    EXPECT_EQ(read("1.1#29").code, day_code(1929, 1, 1));
    EXPECT_EQ(read("1.1#30").code, day_code(2030, 1, 1));
    ctx.year_pivot = 0;
    ctx.two_digit_threshold = 50;
    EXPECT_EQ(read("1.1.49").code, day_code(2049, 1, 1));
    EXPECT_EQ(read("1.1.50").code, day_code(1950, 1, 1));
}

// The range is inclusive: the day at its minimum is accepted, the day before it is refused.
TEST_F(TypedDate, OutsideTheTargetRange) {
    DateRange range{day_code(2000, 1, 1), day_code(2099, 12, 31)};
    EXPECT_EQ(read("31.12.99", DateKind::day, range).message, from_utf8("Datum z rozsahu"));
    EXPECT_EQ(read("01.01#00", DateKind::day, range).status, InputStatus::value);
}

}  // namespace
}  // namespace tarvo
