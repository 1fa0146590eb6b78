#pragma once
// Command 30 (`ind`): defines and fills an index, or rebuilds every index of
// a container, from its answered steps: the relation (73), the index name
// (74), the key list (75, asked again while it is wrong) and the selection
// of the records an index of its own takes (76).
#include "relations/operations/command_runner.h"
#include "relations/operations/steps.h"

namespace tarvo::ops {

void run_index(Steps& steps, CommandEnvironment& env);

}  // namespace tarvo::ops
