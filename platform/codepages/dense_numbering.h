#pragma once
// A dense numbering of every character that the code pages know: each code
// point that some byte of some page stands for gets a number 0..count-1, in
// code-point order. Tables indexed by character (sort weights, glyph caches)
// then need one slot per character instead of one per code point.
#include <cstddef>

namespace tarvo::codepage {

// The number of `cp`, or -1 when no page has it.
int dense_character_number(char32_t cp);
// How many characters are numbered.
std::size_t dense_character_count();
// The code point with number `n` (n < dense_character_count()).
char32_t dense_character(std::size_t n);

}  // namespace tarvo::codepage
