#pragma once
// Value: one evaluated operand of the procedure language, as built-in
// functions take and give it and as the value formatter writes it.
#include <cstdint>
#include <string>
#include <utility>

#include "language/values/number.h"

namespace tarvo {

enum class ValueKind : std::uint8_t {
    number,     // fixed point
    text,       // bytes of the internal code page
    flag,       // number 1 (y) or 0 (n)
    day,        // day code (number, no decimals)
    month,      // month code
    date_time,  // date-time value (see day_code.h)
};

struct Value {
    ValueKind kind = ValueKind::number;
    Number number;
    std::string text;

    static Value of_number(Number n) { return {ValueKind::number, n, {}}; }
    static Value of_integer(std::int64_t n) { return {ValueKind::number, Number::integer(n), {}}; }
    static Value of_text(std::string s) { return {ValueKind::text, {}, std::move(s)}; }
    static Value of_flag(bool b) { return {ValueKind::flag, Number::integer(b ? 1 : 0), {}}; }
    static Value of_day(std::int32_t code) { return {ValueKind::day, Number::integer(code), {}}; }
    static Value of_month(std::int32_t code) { return {ValueKind::month, Number::integer(code), {}}; }
    static Value of_date_time(std::int64_t v) { return {ValueKind::date_time, Number::integer(v), {}}; }

    bool is_text() const { return kind == ValueKind::text; }
    // Every kind but text is a number (flags, day, month and date-time codes
    // are numbers with a hint for the formatter).
    bool is_numeric() const { return kind != ValueKind::text; }
};

}  // namespace tarvo
