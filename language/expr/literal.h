#pragma once
// Literals shared by the expression compilers: quoted texts, numbers
// (decimal and `0x` hexadecimal), dates and the special values.
#include <cstdint>
#include <string>
#include <string_view>

#include "language/expr/line_cursor.h"
#include "language/values/number.h"

namespace tarvo::expr {

// `¬` in the internal page; it quotes like `"` and `@`.
inline constexpr unsigned char kNotSign = 0xAC;
// Control-R inside a quoted text stands for a line break.
inline constexpr unsigned char kControlR = 0x12;

inline bool is_quote(unsigned char c) { return c == '"' || c == '@' || c == kNotSign; }
inline bool is_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
// A character of a field or variable name.
inline bool is_name_char(unsigned char c) { return is_letter(c) || is_digit(c) || c == '_' || c >= 0xC0; }

// `name.field` continues a name at `pos` (just after the name): returns the
// end of `.field`, or `pos` when no `.` followed by a field name stands there
// (`3.5`, `x.and.y` connectives and a statement's `.` are left alone by the
// callers, who take the dotted form only when the relation field exists).
inline std::size_t dotted_name_end(std::string_view text, std::size_t pos) {
    if (pos + 1 >= text.size() || text[pos] != '.') return pos;
    unsigned char first = static_cast<unsigned char>(text[pos + 1]);
    if (!(is_letter(first) || first == '_' || first >= 0xC0)) return pos;
    std::size_t end = pos + 1;
    while (end < text.size() && is_name_char(static_cast<unsigned char>(text[end]))) ++end;
    return end;
}

struct Literal {
    enum Kind { Text, Number, Date, Blank, High, Low } kind = Text;
    std::string text;
    tarvo::Number number;  // Number; Date: the day code (or a date-time value)
};

// A quoted text at the cursor (the opening quote is at the cursor); throws
// error 57 when it is not closed.
std::string read_quoted(LineCursor& in);

// A number or date at the cursor: optional `-`, digits, `.` and decimals; a
// second `.` or a `#` makes a date (day code); digits followed by `x` are
// hexadecimal; `{` opens a date-time literal `{DD.MM.YYYY hh:mm[:ss[.t]]}`.
// Returns false (cursor unchanged) when no number starts here.
bool read_number_literal(LineCursor& in, Literal& out);

// `xb`, `xh`, `xd` followed by a non-letter: the blank, highest and lowest value.
bool read_special_literal(LineCursor& in, Literal& out);

}  // namespace tarvo::expr
