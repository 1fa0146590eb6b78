#pragma once
// The values of the variables refreshed from the clock on every read.
#include <cstdint>
#include <functional>
#include <string>

#include "language/values/day_code.h"

namespace tarvo::sysvars {

struct ClockReading {
    CalendarDate date;
    TimeOfDay time;
};

// The local wall clock.
ClockReading read_system_clock();

// "hh:mm:ss".
std::string time_text(const TimeOfDay& t);
// "DD.MM.YY" with the century separator before the year ('.' or '#' by the pivot).
std::string date_text(const CalendarDate& d, int year_pivot);
// The day code of the date: 372 y + 31 m + d + 26008 with y = year - 1900.
std::int32_t d2000(const CalendarDate& d);

}  // namespace tarvo::sysvars
