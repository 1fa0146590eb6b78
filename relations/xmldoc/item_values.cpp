/*
 * Infers a field type from the text values of an item and converts between such text and stored
 * field values. infer_value classifies one value as a date, a number or text. merge folds the
 * results for all values of one item into one Inferred and falls back to text when they disagree.
 * field_of turns the result into a field descriptor, with the date separator in flags and the date
 * form in display. stored_value codes text for a field and value_text writes a stored value back
 * as text, both reading the form digits and separator that field_of set.
 */
#include "relations/xmldoc/item_values.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/codepages/code_page.h"
#include "relations/codecs/field_codec.h"
#include "relations/structure/field_kinds.h"
#include "relations/xmldoc/document_text.h"

namespace tarvo::xmldoc {
namespace {

// Eighteen decimal digits always fit in a signed 64-bit integer, which stored_value relies on when
// scaling.
constexpr int kMaxDigits = 18;

bool digit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for an empty string or any non-digit, and the range checks in date_of reject that.
int number_of(std::string_view s) {
    int n = 0;
    for (char c : s) {
        if (!digit(c)) return -1;
        n = n * 10 + (c - '0');
    }
    return s.empty() ? -1 : n;
}

std::string_view trimmed(std::string_view v) { return trim_blanks(v); }

const std::string& no_break_space() {
    // Computed once: the internal page's byte for U+00A0, or empty when the page lacks it.
    static const std::string s = [] {
        int b = from_unicode(0xA0);
        return b >= 0 ? std::string(1, static_cast<char>(b)) : std::string();
    }();
    return s;
}

const std::string& currency() {
    static const std::string s = " " + from_utf8("Kč");
    return s;
}

struct ParsedNumber {
    bool ok = false;
    bool negative = false;
    std::string digits;  // integer and decimal digits
    int decimals = 0;
    // Each is 0 or 1; they are counted with the digits when sizing the field in words.
    int signs = 0, points = 0;
};

// Sign, digits, one decimal point ("." or ","), single blanks or no-break
// spaces between digits, an optional " Kč" at the end.
ParsedNumber parse_number(std::string_view v) {
    ParsedNumber n;
    // The currency suffix is taken off only when something precedes it.
    if (v.size() > currency().size() && v.substr(v.size() - currency().size()) == currency())
        v.remove_suffix(currency().size());
    std::size_t i = 0;
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) {
        n.negative = v[i] == '-';
        n.signs = 1;
        ++i;
    }
    bool after_point = false;
    const std::string& nbsp = no_break_space();
    while (i < v.size()) {
        char c = v[i];
        if (digit(c)) {
            n.digits += c;
            if (after_point) ++n.decimals;
            ++i;
            continue;
        }
        // A second point stops the parse with ok false, so "1.2.2024" is no number.
        if ((c == '.' || c == ',') && !after_point) {
            after_point = true;
            n.points = 1;
            ++i;
            continue;
        }
        // A no-break space the page lacks is the in-line control of U+00A0.
        std::size_t gap = c == ' ' || (!nbsp.empty() && c == nbsp[0]) ? 1
                          : v.substr(i, 4) == std::string_view("\x02\xFD\xA0\x00", 4) ? 4 : 0;
        // A gap is skipped only with a digit on each side: "1 234,5" gives digits 12345 with one
        // decimal, while a double blank ends the parse with ok false.
        if (gap && i > 0 && digit(v[i - 1]) && i + gap < v.size() && digit(v[i + gap])) {
            i += gap;
            continue;
        }
        // Any other character ends the parse with ok false but keeps the digits read so far;
        // stored_value still uses them.
        return n;
    }
    // At most 18 digits, so the value fits stored_value's 64-bit scaling.
    n.ok = !n.digits.empty() && n.digits.size() <= kMaxDigits;
    return n;
}

Inferred text_of(std::string_view v) {
    Inferred r;
    r.kind = ValueKind::Text;
    r.length = v.size();
    return r;
}

bool year_ok(int y) { return y >= 1900 && y <= 2070; }

std::optional<Inferred> date_of(std::string_view v) {
    Inferred r;
    r.kind = ValueKind::Date;
    r.length = v.size();
    // Ten characters are either year first, with separators at offsets 4 and 7, or day or month
    // first, with separators at 2 and 5; the separator must be a non-digit and the same in both
    // places.
    if (v.size() == 10) {
        char s5 = v[4], s8 = v[7], s3 = v[2], s6 = v[5];
        if (s5 > '9' || (s5 == s8 && s5 < '0')) {
            if (s5 != s8) return std::nullopt;
            int y = number_of(v.substr(0, 4)), m = number_of(v.substr(5, 2)), l = number_of(v.substr(8, 2));
            if (!year_ok(y) || m < 1 || m > 31 || l < 1 || l > 31) return std::nullopt;
            r.separator = s5;
            r.family = DateFamily::YearFirst;
            // A middle part above 12 can only be the day, and so can a last part above 12; when
            // both are at most 12, as in 2024-05-06, form stays unset and merge or default_form
            // decides.
            if (m > 12) {
                if (l > 12) return std::nullopt;
                r.form = kFormYearDayMonth;
            } else if (l > 12) {
                r.form = kFormYearMonthDay;
            }
            return r;
        }
        if (s3 > '9' || (s3 == s6 && s3 < '0')) {
            if (s3 != s6) return std::nullopt;
            int a = number_of(v.substr(0, 2)), b = number_of(v.substr(3, 2)), y = number_of(v.substr(6, 4));
            if (!year_ok(y) || a < 1 || a > 31 || b < 1 || b > 31) return std::nullopt;
            r.separator = s3;
            r.family = DateFamily::DayFirst;
            // Form digits name the parts in order, as value_text reads them (1 day, 2 month, 3
            // year): 25/12/2024 gives 123 and 12/25/2024 gives 213.
            if (b > 12) {
                if (a > 12) return std::nullopt;
                r.form = 213;
            } else if (a > 12) {
                r.form = 123;
            }
            return r;
        }
        return std::nullopt;
    }
    // Short dates have an unpadded day or month, exactly two dots and a four-digit year, such as
    // 1.2.2024 or 12.3.2024; 12.12.2024 has ten characters and takes the day-first branch above.
    if (v.size() == 8 || v.size() == 9) {
        std::size_t d1 = v.find('.');
        std::size_t d2 = d1 == std::string_view::npos ? d1 : v.find('.', d1 + 1);
        if (d2 == std::string_view::npos || v.find('.', d2 + 1) != std::string_view::npos) return std::nullopt;
        if (d1 < 1 || d1 > 2 || d2 - d1 - 1 < 1 || d2 - d1 - 1 > 2 || v.size() - d2 - 1 != 4) return std::nullopt;
        int a = number_of(v.substr(0, d1)), b = number_of(v.substr(d1 + 1, d2 - d1 - 1)), y = number_of(v.substr(d2 + 1));
        if (a < 1 || b < 1 || !year_ok(y) || a > 31 || b > 31) return std::nullopt;
        r.separator = '.';
        r.family = DateFamily::Short;
        if (a > 12) {
            if (b > 12) return std::nullopt;
            r.form = kFormShortDayMonth;
        } else if (b > 12) {
            r.form = kFormShortMonthDay;
        }
        return r;
    }
    return std::nullopt;
}

// The form used when every value of the item was ambiguous.
int default_form(DateFamily f) {
    switch (f) {
    case DateFamily::YearFirst: return kFormYearMonthDay;
    case DateFamily::Short: return kFormShortDayMonth;
    default: return kFormDayMonthYear;
    }
}

}  // namespace

