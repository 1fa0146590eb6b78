#pragma once
// An open index: its entries in key order, the keyed lookup, and the
// insertion and deletion that keep a container index current between two
// rebuilds.
//
// Entries 1 ... sorted count lie in key order (equal keys by record
// number). Entries inserted later are appended and chained: a sorted
// entry's next link leads to the entries that belong between it and the
// following sorted entry; its back link, unused otherwise, points at the
// last entry of that chain so that ascending inserts append in constant
// time. Entries ordered before the first sorted entry hang on a chain whose
// first and last offsets the index header keeps (offsets 28 and 32). Links
// are byte offsets within the index file; -1 ends a chain, -2 marks the last
// entry of the whole index. A deleted sorted entry keeps its place with
// record number 0: lookups skip it and a rebuild drops it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "relations/files/relation_file.h"
#include "relations/indexes/index_layout.h"

namespace tarvo::rel {

class IndexFile;

// Walks the entries in key order from a position; deleted entries are skipped.
class IndexCursor {
public:
    // The next entry's base record number, 0 after the last.
    std::uint32_t next();
    // The entry last returned by next() (entry_length() bytes).
    const std::uint8_t* entry() const { return buf_.data(); }

private:
    friend class IndexFile;
    IndexFile* index_ = nullptr;
    std::uint32_t sorted_ = 0;   // sorted entry whose chain is being walked (0: the head chain)
    std::uint32_t pending_ = 0;  // index entry to return next (0: go on from sorted_ + 1)
    bool started_ = false;
    bool done_ = false;
    std::uint64_t steps_ = 0;    // entries visited: more than the index holds is a cycle
    std::uint32_t preloaded_ = 0;  // index entry already in buf_ (read by the search), 0: none
    std::vector<std::uint8_t> buf_;
};

class IndexFile {
public:
    // Opens an index file (its own or "base.xNN" in a container). The layout
    // comes from its stored structure and key table and is bound to the base
    // structure the first time a base record is given.
    // A container whose refill is due (indexed_replacement.h) is filled first.
    static std::unique_ptr<IndexFile> open(const std::string& name, const RelationContext& ctx);
    // The index as it is stored, for those who fill or maintain the container
    // under the base relation's lock.
    static std::unique_ptr<IndexFile> open_stored(const std::string& name, const RelationContext& ctx);

    const std::string& name() const { return file_->name(); }
    const IndexLayout& layout() const { return layout_; }
    bool damaged() const { return layout_.entry_length() == 0; }
    void bind(const RelationStructure& base) { layout_.bind(base); }
    RelationFile& file() { return *file_; }
    std::uint32_t sorted_count() const { return file_->header().sorted_count; }
    std::uint32_t entry_count() const { return file_->record_count(); }

    // From the first entry in key order.
    IndexCursor begin();
    // From the first entry whose key is not less than `key` (a compared key
    // as IndexLayout gives it, or a prefix of one). `followed`: the caller
    // has just looked whether the file was replaced under its name (and
    // opened it again if so), so the header is read without looking again.
    IndexCursor find(std::string_view key, bool followed = false);
    // find() for the key of a base record.
    IndexCursor find_record(const RelationStructure& base, const std::uint8_t* rec);

    // Adds the entry of base record `number`; returns the offset where it was stored.
    std::uint32_t insert(const RelationStructure& base, const std::uint8_t* rec, std::uint32_t number);
    // Removes the entry of base record `number` with the key of `rec`:
    // 0 when found and removed, 1 when there is none.
    int erase(const RelationStructure& base, const std::uint8_t* rec, std::uint32_t number);

    // Base record numbers in key order.
    std::vector<std::uint32_t> record_numbers();

private:
    friend class IndexCursor;
    IndexFile() = default;
    // The entry a link points at; a link that is not on an entry of the
    // file is damage ("Index je poskozen!!", 255).
    std::uint32_t number_at(std::int32_t offset) const;
    [[noreturn]] void damaged(const char* what) const;
    // A walk along links that visits more entries than the index holds runs in a cycle.
    void count_step(std::uint64_t& steps) const;
    std::int32_t offset_of(std::uint32_t n) const;
    void read_entry(std::uint32_t n, std::uint8_t* buf);
    void write_entry(std::uint32_t n, const std::uint8_t* buf);
    // Compared key + record number (big-endian) of sorted entry i (1-based).
    const std::uint8_t* sorted_key(std::uint32_t i);
    // Number of sorted entries whose key (+ number when full) is below `key`.
    std::uint32_t lower_bound(const std::uint8_t* key, std::size_t n);
    void full_key(const std::uint8_t* entry, std::uint8_t* out) const;
    void load_cache();
    bool cache_holds() const;
    // The full key of sorted entry i, one of the first entries of the
    // blocks the upper level keeps (read on first need).
    const std::uint8_t* upper_key(std::uint32_t block);
    // lower_bound through the upper level and one block read.
    std::uint32_t lower_bound_by_blocks(const std::uint8_t* key, std::size_t n);
    void bind_once(const RelationStructure& base);

    std::unique_ptr<RelationFile> file_;
    IndexLayout layout_;
    std::vector<std::uint8_t> cache_;  // full keys of the sorted area
    std::uint32_t cached_sorted_ = 0;
    const void* cached_file_ = nullptr;
    bool cached_ = false;
    std::uint32_t uncached_searches_ = 0;
    std::vector<std::uint8_t> probe_;
    // The upper level of the sorted area: the full key of the first entry of
    // each block of block_entries_ entries, kept as searches read them, so
    // that a search reads one block instead of an entry per halving step.
    std::vector<std::uint8_t> upper_;
    std::vector<bool> upper_known_;
    std::uint32_t upper_sorted_ = 0;  // the sorted count the upper level belongs to
    const void* upper_file_ = nullptr;  // and the file (a rebuild renamed over it is another)
    std::uint32_t block_entries_ = 1;
    std::vector<std::uint8_t> block_;
    std::uint32_t block_first_ = 0, block_count_ = 0;  // the entries block_ holds from the last search
    // Sorted entry n as the block the search just read holds it, or null.
    const std::uint8_t* held_entry(std::uint32_t n) const;
};

}  // namespace tarvo::rel
