/*
 * Scrambles and unscrambles .crt contents byte by byte, keyed to each byte's position, so the
 * length never changes. Scrambling maps a byte through a fixed permutation, adds its position
 * modulo 256 and swaps its nibbles, and unscrambling undoes these steps in reverse order.
 */
#include "language/compiler/crt_scramble.h"

#include <array>
#include <cstdint>

namespace tarvo::compiled {
namespace {

// The permutation: an odd multiplier and an offset, so every value maps to a
// different one. Changing it makes every existing .crt file unreadable.
constexpr std::uint8_t permute(std::uint8_t b) { return static_cast<std::uint8_t>(b * 167u + 89u); }

// Both tables are built at compile time. backward inverts forward because permute hits every value
// once.
struct Tables {
    std::array<std::uint8_t, 256> forward{};
    std::array<std::uint8_t, 256> backward{};
    constexpr Tables() {
        for (unsigned b = 0; b < 256; ++b) {
            forward[b] = permute(static_cast<std::uint8_t>(b));
            backward[forward[b]] = static_cast<std::uint8_t>(b);
        }
    }
};
constexpr Tables kTables;

constexpr std::uint8_t swap_halves(std::uint8_t b) { return static_cast<std::uint8_t>((b << 4) | (b >> 4)); }

}  // namespace

std::string scramble(std::string_view plain) {
    std::string out(plain.size(), '\0');
    for (std::size_t i = 0; i < plain.size(); ++i) {
        auto b = kTables.forward[static_cast<std::uint8_t>(plain[i])];
        // The uint8_t cast makes the added position wrap modulo 256.
        b = static_cast<std::uint8_t>(b + i);
        out[i] = static_cast<char>(swap_halves(b));
    }
    return out;
}

std::string unscramble(std::string_view scrambled) {
    std::string out(scrambled.size(), '\0');
    for (std::size_t i = 0; i < scrambled.size(); ++i) {
        auto b = swap_halves(static_cast<std::uint8_t>(scrambled[i]));
        // Swapping the nibbles is its own inverse, so that swap is undone first and the position
        // is subtracted next.
        b = static_cast<std::uint8_t>(b - i);
        out[i] = static_cast<char>(kTables.backward[b]);
    }
    return out;
}

}  // namespace tarvo::compiled
