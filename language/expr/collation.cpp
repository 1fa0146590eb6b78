/*
 * Builds three 256-entry byte tables at compile time from one list of accented letters: collation
 * weights, case folding, and case-plus-diacritic folding. The tables serve three comparisons over
 * fixed-length fields. collate_prefix orders by weight, with "ch" as one letter, and breaks ties
 * by the first raw difference. equal_prefix compares bytes after an optional fold, with `?` in the
 * value matching anything when wildcards are on. contains tries equal_prefix at each start
 * position, so it shares the rule that a match may not end inside the field's "ch".
 */
#include "language/expr/collation.h"

#include <array>
#include <cstring>

namespace tarvo::expr {
namespace {

// Internal-set letters with diacritics: lower-case byte (upper case is +0x20),
// base letter, sort weight.
struct Accented {
    std::uint8_t lower;
    char base;
    // Weights interleave with the plain letters of build_weights: 0x2C equals A's weight, 0x2E
    // sorts between A (0x2C) and B (0x32), and 0x48 (kWeightCh) lies between H (0x46) and I
    // (0x4A).
    std::uint8_t weight;
};
constexpr Accented kAccented[] = {
    {0xC1, 'A', 0x2C}, {0xD1, 'A', 0x2E}, {0xC3, 'C', 0x36}, {0xC4, 'D', 0x38}, {0xD7, 'E', 0x3C},
    {0xC5, 'E', 0x3C}, {0xC7, 'C', 0x48} /* the letter ch */, {0xC9, 'I', 0x4A}, {0xCB, 'L', 0x52},
    {0xCC, 'L', 0x52}, {0xCE, 'N', 0x58}, {0xCF, 'O', 0x5C}, {0xCD, 'O', 0x5C}, {0xD0, 'O', 0x5E},
    {0xD2, 'R', 0x68}, {0xC6, 'R', 0x68}, {0xD3, 'S', 0x6C}, {0xD4, 'T', 0x6E}, {0xD5, 'U', 0x72},
    {0xCA, 'U', 0x72}, {0xC8, 'U', 0x72}, {0xD9, 'Y', 0x7E}, {0xDA, 'Z', 0x84},
};

// Any byte not listed keeps a default: 0x00-0xBF weigh 0, before the blank (0x01), and 0xC0-0xFF
// weigh 0xFF, after every letter. Accented entries are written last, so they override that
// default. Digits weigh 0x22-0x2B, just below A, and the gaps between letters leave room for the
// accented weights.
constexpr std::array<std::uint8_t, 256> build_weights() {
    std::array<std::uint8_t, 256> w{};
    for (int c = 0xC0; c < 0x100; ++c) w[c] = 0xFF;  // 0x80-0xBF stay 0
    struct P {
        char c;
        std::uint8_t w;
    };
    constexpr P punct[] = {{' ', 0x01}, {'(', 0x02}, {'<', 0x03}, {'[', 0x04}, {'{', 0x04}, {'*', 0x06},
                           {'-', 0x07}, {'+', 0x08}, {'/', 0x09}, {':', 0x0A}, {'=', 0x0B}, {',', 0x0C},
                           {';', 0x0D}, {'.', 0x0E}, {'!', 0x0F}, {'?', 0x10}, {'"', 0x11}, {'\'', 0x12},
                           {'`', 0x13}, {'#', 0x14}, {'$', 0x15}, {'%', 0x16}, {'&', 0x17}, {'@', 0x18},
                           {'\\', 0x19}, {'|', 0x19}, {'_', 0x1A}, {'^', 0x1C}, {'~', 0x1C}, {']', 0x1F},
                           {'}', 0x1F}, {'>', 0x20}, {')', 0x21}};
    for (auto p : punct) w[static_cast<unsigned char>(p.c)] = p.w;
    for (int d = 0; d < 10; ++d) w['0' + d] = static_cast<std::uint8_t>(0x22 + d);
    constexpr std::uint8_t letters[26] = {0x2C, 0x32, 0x34, 0x38, 0x3C, 0x42, 0x44, 0x46, 0x4A, 0x4E, 0x50, 0x52, 0x56,
                                          0x58, 0x5C, 0x62, 0x64, 0x66, 0x6A, 0x6E, 0x72, 0x78, 0x7A, 0x7C, 0x7E, 0x82};
    for (int i = 0; i < 26; ++i) w['A' + i] = w['a' + i] = letters[i];
    for (auto a : kAccented) w[a.lower] = w[a.lower + 0x20] = a.weight;
    return w;
}

// ASCII capitals map down by 32, and 0xE0-0xFF map down by 0x20 to 0xC0-0xDF, the lower-case half
// in the internal set.
constexpr std::array<std::uint8_t, 256> build_case() {
    std::array<std::uint8_t, 256> f{};
    for (int c = 0; c < 256; ++c) f[c] = static_cast<std::uint8_t>(c);
    for (int c = 'A'; c <= 'Z'; ++c) f[c] = static_cast<std::uint8_t>(c + 32);
    for (int c = 0xE0; c < 0x100; ++c) f[c] = static_cast<std::uint8_t>(c - 0x20);
    return f;
}

// Plain ASCII and internal-set letters are first raised to upper case; the accented loop then runs
// last and overwrites both cases with the base ASCII capital.
constexpr std::array<std::uint8_t, 256> build_plain() {
    std::array<std::uint8_t, 256> f{};
    for (int c = 0; c < 256; ++c) f[c] = static_cast<std::uint8_t>(c);
    for (int c = 'a'; c <= 'z'; ++c) f[c] = static_cast<std::uint8_t>(c - 32);
    for (int c = 0xC0; c < 0xE0; ++c) f[c] = static_cast<std::uint8_t>(c + 0x20);  // other upper-half letters: case only
    for (auto a : kAccented) {
        if (a.lower == 0xC7) continue;  // ch keeps its own letter
        f[a.lower] = f[a.lower + 0x20] = static_cast<std::uint8_t>(a.base);
    }
    return f;
}


// Only the ASCII c and h in either case count toward the letter "ch".
inline bool is_c(std::uint8_t c) { return c == 'c' || c == 'C'; }
inline bool is_h(std::uint8_t c) { return c == 'h' || c == 'H'; }

}  // namespace

// constinit makes these tables constant-initialized, so they are ready before any dynamic
// initialization that might read them.
constinit const std::array<std::uint8_t, 256> kCollationWeight = build_weights();
constinit const std::array<std::uint8_t, 256> kFoldCase = build_case();
constinit const std::array<std::uint8_t, 256> kFoldPlain = build_plain();

// i and j move separately because "ch" spans two bytes on one side and can match one byte of
// weight 0x48 on the other. The loop stops when either index reaches value_len. For field "a"
// against value "A", the weights are equal (0x2C) and the raw 0x61 > 0x41 sets first_raw to 1.
// That tie-break is returned only if no later weight differs.
int collate_prefix(const std::uint8_t* field, std::size_t field_len, const std::uint8_t* value, std::size_t value_len,
                   bool wildcards) {
    // The field is seen through a window of the value's length.
    auto fat = [&](std::size_t i) -> std::uint8_t { return i < field_len ? field[i] : kBlank; };
    std::size_t i = 0, j = 0;
    int first_raw = 0;
    while (i < value_len && j < value_len) {
        std::uint8_t a = fat(i), b = value[j];
        if (wildcards && b == '?') {
            ++i;
            ++j;
            continue;
        }
        std::uint8_t wa = kCollationWeight[a], wb = kCollationWeight[b];
        std::size_t na = 1, nb = 1;
        // "ch" in the field counts even when its h lies past the value's end.
        if (is_c(a) && i + 1 < field_len && is_h(field[i + 1])) wa = kWeightCh, na = 2;
        if (is_c(b) && j + 1 < value_len && is_h(value[j + 1])) wb = kWeightCh, nb = 2;
        if (wa != wb) return wa < wb ? -1 : 1;
        if (first_raw == 0) {
            if (a != b) first_raw = a < b ? -1 : 1;
            else if (na == 2 && nb == 2 && fat(i + 1) != value[j + 1]) first_raw = fat(i + 1) < value[j + 1] ? -1 : 1;
        }
        i += na;
        j += nb;
    }
    return first_raw;
}

bool splits_ch(const std::uint8_t* field, std::size_t field_len, const std::uint8_t* value, std::size_t value_len) {
    // For value "c" and field "ch", value_len 1 < 2 and field[1] is h, so the result is true. The
    // value_len > 0 check keeps value[value_len - 1] in range.
    return value_len > 0 && value_len < field_len && is_c(value[value_len - 1]) && is_h(field[value_len]);
}

bool equal_prefix(const std::uint8_t* field, std::size_t field_len, const std::uint8_t* value, std::size_t value_len,
                  const std::uint8_t* fold, bool wildcards) {
    // A value longer than the field never matches, since the field is not padded here.
    if (value_len > field_len) return false;
    if (splits_ch(field, field_len, value, value_len)) return false;
    if (!fold && !wildcards) return std::memcmp(field, value, value_len) == 0;
    for (std::size_t i = 0; i < value_len; ++i) {
        std::uint8_t v = value[i];
        if (wildcards && v == '?') continue;
        // Only the field is folded; the value must already be in the folded form.
        std::uint8_t f = fold ? fold[field[i]] : field[i];
        if (f != v) return false;
    }
    return true;
}

bool contains(const std::uint8_t* field, std::size_t field_len, const std::uint8_t* value, std::size_t value_len,
              const std::uint8_t* fold, bool wildcards) {
    // An empty value matches at start 0, because splits_ch is false for length 0 and the loop
    // compares nothing, so contains returns true.
    if (value_len > field_len) return false;
    for (std::size_t s = 0; s + value_len <= field_len; ++s)
        if (equal_prefix(field + s, field_len - s, value, value_len, fold, wildcards)) return true;
    return false;
}

}  // namespace tarvo::expr
