/*
 * Converts UTF-8 text to code points, and writes code points into a flat grid stored row by row,
 * clipping the text on the left at column 0 and on the right at `limit`.
 */
#include "host/terminal/text_cells.h"

namespace tarvo::terminal {

std::u32string utf32(std::string_view utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte alone sets the length. For é (C3 A9) the length is 2, the mask 0xFF >> 3
        // keeps 0x03 of C3, and adding the low 6 bits of A9 gives 0xE9. Continuation bytes are not
        // checked.
        std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        char32_t cp = len == 1 ? lead : lead & (0xFF >> (len + 1));
        // A sequence cut off by the end of the input keeps only the bits read so far, and `i`
        // still steps past the end, which ends the loop.
        for (std::size_t k = 1; k < len && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out.push_back(cp);
        i += len;
    }
    return out;
}

void put_text(std::vector<PaintCell>& grid, int columns, int row, int column, std::u32string_view text,
              const PaintCell& colours, int limit) {
    for (std::size_t i = 0; i < text.size() && column + int(i) < limit; ++i) {
        // Cells left of column 0 are skipped. Text "abc" at column -2 shows only 'c', at column 0.
        if (column + int(i) < 0) continue;
        std::size_t at = std::size_t(row) * std::size_t(columns) + std::size_t(column) + i;
        if (at >= grid.size()) return;
        grid[at] = colours;
        grid[at].character = text[i];
    }
}

}  // namespace tarvo::terminal
