#pragma once
// `csv`: a file of separated values becomes a relation. The file is read in
// passes, never whole: the number of values per line, the classes of the
// values of the kept lines, the text values in number and date columns, and
// the records. Then the command goes on as `zuz` with the file as its source.
#include "relations/operations/command_runner.h"
#include "relations/operations/command_table.h"

namespace tarvo::ops {

void run_csv_import(Steps& steps, const CommandInfo& c, CommandEnvironment& env);

}  // namespace tarvo::ops
