#pragma once
// Command 30 (`ind`): defines and fills an index, or rebuilds every index of
// a container, from its answered steps: the relation (73), the index name
// (74), the key list (75, asked again while it is wrong) and the selection
// of the records an index of its own takes (76; containers take every
// record and are not asked).
//
// A `+` after the index name continues the definition with another relation
// and index name (73, 74 again, as long as names end with `+`); the one key
// list and selection then index every relation named. The whole definition is
// checked first: kinds mixed (a rebuild, sub-files of containers, files of
// their own) are error 311, and the key list and the selection must compile
// over every relation before any index is built.
#include "relations/operations/command_runner.h"
#include "relations/operations/steps.h"

namespace tarvo::ops {

void run_index(Steps& steps, CommandEnvironment& env);

}  // namespace tarvo::ops
