/*
 * Converts between the 31-day-month day codes and true Gregorian day counts from 1 January 1830.
 * It uses a civil-calendar day count relative to 1970 and subtracts kOrigin. weekday and add_days
 * both work through that count.
 */
#include "language/values/day_code.h"

namespace tarvo {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// days_from_civil); days beyond the month's end count on linearly.
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Counting years from March puts the leap day last, so January and February belong to the
    // previous year.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

constexpr CalendarDate civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

constexpr std::int64_t kOrigin = days_from_civil(1830, 1, 1);

}  // namespace

std::int32_t calendar_days(std::int32_t code) {
    CalendarDate d = day_code_date(code);
    // Starting from the month's first day and adding day - 1 lets an overflowing day run into the
    // next month, e.g. 31 February 2023 becomes 3 March.
    return static_cast<std::int32_t>(days_from_civil(d.year, static_cast<unsigned>(d.month), 1) + (d.day - 1) - kOrigin);
}

std::int32_t day_code_from_calendar_days(std::int32_t days) {
    CalendarDate d = civil_from_days(kOrigin + days);
    return day_code(d.year, d.month, d.day);
}

int weekday(std::int32_t code) {
    // 1.1.1830 (0 days) was a Friday, weekday 5.
    std::int64_t n = calendar_days(code) + 4;
    return static_cast<int>(((n % 7) + 7) % 7) + 1;
}

std::int32_t add_days(std::int32_t code, std::int32_t n) {
    return day_code_from_calendar_days(calendar_days(code) + n);
}

}  // namespace tarvo
