#pragma once
// The header of a dBase or FoxPro table (.dbf): version, date, record count,
// header and record lengths, language byte and field descriptors; the
// relation structure built from it, and the header written for a new table.
//
// Records are handed to the engine in a text layout: every field as the
// characters a dBase III program would store. Fields that Visual FoxPro keeps
// in binary (integers, doubles, currency, date-times, four-byte memo
// pointers) are turned into text of a fixed width on the way in and back on
// the way out; for all other files the layout is the file's own, byte for byte.
#include <cstdint>
#include <string>
#include <vector>

#include "relations/structure/relation_structure.h"

namespace tarvo::foreign {

struct DbaseField {
    std::string name;      // as stored in the file
    char type = 'C';
    int offset = 0;        // in the file's record
    int length = 0;
    int decimals = 0;
    int text_offset = 0;   // in the text layout
    int text_length = 0;
    bool binary = false;   // kept in binary by the file, as text in the layout
    bool memo = false;     // the block number of a memo
};

struct DbaseHeader {
    int version = 3;
    int year = 0, month = 0, day = 0;
    std::uint32_t count = 0;
    int header_length = 0;
    int record_length = 0;
    int language = 0;         // byte 29
    int memo_type = 0;        // 0 none, 1 dBase III, 2 dBase IV, 4 and 5 FoxPro
    bool long_descriptors = false;
    std::vector<DbaseField> fields;
    int text_length = 1;      // record length of the text layout
    bool same_layout = true;  // the text layout is the file's

    bool has_memos() const;
};

// Reads the header of `name` from its first bytes (all of them up to the
// header length); error 43 when it is not a dBase header that can be read.
DbaseHeader parse_dbase_header(const std::uint8_t* data, std::size_t size, const std::string& name);
// Bytes to read for the whole header after its first 32 (from bytes 8-9).
int header_length_of(const std::uint8_t* first32);

// The system's code page the language byte names, or -1 when it names none
// that the run knows.
int page_of_language(int language_byte);
int language_of_page(int page);
// The page of a table's texts: the language byte's, else the default (the
// Windows page of the run's language).
int table_page(const DbaseHeader& h);

// The relation structure of a table: one field per dBase field in the text
// layout and the deletion field `vm`; names in the run's page `internal`.
rel::RelationStructure dbase_structure(const DbaseHeader& h, int internal);

// A structure of this system laid out as a dBase record (new tables): the
// header of an empty table with those fields, version 3, or 131 with a
// memo file when a field keeps its contents outside.
DbaseHeader dbase_layout(const rel::RelationStructure& own);
std::vector<std::uint8_t> header_bytes(const DbaseHeader& h);

// A field name of this system from a dBase name: upper case, a character
// that is no letter or digit (or a digit first) becomes '_'.
std::string field_name(const std::string& stored, int table_page, int internal);

}  // namespace tarvo::foreign
