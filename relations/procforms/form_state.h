#pragma once
// A procedure form (a Session part): its field table, its run state, its
// colours, the results of its last field and its record table; and the form
// state file that `.sa` writes and `.lo` reads back.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::procforms {

inline constexpr int kMaxFields = 99;
inline constexpr std::size_t kEntryBytes = 40;
inline constexpr std::size_t kTableBytes = 100 * kEntryBytes;  // 99 fields and the end entry
inline constexpr std::size_t kStateFileBytes = 72 + kTableBytes + 32 + 6 + 16;  // 4126

// Error numbers of the procedure forms.
namespace err {
inline constexpr int kCannotOpen = 44;        // `.lo`: the state file cannot be opened (or is no form of this procedure)
inline constexpr int kCannotCreate = 45;      // `.sa`
inline constexpr int kNoSuchLabel = 105;      // `.gta`
inline constexpr int kNoTable = 198;          // `.rl`, `.con` without a record table
inline constexpr int kUnresolvedField = 272;  // a relation field in a reference
inline constexpr int kTooManyFields = 291;
inline constexpr int kFormUnended = 292;      // the procedure ends while `.bi` reads the form's lines
inline constexpr int kNoLabel = 293;          // `.gta` without a label
inline constexpr int kNameTooLong = 301;      // `.cf`: relation-variable name
inline constexpr int kNoTableMemory = 303;    // `.fnd` without a record table
inline constexpr int kNotInTable = 304;       // `.br` without a table; a field not registered
inline constexpr int kNoBandFits = 327;
}  // namespace err

// One entry of the field table.
struct FieldEntry {
    std::int32_t column = 0, row = 0;      // cells from the window's top-left (0-based)
    std::int32_t hpos = 0, vpos = 0;       // the same in window units (ten to a cell)
    std::int32_t entry_line = 0;           // the `.ba` line before the field, else its own
    std::int32_t own_line = 0;             // the field statement's line
    std::int32_t input_width = 0;
    std::int32_t shown_length = 0;
    std::uint16_t length_word = 0;         // bits 0-14 the displayed length, bit 15 the `x` marker
    std::array<char, 6> label{' ', ' ', ' ', ' ', ' ', ' '};
};

// Result flags of the last field (for `.lr`).
inline constexpr std::uint32_t kChangedSinceClear = 1, kFormLeft = 2, kLastChanged = 4, kEndedByKey = 8;

struct LastResults {
    std::int32_t key = 0, length = 0, field = 0;
    std::uint32_t flags = 0;
};

// The record table of a form: bands across the window, each one record.
struct RecordTable {
    std::string variable;      // the relation variable (at most 10 characters)
    std::int32_t band_width = 0;
    std::int32_t heading = 0;  // non-zero: the first band is the form's own
    std::int32_t bands = 0;
    std::int32_t current = 0;  // 0-based band
    std::int32_t filled = 0;
    std::vector<std::uint32_t> records;  // record number per band
    std::vector<std::vector<std::uint8_t>> images;  // the cache: each band's record image
    std::string condition;     // `.con`'s selection, as written
    std::int32_t pending_move = 0;  // +1/-1: a band move or roll marked on leaving the form
};

struct ProcedureForm {
    bool active = false;                 // a field table exists
    std::vector<FieldEntry> fields;
    std::int32_t end_line = 0;           // where a form that is left continues
    std::int32_t current = 0;            // 1-based; 0 none
    std::int32_t target = 0;             // pending target field, 0 none
    std::int32_t first_row = 0;
    bool draw = false;
    std::int32_t pass = 0;               // fields still to pass without input
    bool waiting_switch = false;         // `.ee` / `.de`
    std::int32_t bi_line = 0, bp_line = 0;
    bool registered = false;
    std::array<std::uint8_t, 5> colours{};
    bool colours_set = false;
    LastResults last;
    std::optional<RecordTable> table;
    // Between statements: the `.ba` label and line waiting for the next field,
    // and where the next `+` position counts from.
    std::string pending_label;
    std::int32_t pending_entry = 0;
    std::int32_t cursor_row = 0, cursor_column = 0;
    // The last field ended with Enter before the rest of the form was
    // registered: the lines after it run next.
    bool fell_through = false;
    // Each field's reference as written, beside `fields` (not in the state
    // file): a record table shows every field of every band at once.
    std::vector<std::string> references;
};

// The state file's record (4126 bytes): the record table's state (72 bytes:
// a mark, a version, a checksum of the whole record, the table's variable,
// band width, heading switch, bands, current band, bands filled, the
// procedure's name), the field table, the run state (32 bytes), the colours
// (6) and the last results (16).
std::string encode_state(const ProcedureForm& form, const std::string& procedure);

// The form read back from a state file's bytes; nullopt when the record is not
// one (size, mark, version, checksum) or its values are out of range (counts,
// field numbers, lines before their fields, labels). Lines are checked against
// the running procedure by the caller.
std::optional<ProcedureForm> decode_state(const std::string& bytes, const std::string& procedure);

}  // namespace tarvo::procforms
