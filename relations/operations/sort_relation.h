#pragma once
// Sorting a relation by a key list: runs as large as the work area, each
// sorted in memory, then one k-way merge into a new data file beside the
// relation that replaces it by a rename only when complete. Equal keys keep
// their record order. The data file keeps its previous file times and mode.
// An organised relation keeps its stored records where they are: a copy of
// it gets its directory in key order. The relation's write lock is held from
// the first read to the rename, and the temporary files carry the station's
// number (a killed sort's are removed by the station's next sort).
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

// `work_bytes` bounds the memory of one run (of every key of an organised
// relation). Errors: 45 the relation cannot be opened (or is a sub-file of a
// container, or an enciphered plain relation), 182 an index relation, key
// list errors of the key compiler, 32 a work area too small, 28 the lock.
// `threads` 1 keeps the sort on the calling thread; otherwise a large sort
// uses two when the machine has them (the result is the same bytes).
SortResult sort_relation(const std::string& path, std::string_view keys, const rel::RelationContext& ctx,
                         std::size_t work_bytes = std::size_t{64} << 20, unsigned threads = 0);

}  // namespace tarvo::ops
