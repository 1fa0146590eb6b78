#pragma once
// The default calendar of public holidays, used by the working-day functions
// when the session has loaded no calendar of its own.
#include <cstdint>

namespace tarvo {

// Czech public holidays as they stand today: 1.1., Easter Monday, Good Friday
// (from 2016), 1.5., 8.5., 5.7., 6.7., 28.9., 28.10., 17.11., 24.-26.12.
bool is_public_holiday(std::int32_t day_code);

// Day code of Easter Sunday of a Gregorian year.
std::int32_t easter_sunday(int year);

}  // namespace tarvo
