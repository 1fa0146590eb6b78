#pragma once
// Sorting a relation by a key list: runs as large as the work area, each
// sorted in memory, then one k-way merge into a new data file beside the
// relation that replaces it by a rename only when complete. Equal keys keep
// their record order. The data file keeps its previous file times.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "relations/files/relation_context.h"

namespace tarvo::ops {

inline constexpr int kErrorSortOpen = 45;
inline constexpr int kErrorNoMemory = 32;

struct SortResult {
    std::uint32_t records = 0;
    std::uint32_t runs = 0;
    bool already_sorted = false;  // nothing was rewritten
};

// `work_bytes` bounds the memory of one run. Errors: 45 the relation cannot
// be opened, 182 an index relation, key list errors of the key compiler, 32
// a work area too small for one record.
SortResult sort_relation(const std::string& path, std::string_view keys, const rel::RelationContext& ctx,
                         std::size_t work_bytes = std::size_t{64} << 20);

}  // namespace tarvo::ops
