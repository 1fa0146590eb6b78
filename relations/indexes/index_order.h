#pragma once
// Reading a relation in index order: an index file named as a relation
// reads the records of its base relation (same name, extension .rda)
// through its entries, in key order. Such a relation cannot be sorted.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "relations/files/relation_file.h"
#include "relations/indexes/index_file.h"

namespace tarvo::rel {

class IndexOrderReader {
public:
    // Opens the index and its base relation ("a.x01" or "a.ind" -> "a.rda").
    IndexOrderReader(const std::string& index_name, const RelationContext& ctx);

    RelationFile& base() { return *base_; }
    IndexFile& index() { return *index_; }
    // The next base record in key order, or nullptr after the last;
    // `number` receives its record number.
    const std::uint8_t* next(std::uint32_t* number = nullptr);

private:
    std::unique_ptr<IndexFile> index_;
    std::unique_ptr<RelationFile> base_;
    IndexCursor cursor_;
    std::vector<std::uint8_t> rec_;
};

// Error 182 when the relation is an index relation (sorting refuses it).
void refuse_index_sort(const RelationFile& relation);

}  // namespace tarvo::rel