Inferred infer_value(std::string_view value, bool all_text) {
    std::string_view v = trimmed(value);
    if (v.empty()) return {};
    if (all_text) return text_of(v);
    // Dates are tried first; text that is neither a date nor a number stays text.
    if (auto d = date_of(v)) return *d;
    ParsedNumber n = parse_number(v);
    if (n.ok) {
        Inferred r;
        r.kind = ValueKind::Number;
        r.decimals = n.decimals;
        // A word holds four characters of the number, counting sign and point: -1234.5 has 5
        // digits, a sign and a point, and (7 + 3) / 4 gives 2 words.
        r.words = (static_cast<int>(n.digits.size()) + n.signs + n.points + 3) / 4;
        r.length = v.size();
        return r;
    }
    return text_of(v);
}

void merge(Inferred& into, const Inferred& o) {
    std::size_t length = std::max(into.length, o.length);
    // An empty value changes nothing, not even the length.
    if (o.kind == ValueKind::Empty) return;
    if (into.kind == ValueKind::Empty) {
        into = o;
        return;
    }
    into.length = length;
    // Mixed kinds, such as a number and a date, make the item text as long as its longest value.
    if (into.kind != o.kind) {
        into = Inferred{ValueKind::Text, 0, 0, length};
        return;
    }
    switch (o.kind) {
    case ValueKind::Number:
        into.words = std::max(into.words, o.words);
        into.decimals = std::max(into.decimals, o.decimals);
        break;
    case ValueKind::Date:
        // Dates stay dates only with one separator, one family and no conflicting forms; an unset
        // form takes the other's, so 05/06/2024 then 25/06/2024 yields form 123.
        if (into.separator != o.separator || into.family != o.family ||
            (into.form && o.form && into.form != o.form)) {
            into = Inferred{ValueKind::Text, 0, 0, length};
            return;
        }
        if (!into.form) into.form = o.form;
        break;
    default: break;
    }
}

