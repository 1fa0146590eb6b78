#pragma once
// Command 10 (`kal`): the calculator. Step 78 is asked again and again until
// an empty answer. Its work area is the command's auxiliary variables qa-qz
// (q[1]-q[99]), kept from one answer to the next.
//
// Line mode, an answer of one line: an expression shows its value; anything
// else is a conditional arithmetic block of that line (assignments and
// tests), performed once, and every variable of the work area it changed is
// shown as "qa = 6".
// Block mode, a count block (`.co(...)`, or `.bco` ... `.eco` over several
// answer lines, with conditions, groups and loops): it is run once and the
// variables it changed are shown the same way.
//
// An answer that does not compile or fails shows its numbered error ("Příliš
// složitá úloha" for a block that does not fit) and the calculator takes the
// next answer; the work area keeps what the answers before it left.
#include "relations/operations/command_runner.h"
#include "relations/operations/steps.h"

namespace tarvo::ops {

void run_calculator(Steps& steps, CommandEnvironment& env);

}  // namespace tarvo::ops
