#pragma once
// One field of a procedure form: its statement read (position, reference,
// widths, letters), its value shown and typed, and the choice of the next
// field from the key that ended the input. Private to this module.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "relations/procforms/form_state.h"

namespace tarvo {
class Session;
}
namespace tarvo::interp {
class Interpreter;
}

namespace tarvo::procforms {

// Keys by their codes.
inline constexpr int kEnter = 13, kEsc = 27, kBackspace = 8, kHome = 327, kUp = 328, kLeft = 331, kRight = 333,
                     kEnd = 335, kDown = 336, kInsert = 338, kDelete = 339, kLeftClick = 512, kRightClick = 1024;

// A field statement's arguments as written.
struct FieldSpec {
    std::string column, row;  // position words
    std::string reference;
    int pad = -1;             // `%n`: the input width
    int length = 0;           // displayed length (0: the reference's own width)
    int height = 0;           // `x`: the text window's height
    bool marked = false;      // written with `x`
    bool strip_blanks = false;  // `k` / `u`
    int mode = 0;             // conversion mode: 1 `o`, 2 `d`, 3 `t`
};

// Reads `col row ref[%w] [len[xlen][letters]]`; error 16 when a part is missing.
FieldSpec read_field_spec(std::string_view args);

// Places the field at its position (moving the form's cursor) and fills its
// widths from the reference (`width_of_reference`: 0 when unknown).
FieldEntry place_field(ProcedureForm& form, const FieldSpec& spec, int width_of_reference);

// The reference's value as text for the field, and its own display width.
struct ReferenceValue {
    std::string text;
    int width = 0;
};
ReferenceValue reference_value(interp::Interpreter& in, const std::string& reference);
// Stores typed text into the reference; false when the text was refused.
bool store_reference(interp::Interpreter& in, const FieldSpec& spec, const std::string& text);

// The field that the key chooses among `fields` from `current` (0-based):
// an index, or -1 when the key leaves the form, kNextBand / kPreviousBand
// when the record table moves on (only with `in_table`).
inline constexpr int kLeave = -1, kNextBand = -2, kPreviousBand = -3, kNextUnregistered = -4;
int choose_next(const std::vector<FieldEntry>& fields, int current, int key, bool in_table, bool registered);

}  // namespace tarvo::procforms
