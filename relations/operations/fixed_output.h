#pragma once
// Command 23 (`zmt`): writes a file of fixed-length records for another
// system. Steps: the output file (56; `<` after the name: records without
// line ends), the record length in bytes (57, asked again while it is not a
// number from 1 to 65535), the relation (58, a virtual relation: `>` joins
// further relations by steps 16-18), a view (59: its fields in their display
// layout make each selected record's output record; `+` after it only
// counts; a .rdv file after it gives the records as the view's text data
// instead of the relation's), the selection (60) and a print block (61)
// whose print lines (see print_items.h) become further output records.
//
// With neither view nor print block a record's fields separated by blanks
// make its output record. Each output record is padded with blanks or cut to
// the length and ends with CR LF unless `<` was given. The file is written
// beside its name and renamed over it when complete; every block and print
// line is compiled before the first record is read.
#include "relations/operations/command_runner.h"
#include "relations/operations/command_table.h"
#include "relations/operations/steps.h"

namespace tarvo::ops {

void run_fixed_output(Steps& steps, const CommandInfo& c, CommandEnvironment& env);

}  // namespace tarvo::ops
