#pragma once
// Keyed search in a relation without an index: records 1 ... sorted count
// are in key order and are searched by halving; the unsorted rest is read
// one by one, and the user is told so once. Opening for keyed search first
// extends the sorted count over the records that happen to follow in order.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "relations/files/relation_file.h"
#include "relations/indexes/index_layout.h"
#include "relations/indexes/key_list.h"

namespace tarvo::rel {

class KeyedSearch {
public:
    // `notify` receives "<name> setříděna na xxx %, sekvenční dohledání"
    // (internal code page) the first time the unsorted rest is read.
    KeyedSearch(RelationFile& relation, const KeyList& keys, std::function<void(std::string_view)> notify = {});

    // Grows the header's sorted count while the following records are not
    // less than their predecessors; keeps the file's modification time.
    // Returns the new sorted count.
    std::uint32_t extend_sorted_count();

    // The compared key of a record of the relation, or of the first parts.
    std::string key_of(const std::uint8_t* rec) const;
    // The record with the least key not less than `key` (a prefix of a
    // compared key); 0 when there is none. Deleted records are skipped.
    std::uint32_t find(std::string_view key);

private:
    RelationFile& rel_;
    IndexLayout layout_;
    std::function<void(std::string_view)> notify_;
    bool told_ = false;
    std::vector<std::uint8_t> buf_;
};

}  // namespace tarvo::rel
