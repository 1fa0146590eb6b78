#pragma once
// What the values of a file of separated values say about its columns: the
// class of each value (empty, number, text or one of the date forms), the
// statistics of a column, the kind of field it becomes and its name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "relations/codecs/field_codec.h"

namespace tarvo::ops::csv {

// Date forms a column may meet (bits).
enum DateForm : unsigned {
    kIsoDate = 1,      // yyyy-mm-dd
    kDotted = 2,       // dd.mm.yyyy with both parts up to 12: read either way
    kDayFirst = 4,     // dd.mm.yyyy with a first part above 12
    kMonthFirst = 8,   // mm.dd.yyyy: a middle part above 12
    kShortDate = 16,   // d.m.yyyy and other short forms
};

enum class ValueKind { Empty, Number, Date, Text };

struct ValueClass {
    ValueKind kind = ValueKind::Empty;
    unsigned form = 0;       // the date form
    int integer_digits = 0;  // numbers
    int decimals = 0;
    bool negative = false;
};

// `number_limit`: the most digits a number may have before it counts as text.
ValueClass classify(std::string_view value, int number_limit);

struct ColumnStats {
    std::uint64_t dates = 0, numbers = 0, empties = 0, texts = 0;
    unsigned forms = 0;
    int integer_digits = 0, decimals = 0;
    bool negative = false;
    std::size_t longest = 0;
    void add(std::string_view value, const ValueClass& c);
};

enum class ColumnKind { Text, Number, Date };

struct Column {
    ColumnKind kind = ColumnKind::Text;
    unsigned form = 0;  // the date form a date column is read in
    ColumnStats stats;
    std::string name;
};

// The kind of a column over `lines` data lines; `all_text` (re bit 0) makes
// every column a text column.
void decide_kind(Column& c, std::uint64_t lines, bool all_text, int number_limit);

// Whether a value may stand in a column of its kind (texts in number and
// date columns may not; empty values always may).
bool fits(const Column& c, const ValueClass& v);

// Field names from the headings (missing ones empty): cut to `length`,
// letters and digits kept, a name met before made unique with "_" and the
// field number; empty headings and every column with `no_heading` are named
// "S" and the field number (`digits` wide, 0: four, five above 999 columns).
void name_columns(std::vector<Column>& columns, const std::vector<std::string>& headings, int length, bool no_heading,
                  int digits);

// The inline definition of the columns' fields ("NAME(rv:12), ...)"):
// `fixed_text` (re bit 1) gives fixed-length text fields.
std::string field_definitions(const std::vector<Column>& columns, bool fixed_text);

// The value of a number or a date for its field: scaled by `decimals`, or a date.
std::int64_t number_value(std::string_view value, int decimals);
std::optional<rel::CivilDate> date_value(std::string_view value, unsigned form);

}  // namespace tarvo::ops::csv
