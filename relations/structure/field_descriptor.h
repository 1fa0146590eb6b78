#pragma once
// One field of a relation structure: the 16-byte fixed part as stored, the
// name, and the trailing block of a computed or enumeration field.
#include <cstdint>
#include <string>
#include <vector>

#include "relations/structure/field_kinds.h"

namespace tarvo::rel {

struct FieldDescriptor {
    std::uint16_t type_word = 0;   // kind 0-4, subtype 5-10, bit/byte offset 11-15
    std::int16_t position = 0;     // word position in the record, 0-based
    std::uint16_t width_word = 0;  // storage width 0-10, decimals 11-15
    std::uint16_t flags = 0;       // bit 0: declared with '!'; bit 5: inline form
    std::uint32_t aux = 0;         // see RelationStructure::to_image
    std::uint16_t fill = ' ';
    std::int16_t display = 0;      // negative: declared with '*'
    std::string name;              // without the blank padding
    std::uint16_t occurs = 0;      // with structure flag 0x0040
    int code = 0;                  // two-letter code number it was declared with, 0 unknown

    // Trailing block of a computed field: the expression text and the room
    // kept for its compiled form (words), kept as stored.
    std::string expression;
    std::vector<std::uint16_t> compiled;
    // Trailing block of an enumeration field: the texts and their width.
    std::vector<std::string> texts;
    std::uint16_t text_width = 0;

    int kind() const { return type_word & 0x1F; }
    int subtype() const { return (type_word >> 5) & 0x3F; }
    int offset() const { return type_word >> 11; }
    int width() const { return width_word & 0x7FF; }
    int decimals() const { return width_word >> 11; }

    void set_type(int kind, int subtype, int offset) {
        type_word = static_cast<std::uint16_t>((kind & 0x1F) | ((subtype & 0x3F) << 5) | ((offset & 0x1F) << 11));
    }
    void set_width(int width, int decimals) {
        width_word = static_cast<std::uint16_t>((width & 0x7FF) | ((decimals & 0x1F) << 11));
    }

    bool has_block() const { return kind() == kComputed || (kind() == kEnum && display != 0 && !texts.empty()); }
    // First byte of the field in the record and the number of bytes it covers.
    int first_byte() const;
    int byte_count() const { return storage_bytes(kind(), subtype(), width()); }
};

}  // namespace tarvo::rel
