/*
 * Defines the table of 64 internal line and block characters for bytes 0x80-0xBF, and two lookups
 * into it. The box helper builds rows with arm weights and an empty rectangle. The block helper
 * builds rows with no arms and a filled rectangle in eighths with a shade. Because each row sits
 * at index byte - 0x80, lookup by byte is direct indexing, while lookup by code point scans the
 * table.
 */
#include "platform/codepages/line_characters.h"

namespace tarvo {

namespace {
// One-letter aliases keep each table row short enough to read as a grid of arm weights.
constexpr uint8_t N = kNoArm, S = kSingleArm, D = kDoubleArm, H = kHeavyArm;

// Arms are given in up, down, left, right order; x0..y1 stay 0, so is_block() is false for every
// box entry.
constexpr LineCharacter box(uint8_t b, char32_t u, char a, uint8_t up, uint8_t down, uint8_t left, uint8_t right) {
    return {b, u, a, up, down, left, right, 0, 0, 0, 0, kSolid};
}
// The rectangle runs from x0, y0 to x1, y1 in eighths, right and bottom exclusive: 0, 4, 8, 8 for
// ▄ fills the lower half. The shade defaults to solid, and all arms are kNoArm.
constexpr LineCharacter block(uint8_t b, char32_t u, char a, uint8_t x0, uint8_t y0, uint8_t x1, uint8_t y1,
                              uint8_t shade = kSolid) {
    return {b, u, a, N, N, N, N, x0, y0, x1, y1, shade};
}
}  // namespace

// Ordered as the numeric keypad reads (7 8 9 / 4 5 6 / 1 2 3) within each set.
const LineCharacter kLineCharacters[kLineCharacterCount] = {
    // single
    box(0x80, U'\u2500', '-', N, N, S, S),  // ─
    box(0x81, U'\u2502', '|', S, S, N, N),  // │
    box(0x82, U'\u250C', '+', N, S, N, S),  // ┌
    box(0x83, U'\u252C', '+', N, S, S, S),  // ┬
    box(0x84, U'\u2510', '+', N, S, S, N),  // ┐
    box(0x85, U'\u251C', '+', S, S, N, S),  // ├
    box(0x86, U'\u253C', '+', S, S, S, S),  // ┼
    box(0x87, U'\u2524', '+', S, S, S, N),  // ┤
    box(0x88, U'\u2514', '+', S, N, N, S),  // └
    box(0x89, U'\u2534', '+', S, N, S, S),  // ┴
    box(0x8A, U'\u2518', '+', S, N, S, N),  // ┘
    // double
    box(0x8B, U'\u2550', '=', N, N, D, D),  // ═
    box(0x8C, U'\u2551', '|', D, D, N, N),  // ║
    box(0x8D, U'\u2554', '+', N, D, N, D),  // ╔
    box(0x8E, U'\u2566', '+', N, D, D, D),  // ╦
    box(0x8F, U'\u2557', '+', N, D, D, N),  // ╗
    box(0x90, U'\u2560', '+', D, D, N, D),  // ╠
    box(0x91, U'\u256C', '+', D, D, D, D),  // ╬
    box(0x92, U'\u2563', '+', D, D, D, N),  // ╣
    box(0x93, U'\u255A', '+', D, N, N, D),  // ╚
    box(0x94, U'\u2569', '+', D, N, D, D),  // ╩
    box(0x95, U'\u255D', '+', D, N, D, N),  // ╝
    // double horizontal, single vertical
    box(0x96, U'\u2552', '+', N, S, N, D),  // ╒
    box(0x97, U'\u2564', '+', N, S, D, D),  // ╤
    box(0x98, U'\u2555', '+', N, S, D, N),  // ╕
    box(0x99, U'\u255E', '+', S, S, N, D),  // ╞
    box(0x9A, U'\u256A', '+', S, S, D, D),  // ╪
    box(0x9B, U'\u2561', '+', S, S, D, N),  // ╡
    box(0x9C, U'\u2558', '+', S, N, N, D),  // ╘
    box(0x9D, U'\u2567', '+', S, N, D, D),  // ╧
    box(0x9E, U'\u255B', '+', S, N, D, N),  // ╛
    // single horizontal, double vertical (0xA8-0xAB sit where the DOS
    // pages' exchange rule expects them)
    box(0x9F, U'\u2556', '+', N, D, S, N),  // ╖
    box(0xA0, U'\u255F', '+', D, D, N, S),  // ╟
    box(0xA1, U'\u256B', '+', D, D, S, S),  // ╫
    box(0xA2, U'\u2562', '+', D, D, S, N),  // ╢
    box(0xA3, U'\u255C', '+', D, N, S, N),  // ╜
    // blocks and shades
    block(0xA4, U'\u2588', '#', 0, 0, 8, 8),                // █
    block(0xA5, U'\u2584', '*', 0, 4, 8, 8),                // ▄
    block(0xA6, U'\u258C', '*', 0, 0, 4, 8),                // ▌
    block(0xA7, U'\u2592', '*', 0, 0, 8, 8, kMediumShade),  // ▒
    box(0xA8, U'\u2553', '+', N, D, N, S),  // ╓
    box(0xA9, U'\u2559', '+', D, N, N, S),  // ╙
    box(0xAA, U'\u2565', '+', N, D, S, S),  // ╥
    box(0xAB, U'\u2568', '+', D, N, S, S),  // ╨
    block(0xAC, U'\u2580', '*', 0, 0, 8, 4),                // ▀
    block(0xAD, U'\u2590', '*', 4, 0, 8, 8),                // ▐
    block(0xAE, U'\u2591', '*', 0, 0, 8, 8, kLightShade),   // ░
    block(0xAF, U'\u2593', '#', 0, 0, 8, 8, kDarkShade),    // ▓
    block(0xB0, U'\u25A0', '#', 1, 2, 7, 6),                // ■
    block(0xB1, U'\u2596', '*', 0, 4, 4, 8),                // ▖
    block(0xB2, U'\u2597', '*', 4, 4, 8, 8),                // ▗
    block(0xB3, U'\u2598', '*', 0, 0, 4, 4),                // ▘
    block(0xB4, U'\u259D', '*', 4, 0, 8, 4),                // ▝
    block(0xB5, U'\u2581', '_', 0, 7, 8, 8),                // ▁
    block(0xB6, U'\u2594', '-', 0, 0, 8, 1),                // ▔
    block(0xB7, U'\u258F', '|', 0, 0, 1, 8),                // ▏
    block(0xB8, U'\u2595', '|', 7, 0, 8, 8),                // ▕
    box(0xB9, U'\u256D', '+', N, S, N, S),  // ╭ (drawn as ┌)
    box(0xBA, U'\u256E', '+', N, S, S, N),  // ╮
    box(0xBB, U'\u2570', '+', S, N, N, S),  // ╰
    box(0xBC, U'\u256F', '+', S, N, S, N),  // ╯
    box(0xBD, U'\u2501', '-', N, N, H, H),  // ━
    box(0xBE, U'\u2503', '|', H, H, N, N),  // ┃
    block(0xBF, U'\u25AA', '*', 2, 3, 6, 5),                // ▪
};

// Indexing by byte - 0x80 holds because the table rows run in byte order without gaps; 0xA5 maps
// to index 0x25, the ▄ block.
const LineCharacter* line_character(int byte) {
    // The lower bound also rejects negative ints, such as a sign-extended char, so they never
    // index the table.
    if (byte < 0x80 || byte > 0xBF) return nullptr;
    return &kLineCharacters[byte - 0x80];
}

// A linear scan returns the row whose code point matches. Each code point occurs in one row only,
// so the match names a single byte.
const LineCharacter* line_character_for(char32_t unicode) {
    // Every code point in the table lies within U+2500-U+25FF (box drawing, block elements,
    // geometric shapes), so anything outside that range skips the scan.
    if (unicode < 0x2500 || unicode > 0x25FF) return nullptr;
    for (const auto& c : kLineCharacters)
        if (c.unicode == unicode) return &c;
    return nullptr;
}

}  // namespace tarvo
