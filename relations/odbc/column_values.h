#pragma once
// How a column's values cross between the driver and a relation's field:
// the field kind a column becomes, a fetched value into its field, a field's
// value as the text bound for its column, and a fetched value exactly as the
// driver gave it (for the key that finds the row again).
#include <cstdint>
#include <optional>
#include <string>

#include "platform/odbc/odbc_api.h"
#include "relations/structure/field_descriptor.h"

namespace tarvo::odbc_rel {

// The longest text field a column becomes (a longer value is read cut, and
// stays whole in the table unless the procedure changes it).
inline constexpr std::size_t kLongestText = 2047;

// The inline definition item for a column, e.g. "NAZEV(re:40)" (the table
// of kinds in docs/decisions.md).
std::string field_item(const std::string& field_name, const odbc::Column& column);

// The current row's value of `column` into its field. A value the field
// cannot hold leaves it empty.
void put_value(const rel::FieldDescriptor& f, odbc::TypeFamily family, std::uint8_t* rec, const odbc::Cursor& row,
               std::size_t column);

// A number given as text (a decimal or floating-point column's value as the
// driver gave it; nullopt for NULL) into its field; one the field cannot hold
// leaves it empty.
void put_number_text(const rel::FieldDescriptor& f, std::uint8_t* rec, std::optional<std::string_view> text);

// The field's value as text for its column; nullopt (NULL) for an empty
// number, date or moment. Texts lose their trailing blanks.
std::optional<std::string> take_value(const rel::FieldDescriptor& f, odbc::TypeFamily family, const std::uint8_t* rec);

// The current row's value of `column` as the driver gave it, as text;
// nullopt for NULL. `exact` becomes false when the driver's text was cut.
std::optional<std::string> fetched_text(odbc::TypeFamily family, const odbc::Cursor& row, std::size_t column, bool& exact);

}  // namespace tarvo::odbc_rel
