#pragma once
// Sorting the occurrences of a group inside every tree record: each run of
// consecutive sibling occurrences is ordered by keys over the group's own
// value items; equal keys keep their order.
#include <cstdint>
#include <string>
#include <string_view>

#include "relations/xmldoc/tree_file.h"

namespace tarvo::xmldoc {

inline constexpr int kErrorNoGroup = 407;

struct GroupSortResult {
    std::uint64_t records = 0;  // live records rewritten
    std::uint64_t runs = 0;     // runs of two or more occurrences sorted
};

// `request`: the group's path ("a\b") then, after a blank, the key list
// ("cena-,nazev"). Throws 407 with the path when the structure lacks it, and
// for a key that is no value item of the group. Deleted records stay as they are.
GroupSortResult sort_groups(TreeRelation& relation, std::string_view request);

}  // namespace tarvo::xmldoc
