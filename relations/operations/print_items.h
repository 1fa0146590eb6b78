#pragma once
// The text of one print line of a print block. Items are separated by blanks
// or commas and written one after another:
//   "text" or 'text'   as it stands;
//   NAME               the field's display text;
//   (expression)       the value of an arithmetic expression over the record;
//   NAME%letters[w], (expression)%letters[w]
//                      the value written through the format letters of
//                      value substitution (a day field with `d` as a date,
//                      `r` right-aligned, `n`/`u`/`k` number modes, a width).
// An unknown field name is error 69; an item that is none of these (an
// expression outside parentheses, an unknown format letter) is error 16.
// Each distinct print line is compiled once.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "language/expr/arith.h"
#include "language/expr/field_access.h"
#include "language/format/value_format.h"
#include "relations/structure/relation_structure.h"

namespace tarvo::ops {

class PrintItems {
public:
    // `s` and `fields` (the same structure seen by the expressions) must
    // outlive this object.
    PrintItems(const rel::RelationStructure& s, const expr::FieldSource& fields);
    ~PrintItems();

    // Compiles a print line ahead of the records (its errors come first).
    void check(std::string_view items) { compiled(items); }
    std::string format(std::string_view items, const std::uint8_t* rec);

private:
    struct Item;
    const std::vector<Item>& compiled(std::string_view items);

    const rel::RelationStructure& s_;
    const expr::FieldSource& fields_;
    std::unordered_map<std::string, std::vector<Item>> cache_;
    expr::ArithMachine machine_;
    FormatContext format_;
};

}  // namespace tarvo::ops
