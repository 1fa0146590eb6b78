#pragma once
// How many colours the terminal shows, from the environment and the
// terminal's description in the terminfo database (read directly: no
// library is needed for one number).
#include "host/terminal/screen_painter.h"

#include <string>
#include <vector>

namespace tarvo::terminal {

// COLORTERM "truecolor" or "24bit": direct colour; else the description's
// `colors` (256 or more: the 256-colour palette; a description that says
// 16.8 million: direct); else the sixteen basic colours.
ColourDepth detect_colour_depth();

// The `colors` number of a compiled terminfo entry; -1 when the file is not one.
int terminfo_colours(const std::string& compiled_entry);

}  // namespace tarvo::terminal
