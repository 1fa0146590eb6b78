#pragma once
// Converts the texts of a record between code pages: the character fields,
// character computed fields and the variable area. Used where a relation's
// stored page differs from the run's internal page.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "relations/structure/relation_structure.h"

namespace tarvo::rel {

class RecordPageConverter {
public:
    RecordPageConverter(const RelationStructure& s, int from_page, int to_page);
    // Converts the text bytes of one record in place (length bytes long).
    void apply(std::uint8_t* rec, std::size_t length) const;

private:
    const std::uint8_t* row_ = nullptr;
    std::vector<std::pair<int, int>> ranges_;     // first byte, byte count
    std::vector<std::pair<int, int>> var_fields_;  // length byte index, area base
};

}  // namespace tarvo::rel
