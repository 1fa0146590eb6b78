/*
 * Tests the drawn glyphs: `draw_line_glyph` box characters whose arms meet across cell edges at
 * several cell sizes, block and shade characters inking the expected share of the cell, and
 * `TrueTypeGlyphs` rendering cells of the asked size. `edge` reads the ink positions along one
 * side of a drawn mask. `draw` fills the mask with 7 before drawing, so any pixel left unchanged
 * would show up in the checks.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/codepages/code_page.h"
#include "platform/codepages/line_characters.h"
#include "host/fonts/line_glyphs.h"
#include "host/fonts/truetype_glyphs.h"

namespace tarvo {
namespace {

// Ink positions along one edge of a drawn glyph.
std::vector<int> edge(const std::vector<uint8_t>& m, int w, int h, char side) {
    std::vector<int> out;
    // 'L' and 'R' scan a column; any other side scans a row, the top row for 'T' and the bottom
    // row otherwise.
    if (side == 'L' || side == 'R') {
        int x = side == 'L' ? 0 : w - 1;
        for (int y = 0; y < h; ++y)
            if (m[y * w + x]) out.push_back(y);
    } else {
        int y = side == 'T' ? 0 : h - 1;
        for (int x = 0; x < w; ++x)
            if (m[y * w + x]) out.push_back(x);
    }
    return out;
}

std::vector<uint8_t> draw(const LineCharacter& c, int w, int h) {
    // The 7 prefill lets a test see that `draw_line_glyph` clears the whole mask itself.
    std::vector<uint8_t> m(size_t(w) * h, 7);
    draw_line_glyph(c, w, h, m.data());
    return m;
}

// Two box characters side by side (or stacked) meet where their arms have the
// same weight, at every cell size the fonts use.
TEST(LineGlyphs, BoxCharactersJoinCellToCell) {
    const int sizes[][2] = {{8, 16}, {8, 14}, {4, 6}, {10, 20}, {9, 18}};
    for (const auto& s : sizes) {
        const int w = s[0], h = s[1];
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        for (const auto& a : kLineCharacters) {
            // Block characters have no arms, so they are skipped in the join checks.
            if (a.is_block()) continue;
            auto ma = draw(a, w, h);
            // an edge has ink exactly when the arm is there
            EXPECT_EQ(edge(ma, w, h, 'R').empty(), a.right == kNoArm) << std::hex << int(a.byte);
            EXPECT_EQ(edge(ma, w, h, 'L').empty(), a.left == kNoArm) << std::hex << int(a.byte);
            EXPECT_EQ(edge(ma, w, h, 'T').empty(), a.up == kNoArm) << std::hex << int(a.byte);
            EXPECT_EQ(edge(ma, w, h, 'B').empty(), a.down == kNoArm) << std::hex << int(a.byte);
            for (const auto& b : kLineCharacters) {
                if (b.is_block()) continue;
                auto mb = draw(b, w, h);
                // Arms of equal nonzero weight on facing sides must put ink at the same positions,
                // so that the line runs straight from one cell into the next.
                if (a.right && a.right == b.left) {
                    EXPECT_EQ(edge(ma, w, h, 'R'), edge(mb, w, h, 'L')) << std::hex << int(a.byte) << " " << int(b.byte);
                }
                if (a.down && a.down == b.up) {
                    EXPECT_EQ(edge(ma, w, h, 'B'), edge(mb, w, h, 'T')) << std::hex << int(a.byte) << " " << int(b.byte);
                }
            }
        }
    }
}

TEST(LineGlyphs, BlocksFillTheirPart) {
    struct Case {
        char32_t cp;
        int inked;  // of 8 x 16 = 128 pixels
    };
    // These counts follow from `shade_pixel` on 8x16: light inks even x with even y (4*8 = 32),
    // medium inks every other pixel (64), and dark inks all but odd x with odd y (128-32 = 96).
    const Case cases[] = {{U'█', 128}, {U'▄', 64}, {U'▌', 64}, {U'▀', 64}, {U'▐', 64}, {U'▒', 64}, {U'░', 32}, {U'▓', 96}};
    for (const auto& c : cases) {
        const LineCharacter* l = line_character_for(c.cp);
        ASSERT_NE(l, nullptr);
        auto m = draw(*l, 8, 16);
        int n = 0;
        for (uint8_t v : m) n += v != 0;
        EXPECT_EQ(n, c.inked) << int(c.cp);
    }
    const LineCharacter* lower = line_character_for(U'▄');
    auto m = draw(*lower, 8, 16);
    // Top-left is 0 rather than the 7 prefill, and the bottom row is ink written as 1.
    EXPECT_EQ(m[0], 0);
    EXPECT_EQ(m[15 * 8], 1);
}

TEST(TrueTypeGlyphs, RendersCellsOfTheAskedHeight) {
    // The test is skipped when no monospace face is installed.
    if (TrueTypeGlyphs::find_face().empty()) GTEST_SKIP() << "no monospace face installed";
    // The code page tables are built first, because glyph codes 0-255 are looked up through the
    // internal code page.
    build_tables(kPageKoi8Cs);
    // Only the height is given here, so the width comes from the face and is only bounded.
    auto font = TrueTypeGlyphs::open(16);
    EXPECT_EQ(font->cell_height(), 16);
    EXPECT_GE(font->cell_width(), 6);
    EXPECT_LE(font->cell_width(), 12);
    auto inked = [&](uint16_t code) {
        const uint8_t* g = font->glyph(code);
        int n = 0;
        for (int i = 0; i < font->cell_width() * font->cell_height(); ++i) n += g[i] != 0;
        return n;
    };
    EXPECT_EQ(inked(' '), 0);
    EXPECT_GT(inked('A'), 5);
    EXPECT_GT(inked(0xF2), inked('R'));  // Ř has a caron above R
    // the internal line character ─ reaches both edges of the cell
    const uint8_t* line = font->glyph(0x80);
    int w = font->cell_width();
    bool left = false, right = false;
    // Checks column 0 and column w-1 over all 16 rows for any ink.
    for (int y = 0; y < 16; ++y) left |= line[y * w] != 0, right |= line[y * w + w - 1] != 0;
    EXPECT_TRUE(left && right);
    auto fixed = TrueTypeGlyphs::open(8, 14);
    EXPECT_EQ(fixed->cell_width(), 8);
    EXPECT_EQ(fixed->cell_height(), 14);
    // Codes above 255 are taken as Unicode code points.
    EXPECT_GT(inked(0x20AC), 5);  // € by its code point
}

}  // namespace
}  // namespace tarvo
