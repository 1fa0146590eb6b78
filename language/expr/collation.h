#pragma once
// Text comparison in the internal character set (KOI8-CS): the collation
// table with "ch" as one letter between h and i, and the two foldings used by
// `~=` (letter case) and `~~` (letter case and diacritics).
#include <array>
#include <cstddef>
#include <cstdint>

namespace tarvo::expr {

// Primary sort weight of each internal byte.
extern const std::array<std::uint8_t, 256> kCollationWeight;
// Lower case (ASCII letters and the upper-case letters of the internal set).
extern const std::array<std::uint8_t, 256> kFoldCase;
// Upper case without diacritics (á -> A, ř -> R, ...).
extern const std::array<std::uint8_t, 256> kFoldPlain;

inline constexpr std::uint8_t kWeightCh = 0x48;
inline constexpr std::uint8_t kBlank = ' ';

// Compares `field` (bytes past its end count as blanks) with `value` over the
// value's length: collation weights first, "ch" as one letter, and the first
// raw difference as the tie-break. With `wildcards`, a `?` in the value
// matches any one character. Returns <0, 0 or >0 (field against value).
int collate_prefix(const std::uint8_t* field, std::size_t field_len, const std::uint8_t* value, std::size_t value_len,
                   bool wildcards);

// Equality over the value's length after mapping both sides through `fold`
// (the value is expected to be folded already). `fold` may be null (raw).
bool equal_prefix(const std::uint8_t* field, std::size_t field_len, const std::uint8_t* value, std::size_t value_len,
                  const std::uint8_t* fold, bool wildcards);

// Whether a value ending in `c` stops inside the letter "ch" of the field
// (the prefix then ends in a different letter and is not equal).
bool splits_ch(const std::uint8_t* field, std::size_t field_len, const std::uint8_t* value, std::size_t value_len);

// Whether the value occurs at any start position inside the field.
bool contains(const std::uint8_t* field, std::size_t field_len, const std::uint8_t* value, std::size_t value_len,
              const std::uint8_t* fold, bool wildcards);

}  // namespace tarvo::expr
