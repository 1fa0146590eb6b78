#pragma once
// The record editor: one record of a relation at a time in a form on the
// text screen; browse, change, add, delete and restore records, under the
// local condition (the browse filter, asked about before a write) and the
// global condition (a record that fails it is not written).
//
// Several stations: nothing is locked while a record is edited. A write
// takes the record lock, reads the record again and compares it with the
// version the editing started from; when another station changed it
// meanwhile, both versions are shown and the user keeps his, takes theirs or
// goes back to editing. A write never overwrites another station's change
// silently.
#include <cstdint>
#include <string>

#include "relations/forms/form_view.h"

namespace tarvo::interp {
class Interpreter;
}
namespace tarvo::access {
struct RelationVariable;
}

namespace tarvo::forms {

struct EditorOptions {
    std::string title;              // the form's name for the title row
    std::string local_condition;    // selection expression; empty: none
    std::string global_condition;   // selection expression; empty: none
    std::uint32_t start_record = 0; // 0: the first record (or the first that meets the local condition)
    int start_field = 1;            // the field current at the start, from 1
    bool start_new = false;         // start with a new record (`nu`)
    bool next_new = false;          // after a new record is written, clear for the next one (`oz`)
    bool ask_to_go_on = false;      // after a record is corrected, "Pokračovat v opravách?" (`po`)
};

// What the editing left: the record current at the end (0 for none) and the
// records written, deleted and restored.
struct EditorResult {
    std::uint32_t record = 0;
    int written = 0, deleted = 0, restored = 0;
};

// Runs the editor over a relation variable opened for reading and writing
// until the user ends it. The variable's record and before image are the
// editor's after and before images; at the end they hold the current record.
EditorResult run_record_editor(interp::Interpreter& in, access::RelationVariable& v, const Form& form,
                               const EditorOptions& options);

// The actions of the editor and their keys, in the order of the action bar.
struct EditorAction {
    const char* text;  // UTF-8
    const char* keys;  // UTF-8
};
const EditorAction* editor_actions(int& count);

}  // namespace tarvo::forms
