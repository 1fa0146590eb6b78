#pragma once
// Fields as the values of the procedure language: numbers as Number (fixed
// point), dates as day codes, months as month codes, date and time as
// date-time values. Empty values are std::nullopt.
#include <cstdint>
#include <optional>

#include "language/values/number.h"
#include "relations/structure/field_descriptor.h"

namespace tarvo::rel {

std::optional<Number> get_number_value(const FieldDescriptor& f, const std::uint8_t* rec);
// Rounded to the field's decimals (halves away from zero); 118 when it does not fit.
void set_number_value(const FieldDescriptor& f, std::uint8_t* rec, std::optional<Number> v);

std::optional<std::int32_t> get_day_code(const FieldDescriptor& f, const std::uint8_t* rec);
void set_day_code(const FieldDescriptor& f, std::uint8_t* rec, std::optional<std::int32_t> code);

std::int32_t get_month_code(const FieldDescriptor& f, const std::uint8_t* rec);
void set_month_code(const FieldDescriptor& f, std::uint8_t* rec, std::int32_t code);

std::optional<std::int64_t> get_date_time(const FieldDescriptor& f, const std::uint8_t* rec);
void set_date_time(const FieldDescriptor& f, std::uint8_t* rec, std::optional<std::int64_t> value);

}  // namespace tarvo::rel
