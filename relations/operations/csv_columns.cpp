/*
 * Infers field types for imported separated values. classify sorts one trimmed value into empty, a
 * date of one DateForm bit, a number with its digit counts, or text. ColumnStats::add folds these
 * classes over a column, decide_kind turns the counts into a column kind, and fits later tests
 * each value against that kind. name_columns and field_definitions turn the columns into an inline
 * structure definition, and number_value and date_value convert a value into what its field
 * stores.
 */
#include "relations/operations/csv_columns.h"

#include <algorithm>
#include <cstdio>

#include "platform/codepages/code_page.h"

namespace tarvo::ops::csv {
namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

int number_of(std::string_view s) {
    int n = 0;
    for (char c : s) n = n * 10 + (c - '0');
    return n;
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), digit);
}

std::string_view trimmed(std::string_view v) {
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    return v;
}

bool real_date(int year, int month, int day) { return rel::valid_date(rel::CivilDate{year, month, day}); }

// "dd.mm.yyyy" and the like: ten characters, the 3rd and 6th the same non-digit.
bool dotted_shape(std::string_view t) {
    // The separator is any non-digit used in both places, so "31/12/2020" and "05-03-2020" match
    // as well as "05.03.2020".
    return t.size() == 10 && digit(t[0]) && digit(t[1]) && !digit(t[2]) && t[2] == t[5] && digit(t[3]) && digit(t[4]) &&
           all_digits(t.substr(6));
}

bool iso_shape(std::string_view t) {
    return t.size() == 10 && all_digits(t.substr(0, 4)) && !digit(t[4]) && t[4] == t[7] && digit(t[5]) && digit(t[6]) &&
           digit(t[8]) && digit(t[9]);
}

// d.m.yyyy (also d.m.yy): day, month and year of a short date, or false.
bool short_parts(std::string_view t, int& day, int& month, int& year) {
    // Parts are split only at dots, so "1/2/2020" fails. A two-digit year below 50 lands in the
    // 2000s: "1.2.49" gives 2049 and "1.2.50" gives 1950.
    if (t.size() > 10) return false;
    std::size_t a = t.find('.');
    if (a == std::string_view::npos) return false;
    std::size_t b = t.find('.', a + 1);
    if (b == std::string_view::npos || t.find('.', b + 1) != std::string_view::npos) return false;
    std::string_view d = t.substr(0, a), m = t.substr(a + 1, b - a - 1), y = t.substr(b + 1);
    if (!all_digits(d) || !all_digits(m) || !all_digits(y) || d.size() > 2 || m.size() > 2) return false;
    if (y.size() != 2 && y.size() != 4) return false;
    day = number_of(d);
    month = number_of(m);
    year = number_of(y);
    if (y.size() == 2) year += year < 50 ? 2000 : 1900;
    return true;
}

}  // namespace

ValueClass classify(std::string_view value, int number_limit) {
    ValueClass out;
    std::string_view t = trimmed(value);
    if (t.empty()) return out;
    // Shapes are tried in the order iso, dotted, short. An iso or dotted shape that fails its date
    // checks falls through to the number test, where its separators make it text. A short date
    // that fails is text at once.
    if (iso_shape(t)) {
        int y = number_of(t.substr(0, 4)), m = number_of(t.substr(5, 2)), d = number_of(t.substr(8, 2));
        if (y >= 1900 && y <= 2100 && real_date(y, m, d)) {
            out.kind = ValueKind::Date;
            out.form = kIsoDate;
            return out;
        }
    } else if (dotted_shape(t)) {
        int a = number_of(t.substr(0, 2)), b = number_of(t.substr(3, 2)), y = number_of(t.substr(6));
        if (y >= 1900 && y <= 2100 && a >= 1 && b >= 1) {
            // a is the first part and b the middle one. "25.03.2020" gives kDayFirst, "03.25.2020"
            // gives kMonthFirst, and "05.03.2020" gives kDotted, checked as 5 March. Both parts
            // above 12 give no date.
            unsigned form = a > 12 && b > 12 ? 0u : a > 12 ? unsigned{kDayFirst} : b > 12 ? unsigned{kMonthFirst} : unsigned{kDotted};
            bool ok = form == kMonthFirst ? real_date(y, a, b) : real_date(y, b, a);
            if (form != 0 && ok) {
                out.kind = ValueKind::Date;
                out.form = form;
                return out;
            }
        }
    } else {
        int d = 0, m = 0, y = 0;
        if (short_parts(t, d, m, y)) {
            if (y >= 1900 && y <= 2100 && real_date(y, m, d)) {
                out.kind = ValueKind::Date;
                out.form = kShortDate;
            } else {
                out.kind = ValueKind::Text;
            }
            return out;
        }
    }
    // A number: a sign, digits grouped by single blanks, at most one decimal point or comma.
    std::size_t i = 0;
    if (t[0] == '-' || t[0] == '+') {
        out.negative = t[0] == '-';
        ++i;
    }
    // Leading zeros are not counted: "007,50" has one integer digit and two decimals. "1 234.5"
    // has four and one, since a blank is allowed only between two digits.
    bool point = false, any = false, leading = true;
    int integer = 0, decimals = 0;
    for (; i < t.size(); ++i) {
        char c = t[i];
        if (digit(c)) {
            any = true;
            if (point) ++decimals;
            else if (!(leading && c == '0')) {
                leading = false;
                ++integer;
            }
        } else if ((c == '.' || c == ',') && !point) {
            point = true;
        } else if (c == ' ' && i > 0 && digit(t[i - 1]) && i + 1 < t.size() && digit(t[i + 1])) {
        } else {
            // A second point, a letter, or a sign after the start makes the value text. So does a
            // value with no digit at all, such as "-" or ".".
            any = false;
            break;
        }
    }
    if (any && integer + decimals <= number_limit) {
        out.kind = ValueKind::Number;
        out.integer_digits = integer;
        out.decimals = decimals;
        return out;
    }
    out.kind = ValueKind::Text;
    out.negative = false;
    return out;
}

