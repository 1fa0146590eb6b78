/*
 * Tests day codes against fixed values, month-code round trips and std::chrono's proleptic
 * Gregorian calendar. It then checks add_days across the leap rules and the packing of date-time
 * values, including days before 1830.
 */
#include "language/values/day_code.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tarvo {
namespace {

namespace chr = std::chrono;

TEST(DayCode, FixedPoints) {
    struct Case {
        int y, m, d;
        std::int32_t code;
    };
    // 1900 lies 70 years after 1830, so its code is 70 × 372 = 26040, and 31.12.1829 is the code
    // just below zero.
    const Case cases[] = {
        {1830, 1, 1, 0},     {1830, 2, 1, 31},     {1831, 1, 1, 372}, {1900, 1, 1, 26040},
        {1829, 12, 31, -1}, {2000, 1, 1, 372 * 170}, {1999, 12, 31, 372 * 169 + 11 * 31 + 30},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(day_code(c.y, c.m, c.d), c.code) << c.d << "." << c.m << "." << c.y;
        EXPECT_EQ(day_code_date(c.code), (CalendarDate{c.y, c.m, c.d})) << c.code;
    }
    // The form the current date is stored in: 372 y + 31 m + d + 26008.
    for (int year : {1830, 1900, 1999, 2024, 2100})
        EXPECT_EQ(day_code(year, 7, 15), 372 * (year - 1900) + 31 * 7 + 15 + 26008);
}

TEST(DayCode, MonthCodes) {
    EXPECT_EQ(month_code(1840, 1), 0);
    // 719 is month_code(1900, 1) - 1, that is 12 × 60 - 1, so adding the one-based month gives the
    // code.
    EXPECT_EQ(month_code(1900, 5), 12 * 0 + 5 + 719);
    EXPECT_EQ(month_code(2024, 12), 12 * 124 + 12 + 719);
    // A negative month code floors into the year before 1840.
    EXPECT_EQ(month_code_date(month_code(1839, 12)), (CalendarDate{1839, 12, 1}));
    EXPECT_EQ(month_of_day_code(day_code(2024, 2, 29)), month_code(2024, 2));
    EXPECT_EQ(first_day_of_month_code(month_code(2024, 2)), day_code(2024, 2, 1));
}

// Every day from 1700 to 2300 against the real calendar.
TEST(DayCode, AgreesWithTheCalendarOverCenturies) {
    const chr::sys_days origin = chr::year{1830} / chr::January / 1;
    EXPECT_EQ(chr::weekday(origin), chr::Friday);
    EXPECT_EQ(weekday(0), 5);

    // The loop covers about 219,000 days; ASSERT stops at the first mismatch instead of reporting
    // every later day.
    chr::sys_days day = chr::year{1700} / chr::January / 1;
    const chr::sys_days end = chr::year{2300} / chr::December / 31;
    std::int32_t previous = INT32_MIN;
    for (; day <= end; day += chr::days{1}) {
        chr::year_month_day ymd{day};
        int y = int(ymd.year()), m = int(unsigned(ymd.month())), d = int(unsigned(ymd.day()));
        std::int32_t code = day_code(y, m, d);
        // Codes that rise strictly across month ends show that the 31-day gaps never make codes
        // overlap.
        ASSERT_GT(code, previous) << y << "-" << m << "-" << d;  // ordered like dates
        previous = code;
        std::int32_t days = static_cast<std::int32_t>((day - origin).count());
        ASSERT_EQ(calendar_days(code), days) << y << "-" << m << "-" << d;
        ASSERT_EQ(day_code_from_calendar_days(days), code);
        // iso_encoding numbers Monday 1 to Sunday 7, the same scheme as weekday().
        unsigned iso = chr::weekday(day).iso_encoding();  // 1 Monday .. 7 Sunday
        ASSERT_EQ(weekday(code), static_cast<int>(iso)) << y << "-" << m << "-" << d;
    }
}

TEST(DayCode, AddDaysCrossesMonthsAndLeapYears) {
    EXPECT_EQ(add_days(day_code(2024, 2, 28), 1), day_code(2024, 2, 29));
    EXPECT_EQ(add_days(day_code(2023, 2, 28), 1), day_code(2023, 3, 1));
    // Under the century rule, 1900 skips 29 February while 2000 keeps it.
    EXPECT_EQ(add_days(day_code(1900, 2, 28), 1), day_code(1900, 3, 1));  // 1900 was no leap year
    EXPECT_EQ(add_days(day_code(2000, 2, 28), 1), day_code(2000, 2, 29));
    EXPECT_EQ(add_days(day_code(2024, 1, 1), -1), day_code(2023, 12, 31));
    // 2025 has no 29 February, so 365 days land on the same date one year later.
    EXPECT_EQ(add_days(day_code(2024, 12, 31), 365), day_code(2025, 12, 31));
}

TEST(DayCode, DateTimeValues) {
    std::int32_t k = day_code(2024, 12, 31);
    TimeOfDay t{23, 59, 59, 9};
    std::int64_t v = date_time(k, t);
    // 35999 is 59 × 600 + 59 × 10 + 9, the last tenth of the hour.
    EXPECT_EQ(v, static_cast<std::int64_t>(k) * 864000 + 23 * 36000 + 35999);
    EXPECT_EQ(date_time_day(v), k);
    EXPECT_EQ(date_time_time(v), t);
    EXPECT_LT(v, date_time(k + 1, {}));
    // Day -5 exercises the floor division of negative values, and the time still comes back whole.
    EXPECT_EQ(date_time_day(date_time(-5, {1, 2, 3, 4})), -5);
    EXPECT_EQ(date_time_time(date_time(-5, {1, 2, 3, 4})), (TimeOfDay{1, 2, 3, 4}));
}

}  // namespace
}  // namespace tarvo
