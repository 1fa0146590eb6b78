#pragma once
// `ins`: the records of a relation (t1, the parents) joined with the records
// of another (t2, the children) into groups: each parent record followed by
// all the child records of its key, in one relation t3. Both inputs must be
// sorted by the keys, which have the same names in both.
#include <cstdint>
#include <string>

#include "output/print/print_output.h"
#include "relations/files/relation_context.h"

namespace tarvo::ops {

// The field of t3 that, when t3 has it, tells a parent record (1) from a child (2).
inline constexpr const char* kGroupLevelField = "UROVEN";

struct TreeJoinRequest {
    std::string parents;   // t1, step 28
    std::string children;  // t2, step 29
    std::string result;    // t3, step 30
    bool append = false;   // `+` on t3
    std::string keys;      // step 31, in both
};

struct TreeJoinResult {
    std::uint32_t parents = 0;
    std::uint32_t children = 0;
    std::uint32_t orphans = 0;  // child records whose key no parent has
};

// Child records without a parent are listed in `protocol` ("Pozor tisknu
// chyby") and left out; a parent without children stands alone.
TreeJoinResult tree_join(const TreeJoinRequest& r, rel::RelationContext& ctx, print::PrintOutput& protocol);

}  // namespace tarvo::ops
