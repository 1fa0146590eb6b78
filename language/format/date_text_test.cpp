/*
 * Google Test cases that pin the exact text of every day and month layout, the separator and pivot
 * rule in both directions, round trips from writing to reading, and the message of each reading
 * error.
 */
#include "platform/codepages/code_page.h"
#include "language/format/date_text.h"

#include <gtest/gtest.h>

#include "host/messages/tarvo_error.h"

namespace tarvo {
namespace {

// Gives the error detail in UTF-8, or an empty string when reading succeeds; the threshold stays
// at its default 0.
std::string error_of(std::string_view text, int layout, bool month = false, int pivot = 0) {
    try {
        if (month) parse_month(text, layout, pivot);
        else parse_day(text, layout, pivot);
    } catch (const TarvoError& e) {
        return to_utf8(e.detail());
    }
    return "";
}

TEST(DateText, EveryDayLayout) {
    std::int32_t k = day_code(2024, 3, 7);
    // Hour 9, minute 5, second 3, tenth 7.
    std::int64_t dt = date_time(k, {9, 5, 3, 7});
    struct Case {
        std::int64_t value;
        int layout;
        const char* text;
    };
    const Case cases[] = {
        {k, 0, "07.03#24"},
        {k, 1, "07.03.2024"},
        {k, 2, "240307"},
        {k, 3, "20240307"},
        {dt, 4, "07.03.2024 09:05:03.7"},
        {k, 5, "2024-03-07"},
        {0, 5, ""},                                 // empty value, empty text
        {0, 1, "01.01.1830"},
        {day_code(1999, 12, 31), 0, "31.12.99"},
        {day_code(2000, 1, 1), 0, "01.01#00"},
        {day_code(2023, 2, 29), 1, "29.02.2023"},   // no calendar check when writing
        {k, 6, "07.03#24"},                         // 6 and above are layout 0
        {k, 99, "07.03#24"},
        {date_time(day_code(2024, 12, 31), {23, 59, 59, 9}), 4, "31.12.2024 23:59:59.9"},
    };
    // Pivot 0 makes every 2000s year take '#', as in "07.03#24".
    for (const Case& c : cases) EXPECT_EQ(format_day(c.value, c.layout, 0), c.text) << c.layout;
}

TEST(DateText, EveryMonthLayout) {
    std::int32_t m = month_code(1999, 11);
    EXPECT_EQ(format_month(m, 0, 0), "11.99");
    EXPECT_EQ(format_month(m, 1, 0), "11.1999");
    EXPECT_EQ(format_month(m, 2, 0), "9911");
    EXPECT_EQ(format_month(m, 3, 0), "199911");
    EXPECT_EQ(format_month(month_code(2005, 1), 0, 0), "01#05");
    EXPECT_EQ(format_month(m, 7, 0), "11.99");
}

TEST(DateText, CenturySeparatorAndPivot) {
    struct Case {
        int year, pivot;
        char sep;
    };
    const Case cases[] = {
        {1999, 0, '.'}, {2000, 0, '#'}, {2029, 30, '.'}, {2030, 30, '#'},
        {1930, 30, '.'}, {1929, 30, '#'}, {1900, 0, '.'}, {2099, 0, '#'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(century_separator(c.year, c.pivot), c.sep) << c.year << " pivot " << c.pivot;
        // Reading back the two digits with that separator gives the year again.
        EXPECT_EQ(two_digit_year(c.year % 100, c.sep, c.pivot), c.year) << c.year << " pivot " << c.pivot;
    }
    // The threshold only moves years after '.', and only below it: 5 goes to the 2000s, 15 stays
    // in the 1900s.
    EXPECT_EQ(two_digit_year(5, '.', 0, 10), 2005);  // below the session threshold
    EXPECT_EQ(two_digit_year(15, '.', 0, 10), 1915);
}

TEST(DateText, ReadingEveryLayoutBack) {
    for (int pivot : {0, 30}) {
        for (std::int32_t k : {day_code(1999, 12, 31), day_code(2000, 1, 1), day_code(2024, 2, 29), day_code(1931, 6, 15)}) {
            // Layout 2 is left out because it writes no separator: with pivot 0, 2000 is written
            // "000101" and read back as 1900.
            for (int layout : {0, 1, 3, 5}) {
                EXPECT_EQ(parse_day(format_day(k, layout, pivot), layout, pivot), k) << layout << " " << pivot;
            }
            std::int64_t dt = date_time(k, {13, 14, 15, 6});
            EXPECT_EQ(parse_day(format_day(dt, 4, pivot), 4, pivot), dt);
        }
        for (std::int32_t m : {month_code(1999, 12), month_code(2001, 1)})
            for (int layout : {0, 1, 3}) EXPECT_EQ(parse_month(format_month(m, layout, pivot), layout, pivot), m);
    }
    // With pivot 30 the digits 05 are below it and read as 2005; with pivot 0, 99 reads as 1999.
    EXPECT_EQ(parse_day("991231", 2, 0), day_code(1999, 12, 31));
    EXPECT_EQ(parse_day("051231", 2, 30), day_code(2005, 12, 31));
    EXPECT_EQ(parse_month("0512", 2, 30), month_code(2005, 12));
    EXPECT_EQ(parse_day("", 5, 0), 0);
    // A time given only to the hour leaves the minutes, seconds and tenths at zero.
    EXPECT_EQ(parse_day("01.02.2003 04", 4, 0), date_time(day_code(2003, 2, 1), {4, 0, 0, 0}));
}

TEST(DateText, ReadingErrors) {
    struct Case {
        const char* text;
        int layout;
        bool month;
        const char* message;
    };
    const Case cases[] = {
        {"31.02.2023", 1, false, "Den z rozsahu"},
        {"29.02.2023", 1, false, "Den z rozsahu"},
        {"01.13.2023", 1, false, "Mesic z rozsahu"},
        {"01-01-2023", 1, false, "chyba datum"},
        {"1.1.2023", 1, false, "chyba datum"},
        {"01.01.23", 0, false, ""},
        {"01,01.23", 0, false, "chyba datum"},
        {"2023/01/01", 5, false, "chyba datum"},
        {"01.01.2023 12-00", 4, false, "chybný oddělovač"},
        {"01.01.2023 25", 4, false, "chyba datum"},
        {"13.23", 0, true, "Mesic z rozsahu"},
        {"1x.23", 0, true, "chyba datum"},
        {"2023", 3, true, "chyba datum"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.text, c.layout, c.month), c.message) << c.text;
}

}  // namespace
}  // namespace tarvo
