#pragma once
// Finding text in the editor's buffer and the constructs `CCF` marks.
#include <optional>
#include <string>
#include <string_view>

#include "tools/editor/edit_buffer.h"

namespace tarvo::editor {

// A character of the internal page folded as the folded search compares it:
// upper case without diacritics (the collation's plain folding).
unsigned char fold_plain(unsigned char c);

// Word characters: letters (accented ones by their base letter), digits, '#', '$', '_'.
bool is_word_char(unsigned char c);

// The next match of `needle` at or after `from` (forwards), or the last one
// starting before `from` (backwards). Matches do not cross line ends.
std::optional<Position> find_text(const EditBuffer& text, std::string_view needle, Position from, bool forwards,
                                  bool folded);

// The construct that begins at the first non-blank character at or after
// `at`: [begin, end) to mark as the block; nothing when none is complete.
struct Span {
    Position begin, end;
};
std::optional<Span> match_construct(const EditBuffer& text, Position at);

}  // namespace tarvo::editor
