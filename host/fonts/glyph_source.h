#pragma once
// Where the TextScreen takes the pixels of a character from. A screen font
// (a bitmap font file, a TrueType face rendered at a cell size, ...) is one
// implementation; the screen only needs cells of a fixed size.
#include <cstdint>

namespace tarvo {

class GlyphSource {
public:
    virtual ~GlyphSource() = default;

    // Cell size in pixels; every glyph fills exactly one cell.
    virtual int cell_width() const = 0;
    virtual int cell_height() const = 0;
    // Pixels from the top of the cell to the baseline; text positions are
    // snapped after adding it.
    virtual int vertical_offset() const { return 0; }

    // The glyph of `code` as cell_height rows of cell_width bytes, top row
    // first: 0 background, anything else ink. Codes 0-255 are characters of
    // the internal code page, larger codes Unicode code points. Never null;
    // valid until the next call or the end of the source.
    virtual const uint8_t* glyph(uint16_t code) = 0;
};

}  // namespace tarvo
