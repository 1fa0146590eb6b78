#pragma once
// Reading numbers and dates typed by the user (answers to questions, form
// input). A refused answer gives its message (internal code page) and leaves
// the target unchanged; the caller asks again or reports the field.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "language/format/format_context.h"
#include "language/values/number.h"

namespace tarvo {

enum class InputStatus { value, empty, refused };

struct NumberTarget {
    int width = 9;          // digits of the field, decimal places included
    int decimals = 0;
    bool is_signed = true;
    bool wide = false;      // 64-bit target
    std::optional<Number> min;
    std::optional<Number> max;
};

struct NumberInput {
    InputStatus status = InputStatus::empty;
    Number number;
    std::string message;  // when refused
};

// `?` alone is no value. Optional '-', digits ('.' starts the decimals, a
// second '.' ends the number), "<digits>x<hex digits>" is hexadecimal;
// missing decimal places are filled with zeros.
NumberInput read_number(std::string_view text, const NumberTarget& target);

enum class DateKind { day, month, date_time };

struct DateInput {
    InputStatus status = InputStatus::empty;
    std::int64_t code = 0;  // day code, month code or date-time value
    std::string message;    // when refused
};

struct DateRange {
    std::int64_t min = INT64_MIN;
    std::int64_t max = INT64_MAX;
};

// `?` or nothing is no value. Day first; ',' '/' or '.'+digit before the
// month; '.' or '#' before the year. Omitted parts come from today (or the
// session's fixed month, year and reference day); a lone day after today's
// day means the previous month. A date-time answer continues after a blank
// with hh:mm:ss.t.
DateInput read_date(std::string_view text, DateKind kind, const FormatContext& ctx, DateRange range = {});

}  // namespace tarvo
