#pragma once
// Command 0 (`akk`): brings the text data of a view back into its relation,
// shows what would change and writes only after the confirmation.
//
// Steps: "Soubor? " the data file in the layout of a view (.rdv: view name,
// relation, then one line per record); "Jak? " the key list that matches a
// data line to the relation's record (fields of the view; `!` matches
// nothing, so every line is new); "Provést? " a block applied to every
// record a data line reaches (matched or new); a silent step (117): a selection over the data line
// whose matching record is to be deleted (empty: none); "Zapsat? " written
// only for an answer starting with `a` or `y`.
//
// A data line whose key matches a record changes the view's fields of that
// record; the lines of one key reach that key's records in file order, one
// record each, and a line without a record left becomes a new record. Unchanged records are
// not listed and not rewritten. Every line is read and checked before
// anything is written.
#include "relations/operations/command_runner.h"
#include "relations/operations/command_table.h"
#include "relations/operations/steps.h"

namespace tarvo::ops {

void run_view_update(Steps& steps, const CommandInfo& c, CommandEnvironment& env);

}  // namespace tarvo::ops