rel::FieldDescriptor field_of(const Inferred& found, const std::string& name) {
    rel::FieldDescriptor f;
    f.name = name;
    f.fill = ' ';
    switch (found.kind) {
    case ValueKind::Empty:
    // An item with only empty values becomes a one-word decimal field; display allows four
    // characters per word plus two.
    case ValueKind::Number: {
        int words = std::max(found.words, 1);
        f.set_type(rel::kDecimal, 0, 0);
        f.set_width(words, found.decimals);
        f.display = static_cast<std::int16_t>(4 * words + 2);
        break;
    }
    case ValueKind::Date:
        f.set_type(rel::kDate2, 0, 0);
        f.set_width(1, 0);
        // The separator is kept in flags and the form in display, where stored_value and
        // value_text read them.
        f.flags = static_cast<std::uint8_t>(found.separator);
        f.display = static_cast<std::int16_t>(found.form ? found.form : default_form(found.family));
        break;
    case ValueKind::Text: {
        // Text width is the longest value's length, held between 1 and 0x7FF.
        int width = static_cast<int>(std::clamp<std::size_t>(found.length, 1, 0x7FF));
        f.set_type(rel::kChars, 0, 0);
        f.set_width(width, 0);
        f.display = static_cast<std::int16_t>(std::min(width, 0x7FFF));
        break;
    }
    }
    return f;
}

std::string stored_value(const rel::FieldDescriptor& f, std::string_view text) {
    std::string_view v = trimmed(text);
    if (v.empty()) return {};
    if (f.kind() == rel::kChars) return std::string(v);
    // The value is coded at the start of its own buffer.
    if (f.position != 0) {
        rel::FieldDescriptor at0 = f;
        at0.position = 0;
        return stored_value(at0, v);
    }
    const rel::FieldDescriptor& at0 = f;
    if (f.kind() == rel::kDecimal) {
        ParsedNumber n = parse_number(v);
        if (n.digits.empty()) return {};
        std::string digits = n.digits;
        int decimals = n.decimals;
        // The field's decimals: zeros appended, further digits dropped.
        while (decimals < f.decimals()) digits += '0', ++decimals;
        if (decimals > f.decimals()) digits.resize(digits.size() - static_cast<std::size_t>(decimals - f.decimals()));
        // Leading zeros go before the length check, so 0007 counts as one digit; all zeros leave
        // an empty string, which scales to 0.
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
        // More digits than the field's words hold (four per word), or more than 18, give an empty
        // result.
        if (digits.size() > static_cast<std::size_t>(std::min(kMaxDigits, 4 * f.width()))) return {};
        std::int64_t scaled = 0;  // at most 18 digits: no overflow
        for (char d : digits) scaled = scaled * 10 + (d - '0');
        std::string buf(static_cast<std::size_t>(2 * f.width()), '\0');
        rel::set_number(at0, reinterpret_cast<std::uint8_t*>(buf.data()), n.negative ? -scaled : scaled);
        return buf;
    }
    if (f.kind() == rel::kDate2 || f.kind() == rel::kDate) {
        int form = f.display;
        int day = 0, month = 0, year = 0;
        // With a dot separator and the year last, the parts are read leniently, so unpadded input
        // such as 5.6.2024 works; with form 123 that gives day 5 and month 6.
        if (form % 10 == 3 && (f.flags & 0xFF) == '.') {
            // Number by number, each ending at the first non-digit.
            int parts[3] = {0, 0, 0};
            std::size_t i = 0;
            for (int k = 0; k < 3; ++k) {
                while (i < v.size() && !digit(v[i])) ++i;
                while (i < v.size() && digit(v[i]) && parts[k] < 100000) parts[k] = parts[k] * 10 + (v[i++] - '0');
            }
            // A hundreds digit of 2 or 5 puts the month first, padded or not.
            bool month_first = form / 100 == 2 || form / 100 == 5;
            day = month_first ? parts[1] : parts[0];
            month = month_first ? parts[0] : parts[1];
            year = parts[2];
        } else if (form <= 300) {
            if (v.size() < 10) return {};
            day = number_of(v.substr(0, 2));
            month = number_of(v.substr(3, 2));
            year = number_of(v.substr(6, 4));
            if (form == kFormMonthDayYear) std::swap(day, month);
        } else {
            if (v.size() < 10) return {};
            year = number_of(v.substr(0, 4));
            month = number_of(v.substr(5, 2));
            day = number_of(v.substr(8, 2));
            if (form == kFormYearDayMonth) std::swap(day, month);
        }
        rel::CivilDate d{year, month, day};
        // A date that valid_date rejects yields the empty value.
        if (!rel::valid_date(d)) return {};
        std::uint8_t buf[2] = {0, 0};
        rel::set_date(at0, buf, d);
        return {reinterpret_cast<const char*>(buf), 2};
    }
    return {};
}

