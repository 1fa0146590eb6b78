#pragma once
// The text of one print line of a print block: its items separated by blanks
// or commas; "text" or 'text' is written as it stands, a field name gives the
// field's display text. An unknown name is error 69.
#include <cstdint>
#include <string>
#include <string_view>

#include "relations/structure/relation_structure.h"

namespace tarvo::ops {

std::string format_print_items(const rel::RelationStructure& s, std::string_view items, const std::uint8_t* rec);

}  // namespace tarvo::ops
