#pragma once
// A virtual relation: a primary relation whose records are extended by the
// records of further relations found by keys (`>` after a specification).
// The virtual record is the primary record followed by each joined record;
// a joined record that is not found leaves its part empty.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "relations/files/relation_file.h"
#include "relations/indexes/index_layout.h"
#include "relations/operations/record_flow.h"

namespace tarvo::ops {

struct JoinedPart {
    std::string spec;          // the joined relation (step 16)
    std::string keys;          // key list in the joined relation (step 17)
    std::string virtual_keys;  // matching fields of the virtual record built so far (step 18)
};

class VirtualRelation {
public:
    VirtualRelation(Source primary, const std::vector<JoinedPart>& parts, rel::RelationContext& ctx);
    const rel::RelationStructure& structure() const { return structure_; }
    rel::RelationFile& primary() { return *primary_.file; }
    // The primary's record order when an index was named (null: file order).
    std::shared_ptr<const std::vector<std::uint32_t>> primary_order() const { return primary_.order; }
    // The virtual record of a primary record (valid until the next call).
    const std::uint8_t* extend(const std::uint8_t* primary_record);

private:
    struct Part {
        std::unique_ptr<rel::RelationFile> file;
        std::size_t at = 0;             // byte where its record starts in the virtual record
        std::size_t bytes = 0;
        std::unique_ptr<rel::IndexLayout> own, lookup;  // keys in the part, keys in the virtual record
        rel::RelationStructure lookup_structure;
        std::vector<std::uint8_t> records;              // the part's records, sorted by key
        std::vector<std::uint8_t> keys;                 // their keys, same order
    };
    Source primary_;
    rel::RelationStructure structure_;
    std::vector<Part> parts_;
    std::vector<std::uint8_t> record_, key_;
};

}  // namespace tarvo::ops