// Turns a stored value back into text; empty or too short input, or a value that fails to decode,
// gives empty text.
std::string value_text(const rel::FieldDescriptor& f, std::string_view stored) {
    if (stored.empty()) return {};
    rel::FieldDescriptor at0 = f;
    at0.position = 0;
    if (f.kind() == rel::kChars) return std::string(trimmed(stored));
    std::vector<std::uint8_t> buf(stored.begin(), stored.end());
    if (f.kind() == rel::kDecimal) {
        if (buf.size() < static_cast<std::size_t>(2 * f.width())) return {};
        std::optional<std::int64_t> n = rel::get_number(at0, buf.data());
        if (!n) return {};
        bool negative = *n < 0;
        std::string digits = std::to_string(negative ? -*n : *n);
        int dec = f.decimals();
        // The point goes dec digits from the right, after padding with zeros so that at least one
        // digit precedes it: 5 with two decimals becomes 0.05.
        if (dec > 0) {
            if (digits.size() <= static_cast<std::size_t>(dec)) digits.insert(0, static_cast<std::size_t>(dec) - digits.size() + 1, '0');
            digits.insert(digits.size() - static_cast<std::size_t>(dec), ".");
        }
        return negative ? "-" + digits : digits;
    }
    if (f.kind() == rel::kDate2 || f.kind() == rel::kDate) {
        if (buf.size() < 2) return {};
        std::optional<rel::CivilDate> d = rel::get_date(at0, buf.data());
        if (!d) return {};
        // The low byte of flags is the separator that field_of stored; zero falls back to a dot.
        char sep = static_cast<char>(f.flags & 0xFF);
        if (!sep) sep = '.';
        std::string out;
        int form = f.display;
        // Each digit of the form, hundreds first, picks a part: 1 and 2 are the padded day and
        // month, 3 the four-digit year, 4 and 5 the unpadded day and month. Form 123 with '.'
        // writes 5 June 2024 as 05.06.2024, and an unknown digit leaves an empty piece between
        // separators.
        for (int k = 0; k < 3; ++k) {
            int part = k == 0 ? form / 100 : k == 1 ? (form / 10) % 10 : form % 10;
            char piece[16];
            switch (part) {
            case 1: std::snprintf(piece, sizeof piece, "%02d", d->day); break;
            case 2: std::snprintf(piece, sizeof piece, "%02d", d->month); break;
            case 3: std::snprintf(piece, sizeof piece, "%04d", d->year); break;
            case 4: std::snprintf(piece, sizeof piece, "%d", d->day); break;
            case 5: std::snprintf(piece, sizeof piece, "%d", d->month); break;
            default: piece[0] = 0;
            }
            if (k) out += sep;
            out += piece;
        }
        return out;
    }
    return {};
}

}  // namespace tarvo::xmldoc
