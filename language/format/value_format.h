#pragma once
// Writing a value as text: substitution items, prnt() and the listings.
//
// Number modes (prnt letters "" z n t u k d o select 0-7; substitution
// letters n u k select 2 3 4):
//   0 plain            1 leading zeros      2 blank when zero
//   3 thousands grouped by blanks (a day code: DD.MM.YYYY)
//   4 decimal comma    5 thousands grouped and decimal comma
//   6 day code as a date (layout 0)          7 month code as a month (layout 0)
#include <cstddef>
#include <string>
#include <string_view>

#include "language/format/format_context.h"
#include "language/values/value.h"

namespace tarvo {

struct FormatSpec {
    int mode = 0;
    bool as_day = false;       // %d: day code written as a date
    bool as_month = false;     // %o: month code written as a month
    bool flag_words = false;   // %l: flags as true / false
    bool zero_blank = false;   // kn: also blank when zero
    char option_char = 0;      // kx c / nx c: thousands separator c
    bool centre = false;       // %c: centred in the width
    bool right = false;        // %r: text right-aligned (numbers always are)
    bool hex = false;          // %x: integer in hexadecimal
    bool no_padding = false;   // %h: the width is only a maximum
    bool zeros = false;        // %z: leading zeros
    int width = -1;            // -1: natural width
};

struct ParsedFormat {
    FormatSpec spec;
    std::size_t used = 0;       // characters of the letters and digits read
    bool width_follows = false; // a '{' follows: the caller evaluates the width
    bool ok = true;             // false: an unknown letter (a-z) at `used`
};

// Reads the format letters and an optional width after a substitution item's
// '%' (the text starts after the '%').
ParsedFormat parse_format_letters(std::string_view letters);

// The prnt() letter: "" and z n t u k d o (any case) give modes 0-7; -1 for
// any other letter or a longer string.
int prnt_mode(std::string_view letter);

// Writes a value. Strings lose trailing blanks unless a width is given;
// flags are Ano / Ne (width >= 3), y / n, or true / false with flag_words;
// a number too wide for its width fills the width with '*'.
std::string format_value(const Value& value, const FormatSpec& spec, const FormatContext& ctx);

}  // namespace tarvo
