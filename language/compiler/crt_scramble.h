#pragma once
// The scrambled form of a compiled procedure (.crt): each byte goes through a
// fixed permutation of the byte values, gets its position in the file added
// (modulo 256), and has its two halves swapped. Unscrambling undoes the steps
// in reverse order. Neither form hides anything from a determined reader; it
// only keeps a casual look from reading the procedure.
#include <string>
#include <string_view>

namespace tarvo::compiled {

std::string scramble(std::string_view plain);
std::string unscramble(std::string_view scrambled);

}  // namespace tarvo::compiled
