#pragma once
// Values of a document's items: what a value says about its item's field
// (number, date with its form, text), how two such findings merge, and the
// storage form of a value in a tree record and back.
#include <optional>
#include <string>
#include <string_view>

#include "relations/structure/field_descriptor.h"
#include "relations/xmldoc/tree_structure.h"

namespace tarvo::xmldoc {

enum class ValueKind { Empty, Number, Date, Text };
enum class DateFamily { None, YearFirst, DayFirst, Short };

struct Inferred {
    ValueKind kind = ValueKind::Empty;
    int words = 0;          // a number's width in words
    int decimals = 0;
    std::size_t length = 0; // the longest value, for a text
    char separator = 0;     // a date's
    DateFamily family = DateFamily::None;
    int form = 0;           // 0: not decided yet
};

// What one value (leading and trailing blanks ignored) says.
Inferred infer_value(std::string_view value, bool all_text);
// Merges the finding of another occurrence of the same item.
void merge(Inferred& into, const Inferred& other);
// The field of a finding: text (kind 2), number (kind 4) or date (kind 14,
// separator in the flags word, form in the display word). An undecided form
// takes its family's default.
rel::FieldDescriptor field_of(const Inferred& found, const std::string& name);

// The value as stored in a node; empty for an empty value or one the field
// cannot hold (a date that is none).
std::string stored_value(const rel::FieldDescriptor& f, std::string_view text);
// The stored value as text: numbers with "." before the decimals, dates in
// their display form, texts without trailing blanks.
std::string value_text(const rel::FieldDescriptor& f, std::string_view stored);

}  // namespace tarvo::xmldoc
