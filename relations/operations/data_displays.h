#pragma once
// The data displays beyond `inf`: `dat` over a virtual relation described by
// a .VIR file, `inv` through a view (optionally over the text data of a .rdv
// file) and `ded`, which asks again and again for the selection to show.
// The .VIR file is read by the relation layer (relations/files/structure_files.h).
#include <string>
#include <string_view>

#include "relations/operations/command_runner.h"
#include "relations/operations/steps.h"

namespace tarvo::ops {

void run_virtual_display(AnswerSource& answers, CommandEnvironment& env);  // dat
void run_view_display(AnswerSource& answers, CommandEnvironment& env);     // inv
void run_interactive_display(Steps& steps, CommandEnvironment& env);       // ded

// A step asked with a question of the command's own (and the row's usage
// prompt): trimmed; "Málo parametrů" when the answers have ended, an empty
// answer ends the command.
std::string ask_own_question(AnswerSource& answers, std::string_view question_utf8, int usage_step);

}  // namespace tarvo::ops
