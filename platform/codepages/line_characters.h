#pragma once
// The system's own line and block characters: bytes 0x80-0xBF of the internal
// KOI8-CS page. No public chart has them, so this one table defines each byte:
// its Unicode code point, its shape (so fonts can draw it to join cell to
// cell), and the ASCII stand-in for pages without line characters.
#include <cstdint>

namespace tarvo {

// Arm weights of a box-drawing character.
enum LineWeight : uint8_t { kNoArm = 0, kSingleArm = 1, kDoubleArm = 2, kHeavyArm = 3 };

// Shade of a block: solid, or the density of a shade pattern.
enum BlockShade : uint8_t { kSolid = 0, kLightShade = 1, kMediumShade = 2, kDarkShade = 3 };

struct LineCharacter {
    uint8_t byte;        // in the internal page, 0x80-0xBF
    char32_t unicode;
    char ascii;          // stand-in for pages without line characters
    // Box drawing: arms from the cell centre (all kNoArm for a block).
    uint8_t up, down, left, right;
    // Block: filled part of the cell in eighths (x0, y0, x1, y1; top-left
    // origin, right/bottom exclusive) and its shade. Empty for box drawing.
    uint8_t x0, y0, x1, y1;
    uint8_t shade;

    bool is_block() const { return x1 > x0; }
};

inline constexpr int kLineCharacterCount = 64;
extern const LineCharacter kLineCharacters[kLineCharacterCount];

// The entry for an internal-page byte, or nullptr outside 0x80-0xBF.
const LineCharacter* line_character(int byte);
// The entry for a code point, or nullptr if it is not one of the set.
const LineCharacter* line_character_for(char32_t unicode);

}  // namespace tarvo
