#pragma once
// Value substitution of one line: each item between two apostrophes is
// replaced by its value. An item is
//   [{w,p,...}] name[.field][[i]][[from:to]] [%letters[width]]
//   [{w,p,...}] (expression)  -- or an expression starting with * + - /
// A failed item turns the whole line into "!!!Chyba substituce!!!".
#include <cstddef>
#include <string>
#include <string_view>

namespace tarvo {

class ReaderEnvironment;

inline constexpr std::string_view kSubstitutionErrorLine = "!!!Chyba substituce!!!";
// Double substitution substitutes inserted values again, at most this many
// levels deep; deeper values are inserted as they are.
inline constexpr int kMaxSubstitutionRounds = 10;

struct SubstitutionSettings {
    bool double_substitution = false;
    std::size_t capacity = 4096;  // the line buffer: the result never passes it
};

// Substitutes `line` from byte `from` on (the bytes before it, a compiled line's
// statement code, are kept). The result is at most `capacity` bytes, cut on a
// character boundary. A line without apostrophes comes back unchanged.
std::string substitute_line(std::string_view line, std::size_t from, const SubstitutionSettings& settings,
                            ReaderEnvironment& env);

// The text of one item (without its apostrophes); throws TarvoError when the
// item names no variable or is malformed.
std::string substitution_item_text(std::string_view item, ReaderEnvironment& env);

}  // namespace tarvo
