#pragma once
// The parameter steps of the operations: 128 rows of question, usage prompt
// and input width. Texts are returned in the internal code page.
#include <string>

namespace tarvo::ops {

inline constexpr int kStepCount = 128;
inline constexpr int kDefaultWidth = 90;  // a row's width 0

struct StepText {
    std::string question;  // empty: no question
    std::string usage;     // empty: no help line
    int width = kDefaultWidth;
};

// Row `step` (1..128); a negative step shows question -step and keeps
// `current_width`. Rows outside the table are empty.
StepText step_text(int step, int current_width = kDefaultWidth);

// The usage line of a switch list.
std::string switch_usage();

}  // namespace tarvo::ops
