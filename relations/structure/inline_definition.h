#pragma once
// Structures written in the two-letter-code notation: the inline definition
// of a relation reference "(~ NAME(re:20), SUM(dd:8:2))" and the
// definition sources (.rsd). Fields are laid out after the status word; the
// check word ends the record.
#include <cstddef>
#include <string>
#include <string_view>

#include "relations/structure/definition_options.h"
#include "relations/structure/relation_structure.h"

namespace tarvo::rel {

// A field of code number `code` (1..35) with declared length b and decimals c,
// without its place; errors 76, 118, 242.
FieldDescriptor make_field(std::string_view name, int code, int b, int c, bool negative_display);

// Parses the text after the opening '(' up to its matching ')'; `consumed`
// receives the characters read including the ')'. `base` is the structure
// that NAME and NAME/NEW take fields from (may be null).
// Errors: 89 (name twice), 181 (unreadable item), and those of make_field.
RelationStructure parse_inline_definition(std::string_view text, const DefinitionOptions& options,
                                          const RelationStructure* base = nullptr,
                                          std::size_t* consumed = nullptr);

// "(tt:xxxxx:xxx[aaaa/bb])" for one field, as the information display shows it.
std::string describe_field(const FieldDescriptor& f);
// Code number that a stored descriptor displays as.
int display_code(const FieldDescriptor& f);

}  // namespace tarvo::rel
