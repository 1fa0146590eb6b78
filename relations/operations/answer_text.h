#pragma once
// Small readings of operation answers shared by the operations: trimming as
// the answers are typed, and the field an answer names.
#include <string>
#include <string_view>

#include "relations/structure/relation_structure.h"

namespace tarvo::ops {

// Without the leading and trailing spaces.
std::string trim_spaces(std::string_view s);
// Without leading and trailing blanks, tabs and line ends.
std::string trim_white(std::string_view s);
// The field `name` of `s`; error 69 when it has none.
const rel::FieldDescriptor& field_named(const rel::RelationStructure& s, const std::string& name);

// The whole of a file the operation reads (a view, its data); error 44 when
// it cannot be opened.
std::string read_whole_file(const std::string& path);

}  // namespace tarvo::ops
