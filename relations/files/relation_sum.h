#pragma once
// The built-in function sum(): a relation named by a reference read once
// from its first record to its last, deleted records left out. An index
// named (its own file or a sub-file such as "a.x01") gives the records of its
// base relation that it lists.
#include <string_view>

#include "language/format/format_context.h"
#include "language/values/number.h"
#include "relations/files/relation_context.h"

namespace tarvo::rel {

// Mode 0: the sum of `field`; 1: the number of records; 2: the average of
// `field` (with the field's decimals, 0 for an empty relation). An unknown
// field is error 69; a field that holds no number is error 90.
Number sum_relation(std::string_view reference, std::string_view field, int mode, RelationContext& ctx);

// Gives the session's sum() the relations of `ctx` (which must outlive `format`).
void connect_relation_sum(FormatContext& format, RelationContext& ctx);

}  // namespace tarvo::rel
