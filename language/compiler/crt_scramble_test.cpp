// The scrambled form pinned byte for byte on non-zero bytes: a change of the
// permutation, of the position step or of the half swap makes every existing
// .crt file unreadable, and all zero bytes would not show every one of them.
#include "language/compiler/crt_scramble.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvo::compiled {
namespace {

std::string bytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s.push_back(static_cast<char>(b));
    return s;
}

TEST(CrtScramble, NonZeroBytesArePinned) {
    EXPECT_EQ(scramble(bytes({0x01, 0x41, 0xFF, 0x80, 0x7F})), bytes({0x00, 0x1C, 0x4B, 0xCD, 0x63}));
    // The position is added modulo 256: byte 300 steps as byte 44 would.
    std::string plain(301, '\0');
    plain[300] = 0x2E;
    std::string scrambled = scramble(plain);
    EXPECT_EQ(static_cast<unsigned char>(scrambled[300]), 0x78);
    EXPECT_EQ(unscramble(scrambled), plain);
}

}  // namespace
}  // namespace tarvo::compiled
