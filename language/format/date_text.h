#pragma once
// Text forms of day codes, month codes and date-time values, and reading
// them back by layout. Dates are written by filling the template
// "01.01.1990 23:59:59.9" and cutting the needed part.
//   day layouts:   0 DD.MM.YY (century separator), 1 DD.MM.YYYY, 2 YYMMDD,
//                  3 YYYYMMDD, 4 DD.MM.YYYY hh:mm:ss.t (a date-time value),
//                  5 YYYY-MM-DD (empty for 0)
//   month layouts: 0 MM.YY (century separator), 1 MM.YYYY, 2 YYMM, 3 YYYYMM
// A layout number outside the table is taken as 0.
#include <cstdint>
#include <string>
#include <string_view>

#include "language/format/format_context.h"

namespace tarvo {

// '.' or '#' before a two-digit year: for the 1900s '.' when the two digits
// are at least the pivot, for 2000 on '.' when they are below it.
char century_separator(int year, int pivot);
// The year of two digits written after `separator` ('.' or '#'; 0 for none).
int two_digit_year(int yy, char separator, int pivot, int threshold = 0);

std::string format_day(std::int64_t value, int layout, int pivot);
std::string format_month(std::int32_t code, int layout, int pivot);
// "hh:mm:ss.t" of the time of a date-time value.
std::string format_time(std::int64_t date_time_value);

// Reading a date text written in a layout (id(), io()). The day layouts give
// a day code (layout 4 a date-time value, layout 5 empty text 0). Errors:
// TarvoError kMessageError with "chyba datum", "Mesic z rozsahu",
// "Den z rozsahu" or "chybný oddělovač" (UTF-8).
std::int64_t parse_day(std::string_view text, int layout, int pivot, int threshold = 0);
std::int32_t parse_month(std::string_view text, int layout, int pivot, int threshold = 0);

}  // namespace tarvo
