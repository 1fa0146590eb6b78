#pragma once
// The entries of a new index in key order, made from a relation's records
// within the work area: when they do not fit, sorted runs go to unnamed
// temporary files beside the index and are merged while the index is
// written, so a relation of any size is indexed in bounded memory.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "relations/indexes/index_layout.h"
#include "relations/structure/relation_structure.h"

namespace tarvo::rel {

class RelationFile;

class SortedEntries {
public:
    using Select = std::function<bool(const RelationStructure&, const std::uint8_t*)>;
    // Receives the entries in order, a block at a time.
    using Put = std::function<void(std::uint8_t*, std::size_t)>;  // the block may be changed

    // Entries of the records of `base` (every one with `all`, else those
    // neither deleted nor refused by `select`), sorted by key and record
    // number; `records` counts the records read. Runs that do not fit in
    // `work_bytes` go to temporary files in `run_directory`.
    static SortedEntries from_records(RelationFile& base, const IndexLayout& layout, const Select& select, bool all,
                                      std::uint32_t* records, std::size_t work_bytes, const std::string& run_directory);
    // Entries already in order (their links are reset when written).
    static SortedEntries from_ordered(const IndexLayout& layout, std::vector<std::uint8_t> entries);

    SortedEntries(SortedEntries&&) noexcept;
    SortedEntries& operator=(SortedEntries&&) noexcept;
    ~SortedEntries();

    std::uint32_t count() const;
    std::uint64_t bytes() const;
    // Gives every entry in order, links reset (no back link, no next link,
    // the last entry marked as the end in a container); may be called again.
    void write(const Put& put) const;

private:
    struct State;
    explicit SortedEntries(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tarvo::rel
