#pragma once
// Key lists: "NAZEV-,DATUM:1:4#." names the fields an index or a sort orders
// by, with comparison modes and directions. Compiled once against a structure.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "relations/structure/relation_structure.h"

namespace tarvo::rel {

// Comparison modes of a key part. Text parts only take the numeric ones.
enum KeyMode : int {
    kModeCaseless = 1,       // collation, letter case ignored (~)
    kModeNumericText = 2,    // text compared by the number it starts with (+)
    kModeRaw = 3,            // byte order (#)
    kModeCollation = 5,      // collation table, "ch" as one letter (default)
    kModeNumericText2 = 6,   // + with ~
    kModeRawCaseless = 7,    // # with ~
    kModePlain = 8,          // collation, case and diacritics ignored (&)
    kModePlainRaw = 12,      // & with ~: byte order of the plain letters
};

struct KeyPart {
    int field = -1;        // index into the structure's fields
    std::string name;      // field name as stored
    int start = 0;         // 0-based byte within a text field (part ranges)
    int length = 0;        // bytes of the part; 0 = the whole field
    int mode = kModeCollation;
    bool descending = false;
};

struct KeyList {
    std::vector<KeyPart> parts;  // empty for "!" (no keys)
};

// Compiles a key list. Errors: 69 unknown field, 82 bad separator, 115 part
// range on a kind that cannot take one, 15 text-only mode on another kind,
// 203 key on a text, object or file reference, 200 (when `for_index`) any
// kind above 21.
KeyList compile_key_list(const RelationStructure& s, std::string_view text, bool for_index);

// The compiled key description: the number of parts, then five words per
// part (word position, variable index 0, kind | subtype << 5 | mode << 8
// with a negative mode for descending, length, bit/byte offset).
std::vector<std::uint16_t> key_description_words(const RelationStructure& s, const KeyList& keys);

// Whether a kind holds text for key purposes.
bool is_text_key_kind(const FieldDescriptor& f);

}  // namespace tarvo::rel
