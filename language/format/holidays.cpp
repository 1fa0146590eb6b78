#include "language/format/holidays.h"

#include "language/values/day_code.h"

namespace tarvo {

std::int32_t easter_sunday(int y) {
    // Anonymous Gregorian computus.
    int a = y % 19, b = y / 100, c = y % 100, d = b / 4, e = b % 4;
    int f = (b + 8) / 25, g = (b - f + 1) / 3, h = (19 * a + b - d - g + 15) % 30;
    int i = c / 4, k = c % 4, l = (32 + 2 * e + 2 * i - h - k) % 7;
    int m = (a + 11 * h + 22 * l) / 451;
    int month = (h + l - 7 * m + 114) / 31, day = (h + l - 7 * m + 114) % 31 + 1;
    return day_code(y, month, day);
}

bool is_public_holiday(std::int32_t code) {
    CalendarDate d = day_code_date(code);
    static constexpr int kFixed[][2] = {{1, 1},   {1, 5},   {8, 5},   {5, 7},   {6, 7},  {28, 9},
                                        {28, 10}, {17, 11}, {24, 12}, {25, 12}, {26, 12}};
    for (const auto& f : kFixed)
        if (d.day == f[0] && d.month == f[1]) return true;
    if (d.month != 3 && d.month != 4) return false;
    std::int32_t easter = easter_sunday(d.year);
    if (code == add_days(easter, 1)) return true;
    return d.year >= 2016 && code == add_days(easter, -2);
}

}  // namespace tarvo
