#pragma once
// The field editor on the screen: draws the field at its cells, keeps the
// caret on the cursor and feeds the editor keys from the session's host until
// a key ends the edit. The key table is the session's `erad` table (from the
// function-key file) when loaded, else the defaults.
#include <string>

#include "host/input/field_editor.h"

namespace tarvo {

class Session;

struct FieldPlace {
    int row = 0, column = 0;  // cells of the screen
    int attribute = 0x70;
};

struct EditedField {
    std::string text;
    int cursor = 0;
    int key = 0;  // the key that ended the edit; kFieldCancel (-1) for Esc
};

EditedField edit_field(Session& session, const FieldPlace& place, std::string text, FieldOptions options);

// The wide twin for Unicode fields: characters outside the internal page are
// drawn through the display string's 16-bit escape.
struct EditedWideField {
    std::u32string text;
    int cursor = 0;
    int key = 0;
};
EditedWideField edit_wide_field(Session& session, const FieldPlace& place, std::u32string text, FieldOptions options);

}  // namespace tarvo
