#pragma once
// Helpers for what the terminal host draws itself over the screen's cells
// (menu bar, message boxes): UTF-8 texts as code points and text put into a
// grid of cells.
#include "host/terminal/screen_painter.h"

#include <string>
#include <string_view>
#include <vector>

namespace tarvo::terminal {

std::u32string utf32(std::string_view utf8);

// Puts `text` in `colours` at (row, column) of a grid `columns` wide, up to column `limit` (exclusive).
void put_text(std::vector<PaintCell>& grid, int columns, int row, int column, std::u32string_view text,
              const PaintCell& colours, int limit);

// The colours of the host's own drawings: a light grey panel, its chosen
// (inverted) part and a caption bar.
inline constexpr PaintCell kPanel{U' ', {0, 0, 0}, {170, 170, 170}, false};
inline constexpr PaintCell kChosen{U' ', {255, 255, 255}, {0, 0, 0}, false};
inline constexpr PaintCell kCaption{U' ', {255, 255, 255}, {0, 0, 170}, false};

}  // namespace tarvo::terminal
