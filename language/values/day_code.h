#pragma once
// Day codes, month codes and date-time values: the system's date arithmetic.
//   day code   = 372 * (year - 1830) + 31 * (month - 1) + (day - 1)
//   month code = 12 * (year - 1840) + (month - 1)
// Every month counts 31 days in a day code, so codes order like dates but are
// not day counts; calendar_days() gives the real count.
// A date-time value is day_code * 864000 + hour * 36000 + tenths within the
// hour (tenths of seconds), so it orders like the moment it names; it needs
// 64 bits.
#include <cstdint>

namespace tarvo {

struct CalendarDate {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
};

struct TimeOfDay {
    int hour = 0;    // 0..23
    int minute = 0;  // 0..59
    int second = 0;  // 0..59
    int tenth = 0;   // 0..9
    friend bool operator==(const TimeOfDay&, const TimeOfDay&) = default;
};

inline constexpr std::int64_t kTenthsPerHour = 36000;
inline constexpr std::int64_t kTenthsPerDay = 24 * kTenthsPerHour;

constexpr std::int32_t day_code(int year, int month, int day) {
    return 372 * (year - 1830) + 31 * (month - 1) + (day - 1);
}

// Floor division, so codes before the origin split correctly.
constexpr std::int32_t floor_div(std::int64_t a, std::int64_t b) {
    return static_cast<std::int32_t>(a / b - ((a % b != 0) && ((a < 0) != (b < 0))));
}

constexpr CalendarDate day_code_date(std::int32_t code) {
    std::int32_t y = floor_div(code, 372);
    std::int32_t rest = code - 372 * y;
    return {1830 + y, rest / 31 + 1, rest % 31 + 1};
}

constexpr std::int32_t month_code(int year, int month) { return 12 * (year - 1840) + (month - 1); }

// Year and month of a month code (day is 1).
constexpr CalendarDate month_code_date(std::int32_t code) {
    std::int32_t y = floor_div(code, 12);
    return {1840 + y, code - 12 * y + 1, 1};
}

// Month code of the month holding a day code, and day code of a month's first day.
constexpr std::int32_t month_of_day_code(std::int32_t code) {
    CalendarDate d = day_code_date(code);
    return month_code(d.year, d.month);
}
constexpr std::int32_t first_day_of_month_code(std::int32_t mcode) {
    CalendarDate d = month_code_date(mcode);
    return day_code(d.year, d.month, 1);
}

constexpr bool is_leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
constexpr int days_in_month(int year, int month) {
    constexpr int len[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : len[(month - 1) % 12];
}
constexpr bool is_valid_date(int year, int month, int day) {
    return month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

// Real calendar days from 1.1.1830 (Gregorian). A day past the month's end
// (31.2.) counts on into the next month.
std::int32_t calendar_days(std::int32_t code);
// The day code of the date `days` calendar days after 1.1.1830.
std::int32_t day_code_from_calendar_days(std::int32_t days);
// Day of the week, 1 Monday .. 7 Sunday (1.1.1830 was a Friday).
int weekday(std::int32_t code);
// The day code `n` calendar days after `code` (n may be negative).
std::int32_t add_days(std::int32_t code, std::int32_t n);

// Date-time values.
constexpr std::int64_t date_time(std::int32_t code, TimeOfDay t) {
    return static_cast<std::int64_t>(code) * kTenthsPerDay + t.hour * kTenthsPerHour + t.minute * 600 + t.second * 10 +
           t.tenth;
}
constexpr std::int32_t date_time_day(std::int64_t v) {
    return static_cast<std::int32_t>(v >= 0 ? v / kTenthsPerDay : -((-v + kTenthsPerDay - 1) / kTenthsPerDay));
}
constexpr TimeOfDay date_time_time(std::int64_t v) {
    std::int64_t r = v - static_cast<std::int64_t>(date_time_day(v)) * kTenthsPerDay;
    int h = static_cast<int>(r / kTenthsPerHour);
    int t = static_cast<int>(r % kTenthsPerHour);
    return {h, t / 600, (t % 600) / 10, t % 10};
}

}  // namespace tarvo
