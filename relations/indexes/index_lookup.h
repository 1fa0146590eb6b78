#pragma once
// Keyed access through the indexes of a relation, for the relation access
// statements: which indexes belong to a relation, the first record at or
// after a key through a chosen index, and the records that follow it in key
// order. The lookup only reads: entries are kept current by the record
// writer's index hook (IndexMaintainer).
//
// Keys are compared keys as IndexLayout makes them (byte strings in key
// order); key_of() and key_of_text() build them, so callers never encode
// fields themselves. A key shorter than a full key matches as a prefix.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "relations/files/relation_context.h"
#include "relations/files/relation_file.h"
#include "relations/indexes/index_file.h"
#include "relations/indexes/index_layout.h"
#include "relations/indexes/key_list.h"
#include "relations/structure/relation_structure.h"

namespace tarvo::rel {

struct IndexInfo {
    std::string name;           // the index file: "dir/a.x03" or "dir/a.ind"
    int number = 0;             // sub-file number in the container "a.x__"; 0 for an index of its own
    std::vector<KeyPart> keys;  // key parts (field names of the base relation)
    bool damaged = false;       // no usable key description
};

// The indexes of the relation whose data file is `relation_path` ("a.rda",
// a name as the user wrote it): the sub-files of the container "a.x__" in
// number order, then the indexes of their own that the relation's key
// table records and that still exist. Empty when it has none.
std::vector<IndexInfo> list_indexes(const std::string& relation_path, const RelationContext& ctx);
std::vector<IndexInfo> list_indexes(const RelationFile& relation, const RelationContext& ctx);

class IndexLookup {
public:
    // An index of `base` chosen by name: the index file's name ("a.x03",
    // "dir/a.ind"), its extension alone ("x03", "ind") or a number written
    // as digits ("3" = sub-file 3). Error 44 when the relation has no such
    // index; "Index je poskozen!!" (error 255) when its key description is
    // unusable; 69 when a key field is not in the base structure.
    IndexLookup(const RelationFile& base, std::string_view index, const RelationContext& ctx);
    // Sub-file `number` (1-99) of the container; 0 chooses the first index
    // list_indexes() gives.
    IndexLookup(const RelationFile& base, int number, const RelationContext& ctx);
    // An index relation opened by its own name ("a.x01", "a.ind"): its base
    // is the relation of the same name with extension .rda.
    IndexLookup(const std::string& index_path, const RelationContext& ctx);
    ~IndexLookup();
    IndexLookup(IndexLookup&&) noexcept;
    IndexLookup& operator=(IndexLookup&&) noexcept;

    const std::string& index_name() const;
    const IndexLayout& layout() const;
    // Number of key parts.
    std::size_t key_parts() const;

    // The compared key of a base record, of its first `parts` key parts
    // (0: all of them).
    std::string key_of(const std::uint8_t* base_record, std::size_t parts = 0) const;
    // The compared key of a value written as text for the first key part,
    // read by that field's kind as data entry reads it (a name, "12.5",
    // "1.2.2024"); the key of the first part only. For a text part the key
    // covers the characters given (trailing blanks dropped), so it finds
    // the first value that starts with them. Errors as data entry gives
    // them for a value the field cannot hold.
    std::string key_of_text(std::string_view value) const;

    // Places the lookup on the first entry whose key is not less than `key`
    // and returns its base record number; 0 when there is none. Entries
    // added by other writers since the last call are seen.
    std::uint32_t find(std::string_view key);
    // As find(), but 0 unless that entry's key begins with `key`.
    std::uint32_t find_equal(std::string_view key);
    // Places the lookup on the first entry in key order; its record number, 0 when empty.
    std::uint32_t first();
    // The record number of the entry after the current one in key order;
    // 0 after the last (and stays there). Before any find or first: the first.
    std::uint32_t next();
    // Places the lookup on the entry of base record `number`, whose current
    // contents are `base_record`, so that next() continues after it. False
    // (nothing moved) when the index holds no entry for it.
    bool place(const std::uint8_t* base_record, std::uint32_t number);
    // The compared key of the current entry (empty when none).
    std::string current_key() const;

    // The open index, for callers that need more.
    IndexFile& index();

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace tarvo::rel
