#pragma once
// The in-memory relation structure: header values, the field descriptors
// (user fields, then the system fields) and their trailing blocks. It turns
// into the word image kept in memory and binary definition files, and into the
// compact form stored in data files, byte for byte both ways.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "relations/structure/field_descriptor.h"

namespace tarvo::rel {

// Structure flags (header offset 4).
enum StructureFlag : std::uint16_t {
    kFlagImage = 0x0001,        // stored as a whole binary image
    kFlagSystemFields = 0x0004, // counter option
    kFlagOccurs = 0x0040,       // descriptors carry an occurrence count
    kFlagJournal = 0x0080,      // system fields and journal
    kFlagIndex = 0x0100,
    kFlagDbase = 0x0200,
    kFlagForeign = 0x0400,
};

class RelationStructure {
public:
    std::uint16_t flags = 0;
    std::uint16_t kept6 = 0;      // header word 6, kept from the stored form
    std::uint32_t kept8 = 0;      // header value 8, kept from the stored form
    std::uint16_t name_words = 6; // words of a descriptor's name area
    std::uint32_t record_words = 0;
    std::uint32_t record_bytes = 0;
    std::string name;             // relation name (alias or base name), at most 20
    std::uint16_t rv_pos = 0;     // header 52
    std::uint16_t rv_end = 0;     // header 54
    std::uint32_t fixed_bytes = 0;// header 56
    std::uint16_t big_pos = 0;    // header 60
    std::uint16_t big_count = 0;  // header 62
    std::uint16_t organisation = 0;  // levels 0-4, pointer code 5-7, case-sensitive bit 9
    std::uint16_t relation_number = 0;
    int user_fields = 0;
    std::vector<FieldDescriptor> fields;

    int descriptor_words() const { return 8 + name_words + ((flags & kFlagOccurs) ? 1 : 0); }
    int levels() const { return organisation & 0x1F; }
    int pointer_code() const { return (organisation >> 5) & 7; }
    bool case_sensitive() const { return organisation & 0x200; }
    int code_page() const { return flags >> 12; }
    bool has_system_fields() const { return flags & (kFlagSystemFields | kFlagJournal); }
    // Records of this relation carry a status word and a check word.
    bool checked() const { return !(flags & (kFlagIndex | kFlagDbase | kFlagForeign)); }
    // Word index of the check word (data file header offset 38).
    int check_word_index() const { return static_cast<int>(fixed_bytes / 2) - 1; }

    void set_organisation(int levels, int pointer_code);

    // The field of that name (case rules of the structure), or nullptr.
    const FieldDescriptor* find(std::string_view name) const;
    int index_of(std::string_view name) const;

    // Appends #cv, #dv, #dz, #au at the end of a record of record_words words.
    void add_system_fields();
    // Computes fixed_bytes, rv and outside-field positions from the fields.
    void finish_layout();
    // Refuses a structure whose fields leave the record or overlap the status
    // word or the check word (error 118 naming the field).
    void validate() const;
    // Only that every field lies inside the record (error 118): what a
    // structure read from a file must satisfy before records are touched.
    void validate_extents() const;

    // In-memory word image (256-byte header, descriptors, trailing blocks).
    std::vector<std::uint8_t> to_image() const;
    static RelationStructure from_image(const std::uint8_t* data, std::size_t size);
    // Compact stored form of a data file.
    std::vector<std::uint8_t> to_compact() const;
    static RelationStructure from_compact(const std::uint8_t* data, std::size_t size);
    // Stored form: image when flag 0x0001 is set, else compact.
    std::vector<std::uint8_t> to_stored() const { return (flags & kFlagImage) ? to_image() : to_compact(); }
    static RelationStructure from_stored(const std::uint8_t* data, std::size_t size);

    // Size of the in-memory image in bytes (header offset 24).
    std::uint32_t image_size() const;
};

// Whether a record of this structure is marked deleted: the top bit of the
// status word of a relation's own record, the `*` of a dBase record's first
// byte (bit 1 of it, the `vm` field); foreign records and index entries are
// never deleted.
inline bool record_deleted(const RelationStructure& s, const std::uint8_t* rec) {
    if (s.flags & kFlagDbase) return (rec[0] & 0x02) != 0;
    if (!s.checked()) return false;
    return (rec[1] & 0x80) != 0;
}

// Compares field names by the structure's rules (blank-trimmed).
bool same_name(std::string_view a, std::string_view b, bool case_sensitive);

}  // namespace tarvo::rel