// Every value, empty ones included, can widen longest, measured in bytes before trimming.
void ColumnStats::add(std::string_view value, const ValueClass& c) {
    switch (c.kind) {
    case ValueKind::Empty: ++empties; break;
    case ValueKind::Number:
        ++numbers;
        integer_digits = std::max(integer_digits, c.integer_digits);
        decimals = std::max(decimals, c.decimals);
        negative = negative || c.negative;
        break;
    case ValueKind::Date:
        ++dates;
        forms |= c.form;
        break;
    case ValueKind::Text: ++texts; break;
    }
    longest = std::max(longest, value.size());
}

void decide_kind(Column& c, std::uint64_t lines, bool all_text, int number_limit) {
    const ColumnStats& s = c.stats;
    c.kind = ColumnKind::Text;
    c.form = 0;
    if (all_text) return;
    // A column mixing texts and numbers with no dates stays text when fewer than half its lines
    // are numbers or empties: of 10 lines, 4 numbers and 6 texts stay text.
    if (s.texts > 0 && s.numbers > 0 && s.dates == 0 && 2 * (s.dates + s.numbers + s.empties) < lines) return;
    unsigned forms = s.forms;
    // Dates with both parts up to 12 agree with either order of day and month.
    if (forms & (kDayFirst | kMonthFirst)) forms &= ~unsigned{kDotted};
    const bool one_form = forms != 0 && (forms & (forms - 1)) == 0;
    // The forms must reduce to a single bit; iso and dotted dates in one column give two bits.
    // Dates plus empties must also exceed half the lines, unless there are under three lines. Of
    // 10 lines, 5 dates and 1 empty make a date column, while 5 dates alone do not.
    if (s.dates > 0 && one_form && (2 * (s.dates + s.empties) > lines || lines < 3)) {
        c.kind = ColumnKind::Date;
        c.form = forms;
        return;
    }
    // Numbers plus empties must reach four fifths of the lines: 7 numbers and 1 empty of 10 give
    // 40 >= 40. Integer digits count as at least 1, as in the field definition.
    if (s.numbers > 0 && 5 * (s.numbers + s.empties) >= 4 * lines &&
        std::max(1, s.integer_digits) + s.decimals <= number_limit) {
        c.kind = ColumnKind::Number;
    }
}

bool fits(const Column& c, const ValueClass& v) {
    if (v.kind == ValueKind::Empty) return true;
    switch (c.kind) {
    case ColumnKind::Text: return true;
    case ColumnKind::Number: return v.kind == ValueKind::Number;
    // A dotted value, readable either way, fits a column fixed to day-first or month-first order.
    // A kDotted column accepts only dotted values.
    case ColumnKind::Date:
        return v.kind == ValueKind::Date &&
               (v.form == c.form || (v.form == kDotted && (c.form == kDayFirst || c.form == kMonthFirst)));
    }
    return false;
}

