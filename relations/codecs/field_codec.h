#pragma once
// Reading and writing one field of a record buffer by its descriptor, for
// every field kind. Numbers travel as integers scaled by the field's own
// decimals (value = scaled / 10^decimals); "no value" (the empty value of
// kinds that have one) is std::nullopt. A value a field cannot hold is error
// 118, never wrapped. Nothing here allocates except the text getters.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "relations/structure/field_descriptor.h"
#include "relations/structure/relation_structure.h"

namespace tarvo::rel {

struct CivilDate {
    int year = 0, month = 0, day = 0;
    bool operator==(const CivilDate&) const = default;
};

struct DateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, tenth = 0;
    bool operator==(const DateTime&) const = default;
};

// Where contents kept outside the fixed part lie: memo, text, object, file reference.
struct OutsideRef {
    std::uint32_t offset = 0;
    std::int32_t length = 0;  // -1: compressed
};

enum class ValueClass { Number, Text, Date, Month, DateTime, Outside, VarText };
ValueClass value_class(const FieldDescriptor& f);

std::optional<std::int64_t> get_number(const FieldDescriptor& f, const std::uint8_t* rec);
void set_number(const FieldDescriptor& f, std::uint8_t* rec, std::optional<std::int64_t> scaled);

// Character kinds (trailing blanks and zero bytes dropped) and radix-40 text.
std::string get_text(const FieldDescriptor& f, const std::uint8_t* rec);
// Longer texts are cut to the field; radix-40 takes upper case, other characters as blanks.
void set_text(const FieldDescriptor& f, std::uint8_t* rec, std::string_view text);

// da, nd, sd and the date part of dt.
std::optional<CivilDate> get_date(const FieldDescriptor& f, const std::uint8_t* rec);
void set_date(const FieldDescriptor& f, std::uint8_t* rec, std::optional<CivilDate> d);

// mr and no: day is always 1.
CivilDate get_month(const FieldDescriptor& f, const std::uint8_t* rec);
void set_month(const FieldDescriptor& f, std::uint8_t* rec, int year, int month);

std::optional<DateTime> get_datetime(const FieldDescriptor& f, const std::uint8_t* rec);
void set_datetime(const FieldDescriptor& f, std::uint8_t* rec, std::optional<DateTime> t);

OutsideRef get_outside(const FieldDescriptor& f, const std::uint8_t* rec);
void set_outside(const FieldDescriptor& f, std::uint8_t* rec, OutsideRef r);

// Variable-length texts (rv): the record's length bytes and variable area.
std::string get_var_text(const RelationStructure& s, const FieldDescriptor& f, const std::uint8_t* rec);
void set_var_text(const RelationStructure& s, const FieldDescriptor& f, std::uint8_t* rec, std::string_view text);

// Display text of a field and its reverse, for text layouts of records
// (.rdv): numbers with a decimal point, dates "dd.mm.rrrr", times
// "dd.mm.rrrr ho:mm:ss.d", empty values as blanks. Error 118 on bad input.
std::string format_field(const RelationStructure& s, const FieldDescriptor& f, const std::uint8_t* rec);
void parse_field(const RelationStructure& s, const FieldDescriptor& f, std::uint8_t* rec, std::string_view text);

// Plain calendar helpers.
bool valid_date(const CivilDate& d);

}  // namespace tarvo::rel
