#pragma once
// `ins`: the records of a relation (t1, the parents) joined with the records
// of another (t2, the children) into a tree-structured relation t3: one tree
// record per parent, a group named after t1 holding its fields and one group
// named after t2 for each child record of its key (the key fields stand in
// the parent only). Both inputs must be sorted by the keys, which have the
// same names in both.
#include <cstdint>
#include <string>

#include "output/print/print_output.h"
#include "relations/files/relation_context.h"

namespace tarvo::ops {

struct TreeJoinRequest {
    std::string parents;   // t1, step 28
    std::string children;  // t2, step 29
    std::string result;    // t3, step 30: its data file; a definition of its own names the fields kept
    bool append = false;   // `+` on t3: records appended to a tree relation of the same structure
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
