#pragma once
// How a relation variable opens the relation its specification names: the
// relation layer's resolution, which also takes a definition name such as
// "a.x02" as sub-file 2 of the container "a.x__" (an index kept there, or any
// other relation stored as a sub-file) when no file of that name exists; a
// data file named after it ("a.x03 b") takes that structure (176 when its
// record length differs, 264 when a new one would hold an index).
#include <string_view>

#include "relations/files/open_relation.h"
#include "relations/files/relation_context.h"

namespace tarvo::access {

// Errors: those of rel::open_relation(), among them those of opening a
// sub-file (345, 253, 254) and 44 when neither the name nor its container
// exists, or the base relation of an index is missing.
rel::OpenedRelation open_specification(std::string_view specification, rel::RelationContext& ctx,
                                       rel::OpenIntent intent);

}  // namespace tarvo::access
