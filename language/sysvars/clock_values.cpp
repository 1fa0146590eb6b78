/*
 * Reads the local wall clock and formats times and dates as fixed two-digit fields; d2000 turns a
 * date into a day code that counts 31-day months and 372-day years.
 */
#include "language/sysvars/clock_values.h"

#include <cstdio>
#include <ctime>

#include "language/format/date_text.h"

namespace tarvo::sysvars {

ClockReading read_system_clock() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    ClockReading r;
    r.date = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
    // A leap second reported as 60 is kept as 59.
    r.time = {tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec, 0};
    return r;
}

std::string time_text(const TimeOfDay& t) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
    return buf;
}

std::string date_text(const CalendarDate& d, int year_pivot) {
    char buf[16];
    int yy = ((d.year % 100) + 100) % 100;
    std::snprintf(buf, sizeof buf, "%02d.%02d%c%02d", d.day % 100, d.month % 100, century_separator(d.year, year_pivot),
                  yy);
    return buf;
}

std::int32_t d2000(const CalendarDate& d) {
    // For 1 January 2000: 372 × 100 + 31 + 1 + 26008 = 63240.
    return 372 * (d.year - 1900) + 31 * d.month + d.day + 26008;
}

}  // namespace tarvo::sysvars
