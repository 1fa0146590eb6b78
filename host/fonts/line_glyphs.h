#pragma once
// Pixels of the line and block characters, drawn to the cell's own size so
// that lines join from cell to cell (a face's glyphs rarely do).
#include <cstdint>

#include "platform/codepages/line_characters.h"

namespace tarvo {

// Draws `c` into `mask` (height rows of width bytes, 1 = ink), clearing it first.
void draw_line_glyph(const LineCharacter& c, int width, int height, uint8_t* mask);

}  // namespace tarvo
