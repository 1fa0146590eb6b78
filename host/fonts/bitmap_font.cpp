/*
 * Expands a headerless 1-bit font file into one byte per pixel for all 256 glyphs, optionally
 * doubling each pixel across or down. After that, glyph() only returns a pointer into a prepared
 * cell of cell_width x cell_height bytes. load reads at most one byte past the buffer limit, so an
 * oversized file still reaches the constructor and fails its exact size check.
 */
#include "host/fonts/bitmap_font.h"

#include "platform/codepages/code_page.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tarvo {

BitmapFont::BitmapFont(std::string_view bytes, int width, int height, bool double_width, bool double_height)
    : width_(width), height_(height), sx_(double_width ? 2 : 1), sy_(double_height ? 2 : 1) {
    // The 1-64 range matches the sizes that font definition lines accept for bitmap fonts.
    if (width <= 0 || height <= 0 || width > 64 || height > 64) throw std::runtime_error("bad glyph size");
    std::size_t expected = bitmap_font_size(width, height);
    if (bytes.size() != expected || expected > kFontBufferLimit)
        throw std::runtime_error("font file has " + std::to_string(bytes.size()) + " bytes, " +
                                 std::to_string(width) + "x" + std::to_string(height) + " needs " +
                                 std::to_string(expected));
    const int cw = cell_width(), ch = cell_height(), row_bytes = (width + 7) / 8;
    glyphs_.assign(std::size_t(cw) * ch * 256, 0);
    blank_.assign(std::size_t(cw) * ch, 0);
    for (int g = 0; g < 256; ++g) {
        // Glyphs are stored back to back in code order; for an 8 x 16 font, glyph 65 starts at 65
        // * 16 * 1 = 1,040 bytes.
        const auto* src = reinterpret_cast<const unsigned char*>(bytes.data()) + std::size_t(g) * height * row_bytes;
        uint8_t* dst = glyphs_.data() + std::size_t(g) * cw * ch;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The most significant bit is leftmost: x = 0 tests bit 7 of the row's first byte,
                // and x = 8 tests bit 7 of the second byte.
                if (!((src[y * row_bytes + x / 8] >> (7 - x % 8)) & 1)) continue;
                for (int dy = 0; dy < sy_; ++dy)
                    for (int dx = 0; dx < sx_; ++dx) dst[(y * sy_ + dy) * cw + x * sx_ + dx] = 1;
            }
    }
}

std::unique_ptr<BitmapFont> BitmapFont::load(const std::string& linux_path, int width, int height, bool double_width,
                                             bool double_height) {
    std::ifstream in(linux_path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + linux_path);
    std::string bytes;
    // Asking for one byte more than the limit lets a larger file come back longer than the limit,
    // and the constructor then rejects it.
    bytes.resize(kFontBufferLimit + 1);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    bytes.resize(std::size_t(in.gcount()));
    return std::make_unique<BitmapFont>(bytes, width, height, double_width, double_height);
}

const uint8_t* BitmapFont::glyph(uint16_t code) {
    int byte = code;
    // Codes 0-255 index the table directly. Larger codes go through the code page, and a result of
    // 0 or one outside 1-255 gets the all-blank cell.
    if (code > 255) {
        byte = from_unicode(char32_t(code));
        if (byte <= 0 || byte > 255) return blank_.data();
    }
    return glyphs_.data() + std::size_t(byte) * cell_width() * cell_height();
}

}  // namespace tarvo
