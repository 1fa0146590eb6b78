#pragma once
// Values between dBase fields and the fields of this system. A dBase field
// keeps its value as text whose type letter (the subtype of a character
// field: C N D F L I T B Y) says how it is read: numbers right-aligned with
// their decimals, dates as YYYYMMDD, logicals as T or F. Operations copy a
// field by its value when either side is such a field.
#include <cstdint>

#include "relations/structure/relation_structure.h"

namespace tarvo::foreign {

// A character field with a type letter other than C.
bool typed_text(const rel::FieldDescriptor& f);

// Copies the value of `from` in `src` into `to` in `dst`, converting
// between the dBase text of a typed field and the kinds of this system.
// A value that does not fit is error 118.
void copy_value(const rel::RelationStructure& from_s, const rel::FieldDescriptor& from, const std::uint8_t* src,
                const rel::FieldDescriptor& to, std::uint8_t* dst);

}  // namespace tarvo::foreign
