#pragma once
// Screen glyphs from a monospace TrueType face (DejaVu Sans Mono, else
// Liberation Mono, else the face fontconfig gives for "monospace"), rendered
// by FreeType at a cell size. Line and block characters are drawn as pixels
// so that they join cell to cell.
#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/fonts/glyph_source.h"

namespace tarvo {

class TrueTypeGlyphs : public GlyphSource {
public:
    // A face fitting cells of `cell_height` pixels; the cell width is the
    // face's advance at that size. Throws std::runtime_error when no face is found.
    static std::unique_ptr<TrueTypeGlyphs> open(int cell_height);
    // As above, for an explicit cell size (the glyphs are centred in it).
    static std::unique_ptr<TrueTypeGlyphs> open(int cell_width, int cell_height);
    // A face from a font file at an explicit cell size (width 0: the face's
    // advance). Throws std::runtime_error when the file cannot be opened.
    static std::unique_ptr<TrueTypeGlyphs> open_file(const std::string& path, int cell_width, int cell_height);
    // The path of the face that `open` uses, or empty.
    static std::string find_face();

    ~TrueTypeGlyphs() override;

    int cell_width() const override { return width_; }
    int cell_height() const override { return height_; }
    const uint8_t* glyph(uint16_t code) override;

private:
    struct Face;
    TrueTypeGlyphs(std::unique_ptr<Face> face, int width, int height, int baseline);
    void render(char32_t cp, uint8_t* mask) const;

    std::unique_ptr<Face> face_;
    int width_, height_, baseline_;
    std::unordered_map<uint32_t, std::vector<uint8_t>> cache_;  // by code and internal page
    std::array<const uint8_t*, 256> byte_glyphs_{};              // bytes of the current internal page
    int byte_page_ = -1;
};

}  // namespace tarvo