void name_columns(std::vector<Column>& columns, const std::vector<std::string>& headings, int length, bool no_heading,
                  int digits) {
    if (digits <= 0) digits = columns.size() > 999 ? 5 : 4;
    auto lower = [](const std::string& s) {
        std::string out = s;
        for (char& ch : out) ch = static_cast<char>(char_class(static_cast<unsigned char>(ch), kToLower));
        return out;
    };
    std::vector<std::string> taken;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        std::string name;
        if (!no_heading && i < headings.size()) {
            std::string_view h = trimmed(headings[i]);
            name.assign(h.substr(0, static_cast<std::size_t>(length)));
            for (std::size_t k = 0; k < name.size(); ++k) {
                unsigned char ch = static_cast<unsigned char>(name[k]);
                // Bytes above 127 count as letters by the code page's class bits. Every other
                // character, and a digit in first place, becomes "_": "2 Cena" turns into
                // "__Cena".
                bool letter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= 0x80 && (class_bits(ch) & kClassLetter));
                bool is_digit = ch >= '0' && ch <= '9';
                if ((!letter && !is_digit) || (is_digit && k == 0)) name[k] = '_';
            }
        }
        char number[48];
        if (name.empty()) {
            std::snprintf(number, sizeof number, "S%0*zu", digits, i + 1);
            name = number;
        } else if (std::find(taken.begin(), taken.end(), lower(name)) != taken.end()) {
            std::snprintf(number, sizeof number, "_%03zu", i + 1);
            std::size_t keep = static_cast<std::size_t>(std::max(0, length - static_cast<int>(std::string_view(number).size())));
            name = name.substr(0, keep) + number;
        }
        taken.push_back(lower(name));
        columns[i].name = name;
    }
}

// Texts get rv with the longest value's length, or re capped at 2047 when longer than 255 or with
// fixed_text. Two columns give, for example, "Cena(dd:3:2), Nazev(rv:20))".
std::string field_definitions(const std::vector<Column>& columns, bool fixed_text) {
    std::string out;
    for (const Column& c : columns) {
        if (!out.empty()) out += ", ";
        out += c.name;
        switch (c.kind) {
        case ColumnKind::Date: out += "(nd)"; break;
        case ColumnKind::Number:
            out += "(dd:" + std::to_string(std::max(1, c.stats.integer_digits)) + ":" + std::to_string(c.stats.decimals) + ")";
            break;
        case ColumnKind::Text: {
            std::size_t len = std::max<std::size_t>(1, c.stats.longest);
            if (len > 255 || fixed_text) out += "(re:" + std::to_string(std::min<std::size_t>(len, 2047)) + ")";
            else out += "(rv:" + std::to_string(len) + ")";
            break;
        }
        }
    }
    return out + ")";
}

// Digits past `decimals` are cut, not rounded, and missing ones are filled with zeros: "12,5" at 2
// gives 1250, and "-3.456" at 2 gives -345. Blanks and a plus sign are skipped, and a minus
// anywhere makes the value negative.
std::int64_t number_value(std::string_view value, int decimals) {
    std::string_view t = trimmed(value);
    bool negative = false, point = false;
    std::int64_t v = 0;
    int places = 0;
    for (char c : t) {
        if (c == '-') negative = true;
        else if (c == '.' || c == ',') point = true;
        else if (digit(c)) {
            if (point) {
                if (places >= decimals) continue;
                ++places;
            }
            v = v * 10 + (c - '0');
        }
    }
    for (; places < decimals; ++places) v *= 10;
    return negative ? -v : v;
}

std::optional<rel::CivilDate> date_value(std::string_view value, unsigned form) {
    std::string_view t = trimmed(value);
    rel::CivilDate d;
    if (iso_shape(t)) {
        d = {number_of(t.substr(0, 4)), number_of(t.substr(5, 2)), number_of(t.substr(8, 2))};
    } else if (dotted_shape(t)) {
        int a = number_of(t.substr(0, 2)), b = number_of(t.substr(3, 2));
        d.year = number_of(t.substr(6));
        // Only a month-first column swaps the parts. Dotted, day-first and every other form read
        // the first part as the day.
        d.day = form == kMonthFirst ? b : a;
        d.month = form == kMonthFirst ? a : b;
    } else if (!short_parts(t, d.day, d.month, d.year)) {
        return std::nullopt;
    }
    if (!rel::valid_date(d)) return std::nullopt;
    return d;
}

}  // namespace tarvo::ops::csv
