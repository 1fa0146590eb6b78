/*
 * Reads literal values at the cursor: quoted text, dates, date-times in braces, decimal and
 * hexadecimal numbers, and the two-letter specials. The number and special readers return false
 * when no literal of their kind starts there. A malformed literal throws ExprError carrying the
 * position where the literal began. On success, each reader leaves the cursor just past the
 * literal.
 */
#include "language/expr/literal.h"

#include "language/expr/expr_error.h"
#include "language/values/day_code.h"

namespace tarvo::expr {

// The cursor must be on the opening quote; whatever character is there closes the text, and there
// is no escape.
std::string read_quoted(LineCursor& in) {
    std::size_t start = in.pos;
    unsigned char q = in.peek();
    ++in.pos;
    std::string s;
    while (!in.at_end() && in.peek() != q) {
        unsigned char c = in.peek();
        // A kControlR byte stands for a line break and is stored as CR LF.
        if (c == kControlR) s += "\r\n";
        else s += static_cast<char>(c);
        ++in.pos;
    }
    // Running off the line reports the position of the opening quote.
    if (in.at_end()) throw ExprError(err::kBadValue, start, "unterminated text");
    ++in.pos;
    return s;
}

namespace {

// Two-digit years: `.` before them means the 1900s, `#` the 2000s.
int full_year(int y, int digits, bool century_mark) {
    // Years of three or more digits are taken as written; "98" becomes 1998 after `.`, or 2098
    // after `#`.
    if (digits > 2) return y;
    return (century_mark ? 2000 : 1900) + y;
}

// Returns false when the day.month.year shape breaks. The cursor may already have moved by then,
// so callers turn false into an error.
bool read_date_parts(LineCursor& in, std::size_t start, int& d, int& m, int& y) {
    auto num = [&](int& v, int& digits) {
        v = 0;
        digits = 0;
        while (is_digit(in.peek())) v = v * 10 + (in.peek() - '0'), ++in.pos, ++digits;
        return digits > 0;
    };
    int dd, md, yd;
    if (!num(d, dd)) return false;
    if (in.peek() != '.' && in.peek() != '#') return false;
    ++in.pos;
    if (!num(m, md)) return false;
    unsigned char sep = in.peek();
    if (sep != '.' && sep != '#') return false;
    ++in.pos;
    if (!num(y, yd)) return false;
    y = full_year(y, yd, sep == '#');
    // Only coarse checks are made: a day up to 31 passes whatever the month.
    if (m < 1 || m > 12 || d < 1 || d > 31) throw ExprError(err::kBadDate, start, "date out of range");
    return true;
}

}  // namespace

bool read_number_literal(LineCursor& in, Literal& out) {
    std::size_t start = in.pos;
    // Form {d.m.y h:m:s.t}. The time may be left out, and each part after the hour is optional.
    if (in.peek() == '{') {
        ++in.pos;
        in.skip_blanks();
        int d, m, y;
        if (!read_date_parts(in, start, d, m, y)) throw ExprError(err::kBadDate, start, "date-time literal");
        TimeOfDay t;
        in.skip_blanks();
        auto two = [&](int& v) {
            if (!is_digit(in.peek())) return false;
            v = 0;
            while (is_digit(in.peek())) v = v * 10 + (in.peek() - '0'), ++in.pos;
            return true;
        };
        if (is_digit(in.peek())) {
            two(t.hour);
            if (in.peek() == ':') ++in.pos, two(t.minute);
            if (in.peek() == ':') ++in.pos, two(t.second);
            if (in.peek() == '.') ++in.pos, two(t.tenth);
        }
        in.skip_blanks();
        if (in.peek() != '}' || t.hour > 23 || t.minute > 59 || t.second > 59 || t.tenth > 9)
            throw ExprError(err::kBadDate, start, "date-time literal");
        ++in.pos;
        out.kind = Literal::Date;
        out.number = Number(date_time(day_code(y, m, d), t), 0);
        return true;
    }
    bool neg = false;
    if (in.peek() == '-') {
        // A `-` counts as a sign only when a digit or `.` follows; otherwise the cursor has not
        // moved.
        if (!is_digit(in.peek(1)) && in.peek(1) != '.') return false;
        neg = true;
        ++in.pos;
    }
    if (!is_digit(in.peek()) && !(in.peek() == '.' && is_digit(in.peek(1)))) {
        // Resetting to start also undoes a consumed `-`.
        in.pos = start;
        return false;
    }
    // A date has a second `.` or a `#` among its first separators.
    {
        std::size_t p = in.pos;
        int dots = 0;
        bool hash = false;
        // Scans ahead without consuming: "1.2.2024" has two dots and "3#4" has a `#`, so both are
        // dates; "1.5" stays a number. A negative literal is never a date.
        while (p < in.text.size() && (is_digit(in.text[p]) || in.text[p] == '.' || in.text[p] == '#')) {
            if (in.text[p] == '.') ++dots;
            if (in.text[p] == '#') hash = true;
            ++p;
        }
        if (!neg && (dots >= 2 || hash)) {
            int d, m, y;
            if (!read_date_parts(in, start, d, m, y)) throw ExprError(err::kBadDate, start, "date literal");
            out.kind = Literal::Date;
            out.number = Number(day_code(y, m, d), 0);
            return true;
        }
    }
    std::int64_t v = 0;
    int decimals = 0;
    auto add_digit = [&](int dgt, int base) {
        // Rejects a digit that would overflow int64 before it is added.
        if (v > (INT64_MAX - dgt) / base) throw ExprError(err::kBadValue, start, "number too large");
        v = v * base + dgt;
    };
    while (is_digit(in.peek())) add_digit(in.peek() - '0', 10), ++in.pos;
    // Hex needs at least one digit before the x: "0x1F" reads 31. The decimal digits already read
    // are discarded.
    if ((in.peek() == 'x' || in.peek() == 'X') && in.pos > start) {
        ++in.pos;
        v = 0;
        auto hex = [](unsigned char c) {
            return is_digit(c) ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1;
        };
        if (hex(in.peek()) < 0) throw ExprError(err::kBadValue, start, "hexadecimal number");
        while (hex(in.peek()) >= 0) add_digit(hex(in.peek()), 16), ++in.pos;
    } else if (in.peek() == '.' && is_digit(in.peek(1))) {
        ++in.pos;
        while (is_digit(in.peek())) {
            if (decimals >= Number::kMaxDecimals) throw ExprError(err::kBadValue, start, "too many decimals");
            add_digit(in.peek() - '0', 10), ++in.pos, ++decimals;
        }
    }
    out.kind = Literal::Number;
    out.number = Number(neg ? -v : v, decimals);
    return true;
}

bool read_special_literal(LineCursor& in, Literal& out) {
    // Only x followed by b, h or d, with no letter or digit after them, is accepted ("xb", "XH");
    // "xbc" and "x1" are rejected without consuming anything.
    if ((in.peek() | 0x20) != 'x' || is_letter(in.peek(2)) || is_digit(in.peek(2))) return false;
    switch (in.peek(1) | 0x20) {
        case 'b': out.kind = Literal::Blank; break;
        case 'h': out.kind = Literal::High; break;
        case 'd': out.kind = Literal::Low; break;
        default: return false;
    }
    in.pos += 2;
    return true;
}

}  // namespace tarvo::expr
