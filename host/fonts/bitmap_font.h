#pragma once
// A bitmap font file of the system: 256 glyphs in character-code order, each
// `height` rows of ceil(width / 8) bytes, most significant bit leftmost, no
// header ("vga16.fnt" 8 x 16 is 4,096 bytes, "ega14.fnt" 8 x 14 is 3,584).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/fonts/glyph_source.h"

namespace tarvo {

inline constexpr std::size_t kFontBufferLimit = 65536;

// The exact size a bitmap font file of that cell must have.
constexpr std::size_t bitmap_font_size(int width, int height) {
    return std::size_t(height) * std::size_t((width + 7) / 8) * 256;
}

class BitmapFont : public GlyphSource {
public:
    // Glyphs from the file's bytes; throws std::runtime_error when the size is
    // not exactly bitmap_font_size(width, height) or above the font buffer.
    // `double_width` / `double_height` draw every glyph pixel twice across / down.
    BitmapFont(std::string_view bytes, int width, int height, bool double_width = false, bool double_height = false);
    // Reads a file; std::runtime_error when it is missing or of the wrong size.
    static std::unique_ptr<BitmapFont> load(const std::string& linux_path, int width, int height,
                                            bool double_width = false, bool double_height = false);

    int cell_width() const override { return width_ * sx_; }
    int cell_height() const override { return height_ * sy_; }
    int vertical_offset() const override { return baseline_; }
    const uint8_t* glyph(uint16_t code) override;

    void set_vertical_offset(int pixels) { baseline_ = pixels; }

private:
    std::vector<uint8_t> glyphs_;  // 256 cells of cell_width x cell_height bytes
    std::vector<uint8_t> blank_;
    int width_, height_, sx_, sy_;
    int baseline_ = 0;
};

}  // namespace tarvo
