#pragma once
// The texts the grid composes for the relational engine: column conditions
// from a value and an operator, their negation and combination, the grid
// condition of all columns, the sort key line and the selection line that
// `ind` is given.
//
// Values come from cells and from the keyboard. They reach a condition only
// as data: control characters are refused, a text value is enclosed in a
// quote sign it does not contain ("¬", else '"', else '@'; a value holding
// all three is refused), and a value written as it is must be a number, a
// date or a time (digits and . , : + - and blanks), else it is refused.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/grid/grid_column.h"
#include "relations/structure/relation_structure.h"

namespace tarvo::grid {

// Operators by their menu item number (1-6).
const char* operator_text(int op);

// The value as a condition writes it for a field kind; nullopt when refused.
std::optional<std::string> written_value(std::string_view value, int kind);

// The part qualifier for a marked range [start, end) of a date-like value of
// `kind`; 0 when the condition takes the whole value.
int part_qualifier(int kind, int start, int end);

// "NAME[:q] OP VALUE"; nullopt when the value is refused.
std::optional<std::string> compose_condition(const std::string& name, int kind, int op, std::string_view value,
                                             int qualifier = 0);

// Wraps in "!(" ")" or takes the wrapping away.
std::string negate_condition(const std::string& text);

enum class Combination { Replace = 1, And = 2, Or = 3 };
std::string combine_conditions(const std::string& old_text, const std::string& new_text, Combination how);

// The grid condition: the conditions of the visible columns each followed by
// a blank, in "!(" ")" when negated, ended by ";". Empty when none.
std::string grid_condition(const std::vector<GridColumn>& columns, bool negated);

// Column conditions joined for a selection line: "A && B"; empty when none.
std::string joined_column_conditions(const std::vector<GridColumn>& columns);

// Sort keys.
enum class SortRequest { Added, Turned, Refused };
SortRequest request_sort(std::vector<GridColumn>& columns, std::size_t index, bool descending);
void reset_sort(std::vector<GridColumn>& columns, std::size_t index);
void reset_all_sorts(std::vector<GridColumn>& columns);
// "A+,B-." in priority order; "!" when no key.
std::string sort_key_line(const std::vector<GridColumn>& columns, const rel::RelationStructure& s);

// The selection the records must pass, as `ind` and the filter take it: the
// inside of the ".se(...)" selection, the pick-list, whole-grid and column
// conditions joined by "&&"; empty when there is none. (Deleted records are
// passed over by the grid itself.)
std::string index_selection_line(const std::string& selection, const std::string& pick_condition,
                                 const std::string& whole_condition, const std::string& column_conditions);

// The engine's selection expressions know no part qualifiers: a term
// "NAME:q OP DIGITS" on a date field (kinds 10 and 14) is written out as
// the days it means, as ranges "NAME == d1/d2, ..." over the years
// `years(field)` gives (the first and last year of the field's values), or
// as one comparison for the year and the month-and-year parts. Other text
// is left as it is (quoted texts are passed over).
std::string expand_date_parts(const std::string& text, const rel::RelationStructure& s,
                              const std::function<std::pair<int, int>(int field)>& years);

// A text typed for a condition: nullopt when it holds control characters.
std::optional<std::string> typed_text(std::string_view text);

}  // namespace tarvo::grid
