#pragma once
// The layout of an index relation built from its base relation: one field
// per key part (texts as plain character fields of the part's length,
// other kinds copied with their descriptor), an optional "ksum" word with
// the base record's check word, then the pointer field "index" (4 bytes:
// the base record number; 12 bytes in a container: back link, next link,
// record number). Keys turn into byte strings that compare with memcmp in
// the key order (collation, folding, direction), so sorting and searching
// never decode fields twice.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "relations/indexes/key_list.h"
#include "relations/structure/relation_structure.h"

namespace tarvo::rel {

constexpr std::int32_t kNoLink = -1;
constexpr std::int32_t kLastEntry = -2;
// The compared bytes of a value: a presence byte and 64 bits in byte order.
constexpr std::size_t kKeyValueBytes = 9;

class IndexLayout {
public:
    // Layout of a new index over `base`.
    static IndexLayout make(const RelationStructure& base, const KeyList& keys, bool container, bool with_ksum);
    // Layout of an existing index from its stored structure and key table;
    // an unreadable table gives a layout with entry_length() 0 (damaged).
    static IndexLayout from_index(const RelationStructure& index, const std::uint8_t* table, std::size_t size);

    const RelationStructure& structure() const { return structure_; }
    std::vector<std::uint8_t> key_table() const;
    std::uint16_t key_count() const { return static_cast<std::uint16_t>(parts_.size()); }
    std::uint32_t entry_length() const { return entry_length_; }
    bool container() const { return container_; }
    // Length of a compared key (without the record number).
    std::size_t key_bytes() const { return key_bytes_; }
    // Length of the compared key of the first `parts` key parts: a search
    // on fewer parts compares that prefix only.
    std::size_t prefix_bytes(std::size_t parts) const;
    const std::vector<KeyPart>& parts() const { return parts_; }
    // Whether a key part is a computed field (its keys are made one at a time).
    bool computed() const { return computed_ != nullptr; }

    // Resolves the key parts' field names in the base structure (69 when one
    // is missing); make() binds already.
    void bind(const RelationStructure& base);

    // Builds the entry of base record `rec` (entry_length() bytes); links are -1.
    void make_entry(const RelationStructure& base, const std::uint8_t* rec, std::uint32_t number, std::uint8_t* entry) const;
    // The compared key of an entry (key_bytes() bytes).
    void entry_key(const std::uint8_t* entry, std::uint8_t* out) const;
    // The compared key of a base record.
    void record_key(const RelationStructure& base, const std::uint8_t* rec, std::uint8_t* out) const;
    // The compared key of a record of the relation's own structure, for
    // searches without an index (same as record_key with the bound base).
    std::string key_of(const RelationStructure& base, const std::uint8_t* rec) const;
    // The compared key of a record as it stands, computed fields taken as
    // stored: for keys built from values given for the key fields.
    std::string key_as_stored(const RelationStructure& base, const std::uint8_t* rec) const;

    // The base record number, 0 for a deleted entry.
    std::uint32_t record_number(const std::uint8_t* entry) const;
    // The number the entry was made for, deleted or not (it keeps the entry's place).
    std::uint32_t stored_number(const std::uint8_t* entry) const;
    void set_record_number(std::uint8_t* entry, std::uint32_t n) const;
    // Deletion marks the top bit of the record number (never a real one:
    // 2^31 records pass the 4 GB offset limit).
    void mark_deleted(std::uint8_t* entry) const;
    std::int32_t back(const std::uint8_t* entry) const;
    std::int32_t next(const std::uint8_t* entry) const;
    void set_back(std::uint8_t* entry, std::int32_t v) const;
    void set_next(std::uint8_t* entry, std::int32_t v) const;

private:
    struct Part {
        int entry_field = -1;
        int base_field = -1;
        int words = 0;           // words the part takes in the entry
        bool text = false;
        bool bytes = false;      // a text kept as plain bytes in the base record
        std::size_t key_width = 0;  // compared bytes
    };
    void finish();
    // Computed key fields: the base record's computed fields are evaluated
    // (by their expressions) before the key is taken, so a stored value that
    // is stale or empty never reaches the index.
    struct Computed;
    void attach_computed(const RelationStructure& base);
    const std::uint8_t* computed_record(const RelationStructure& base, const std::uint8_t* rec) const;
    void fill_entry(const RelationStructure& base, const std::uint8_t* rec, std::uint32_t number, std::uint8_t* entry) const;
    void encode_part(const Part& p, const KeyPart& k, const std::uint8_t* entry, std::uint8_t* out) const;

    RelationStructure structure_;
    std::vector<KeyPart> parts_;
    std::vector<Part> layout_;
    std::uint32_t entry_length_ = 0;
    std::size_t key_bytes_ = 0;
    bool container_ = false;
    bool ksum_ = false;
    int ksum_byte_ = -1;
    std::shared_ptr<Computed> computed_;  // null when no key part is computed
};

}  // namespace tarvo::rel
