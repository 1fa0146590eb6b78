#pragma once
// A fetched block of rows into records. How each column's values become its
// field is decided once, when the relation's structure is known; a block then
// goes through column by column with no choice per value, no text built per
// value and nothing that depends on the locale: whole numbers, dates and
// moments come as the driver's C values, decimals are read digit by digit,
// and texts cross from UTF-8 to the relation's code page by a table walk
// straight into the field. What the fast ways cannot take exactly (a number
// of more than 18 digits or in another form, such as with an exponent) goes
// the general way of put_value, with the same result.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/odbc/odbc_api.h"
#include "relations/structure/relation_structure.h"

namespace tarvo::odbc_rel {

class BlockRecords {
public:
    // Field i of `s` takes column i, of type family `families[i]`.
    BlockRecords(const rel::RelationStructure& s, const std::vector<odbc::TypeFamily>& families);

    // Fills the records of the cursor's current block: record r at
    // `records + r * record_length`, zeroed by the caller.
    void fill(odbc::Cursor& block, std::uint8_t* records, std::size_t record_length);

    // One column of `rows` values as bound into its field of each record.
    // `cursor` serves the general way (it must stand on the same block);
    // without it a column that has no fast way is left as it was.
    void fill_column(std::size_t column, const odbc::Cursor::ColumnArray& values, std::size_t rows, std::uint8_t* records,
                     std::size_t record_length, odbc::Cursor* cursor);

private:
    enum class Way { Text, Whole, Decimal, Date, Moment, General };
    struct Plan {
        Way way = Way::General;
        const rel::FieldDescriptor* field = nullptr;
        odbc::TypeFamily family = odbc::TypeFamily::Other;
        std::size_t bytes = 0;  // a text field's bytes
    };
    // The byte of the relation's page for a UTF-8 text's code point (below
    // U+10000), found once and kept; -1 not found yet.
    int page_byte(char32_t cp);
    // Converts `text` into `out` until `room` bytes are there; the bytes written.
    std::size_t from_utf8_into(const char* text, std::size_t n, char* out, std::size_t room);

    std::vector<Plan> plans_;
    std::vector<std::int16_t> page_bytes_;
    std::vector<char> scratch_;
};

}  // namespace tarvo::odbc_rel
