/*
 * Reads numeric text from foreign data into a Number. text_to_number trims blanks and hands the
 * fixed "DD.MM.YYYY hh" shape to read_date_time. Any other text is scanned as a sign, digits and
 * one decimal point, up to the first other character. digits_to_number keeps only the digits, '-'
 * and a point from anywhere in the text. Both feed their digits to an Accumulator, which keeps the
 * scaled value, counts the decimals and reports overflow at the active width.
 */
#include "language/values/text_number.h"

#include "host/messages/tarvo_error.h"
#include "language/values/day_code.h"
#include "language/values/value_error.h"

namespace tarvo {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || static_cast<unsigned char>(c) == 0xA0; }

// Accumulates digits with a range check at the active width.
struct Accumulator {
    bool wide;
    // The scaled value is never negative; the caller applies the sign.
    std::int64_t value = 0;
    // Counts significant digits; leading zeros before the point are not counted, so "007" uses
    // one.
    int digits = 0;
    int decimals = 0;

    bool add(char c, bool after_point) {
        // Only the wide setting caps the count, at 19 digits. Returning false makes the caller
        // stop reading, so extra digits are lost rather than reported. The narrow setting is
        // bounded by the range check alone.
        if (wide ? digits >= 19 : false) return false;
        if (after_point && decimals >= Number::kMaxDecimals) return true;  // beyond precision: dropped
        std::int64_t lim = number_limit(wide);
        int d = c - '0';
        // This is checked before multiplying. value > (lim - d) / 10 holds exactly when value * 10
        // + d would exceed lim, so the accumulation itself never overflows.
        if (value > (lim - d) / 10) throw_message_error("Překročen rozsah čísla");
        value = value * 10 + d;
        if (value != 0 || after_point) ++digits;
        if (after_point) ++decimals;
        return true;
    }
};

int two(std::string_view s, std::size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); }

bool all_digits(std::string_view s, std::size_t from, std::size_t n) {
    if (from + n > s.size()) return false;
    for (std::size_t i = from; i < from + n; ++i)
        if (!is_digit(s[i])) return false;
    return true;
}

// "DD.MM.YYYY hh[:mm[:ss[.t]]]" as a date-time value.
Number read_date_time(std::string_view s) {
    // The positions are fixed; the caller has already checked that the date digits are there.
    int day = two(s, 0), month = two(s, 3);
    int year = two(s, 6) * 100 + two(s, 8);
    TimeOfDay t;
    std::size_t p = 11;
    // Takes two digits, else one, else leaves the part at its default and p where it was. A later
    // part is then read only if a ':' stands at p.
    auto part = [&](int& out) {
        if (all_digits(s, p, 2)) {
            out = two(s, p);
            p += 2;
        } else if (all_digits(s, p, 1)) {
            out = s[p] - '0';
            p += 1;
        }
    };
    part(t.hour);
    if (p < s.size() && s[p] == ':') { ++p; part(t.minute); }
    if (p < s.size() && s[p] == ':') { ++p; part(t.second); }
    // The tenth is the last part, so p is not advanced.
    if (p < s.size() && s[p] == '.' && all_digits(s, p + 1, 1)) t.tenth = s[p + 1] - '0';
    return Number::integer(date_time(day_code(year, month, day), t));
}

}  // namespace

Number text_to_number(std::string_view text, TextNumberOptions options) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);

    // Index 11 must hold an hour digit from 0 to 2, so "01.01.1830 20" reads as a date-time while
    // "01.01.1830 x3" falls through to the plain reading.
    if (text.size() >= 12 && text[2] == '.' && text[5] == '.' && text[10] == ' ' && text[11] >= '0' && text[11] <= '2' &&
        all_digits(text, 0, 2) && all_digits(text, 3, 2) && all_digits(text, 6, 4))
        return read_date_time(text);

    Accumulator acc{options.wide};
    bool negative = false, point = false;
    std::size_t i = 0;
    // Only a leading '-' counts; a later one ends the number.
    if (i < text.size() && text[i] == '-') { negative = true; ++i; }
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (static_cast<unsigned char>(c) == 0xA0) continue;
        if (is_digit(c)) {
            if (!acc.add(c, point)) break;
        } else if (!point && (c == '.' || (c == ',' && options.decimal_comma))) {
            point = true;
        } else {
            break;
        }
    }
    return Number(negative ? -acc.value : acc.value, acc.decimals);
}

Number digits_to_number(std::string_view text, bool wide) {
    Accumulator acc{wide};
    bool negative = false, point = false;
    for (char c : text) {
        if (is_digit(c)) {
            if (!acc.add(c, point)) break;
        } else if (c == '-') {
            negative = true;
        } else if ((c == '.' || c == ',') && !point) {
            point = true;
        }
    }
    return Number(negative ? -acc.value : acc.value, acc.decimals);
}

}  // namespace tarvo
