/*
 * Writes values as text for substitution items and prnt(). parse_format_letters turns format
 * letters and a width into a FormatSpec, and prnt_mode maps one prnt() letter to a mode.
 * format_value then chooses text, flag, date, month or number writing from the value's kind and
 * the spec. Numbers go through format_number, which builds sign, digits, grouping, decimal
 * separator and leading zeros and turns overflow into stars. Every other result goes through fit,
 * which cuts or pads to the width.
 */
#include "language/format/value_format.h"

#include <algorithm>
#include <cstdio>

#include "language/format/date_text.h"

namespace tarvo {
namespace {

// With a width, longer text is cut to it. Shorter text is padded unless no_padding is set.
// Centring puts the odd blank on the right: 3 blanks of padding give 1 before and 2 after.
std::string fit(std::string text, const FormatSpec& spec, bool right_default) {
    if (spec.width < 0) return text;
    std::size_t w = static_cast<std::size_t>(spec.width);
    if (text.size() >= w) return text.substr(0, w);
    if (spec.no_padding) return text;
    std::size_t pad = w - text.size();
    if (spec.centre) return std::string(pad / 2, ' ') + text + std::string(pad - pad / 2, ' ');
    if (right_default || spec.right) return std::string(pad, ' ') + text;
    return text + std::string(pad, ' ');
}

// A separator goes before every digit whose count from the end is a multiple of 3: "1234567"
// becomes "1 234 567".
std::string group_thousands(const std::string& digits, char sep) {
    std::string out;
    int n = static_cast<int>(digits.size());
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out += sep;
        out += digits[static_cast<std::size_t>(i)];
    }
    return out;
}

// `decimal_point` stands between the integer part and the decimals unless the mode asks for a comma.
std::string format_number(const Number& n, const FormatSpec& spec, char decimal_point) {
    int mode = spec.mode;
    // Mode 2 or zero_blank writes zero as blanks across the width, or as an empty string at
    // natural width or with no_padding. "n6" gives six blanks.
    if (n.is_zero() && (mode == 2 || spec.zero_blank)) return spec.width > 0 && !spec.no_padding ? std::string(static_cast<std::size_t>(spec.width), ' ') : std::string();

    bool negative = n.sign() < 0;
    std::string int_part, dec_part;
    // Hex uses only the integer part, so 42.5 becomes "2A"; the magnitude is printed and the sign
    // is added back later.
    if (spec.hex) {
        std::int64_t v = n.integer_part();
        unsigned long long u = static_cast<unsigned long long>(negative ? -v : v);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%llX", u);
        int_part = buf;
        negative = v < 0;
    } else {
        // Relies on to_string putting '-' first and '.' before the decimals, as "-42" and "1.50"
        // in the input tests show.
        std::string plain = n.to_string();
        if (negative) plain.erase(0, 1);
        std::size_t dot = plain.find('.');
        int_part = plain.substr(0, dot);
        if (dot != std::string::npos) dec_part = plain.substr(dot + 1);
    }
    // Any option character turns grouping on, even in mode 2, as "nx." shows.
    bool grouped = mode == 3 || mode == 5 || spec.option_char != 0;
    if (grouped) int_part = group_thousands(int_part, spec.option_char ? spec.option_char : ' ');
    // Modes 4 and 5 always use a comma, whatever decimal_point is.
    char point = (mode == 4 || mode == 5) ? ',' : decimal_point;
    std::string body = dec_part.empty() ? int_part : int_part + point + dec_part;

    bool zeros = mode == 1 || spec.zeros;
    std::string text;
    // Zeros go between the sign and the digits: "z12" on -1234567.89 gives "-" then one '0' then
    // the 10 body characters, 12 in all.
    if (zeros && spec.width > 0) {
        int room = spec.width - static_cast<int>(body.size()) - (negative ? 1 : 0);
        text = (negative ? "-" : "") + std::string(room > 0 ? static_cast<std::size_t>(room) : 0, '0') + body;
    } else {
        text = (negative ? "-" : "") + body;
    }
    // A number that does not fit is never cut: the width is filled with stars.
    if (spec.width >= 0 && static_cast<int>(text.size()) > spec.width) return std::string(static_cast<std::size_t>(spec.width), '*');
    // The text already fits, so fit only pads, to the right edge unless centre is set.
    return fit(text, spec, true);
}

}  // namespace

ParsedFormat parse_format_letters(std::string_view s) {
    ParsedFormat r;
    FormatSpec& f = r.spec;
    std::size_t i = 0;
    // Consumes "x" and the character after it only as a pair; a trailing lone 'x' is left for the
    // main loop.
    auto option = [&]() {
        // "x" and the option character that follows it.
        if (i + 1 < s.size() && s[i] == 'x') {
            f.option_char = s[i + 1];
            i += 2;
        }
    };
    for (; i < s.size();) {
        char c = s[i];
        // Digits end the letters; the width is read after the loop.
        if (c >= '0' && c <= '9') break;
        if (c == '{') {
            r.width_follows = true;
            break;
        }
        // i moves past the letter before the switch, so option() and the 'n' check after 'k' look
        // at the next character.
        ++i;
        switch (c) {
            case 'd': f.as_day = true; break;
            // Mode 3 makes the day use the full-year layout.
            case 't': f.as_day = true; f.mode = 3; break;
            case 'o': f.as_month = true; break;
            case 'l': f.flag_words = true; break;
            case 'n': f.mode = 2; option(); break;
            case 'u': f.mode = 3; break;
            case 'k':
                f.mode = 4;
                if (i < s.size() && s[i] == 'n') {
                    f.zero_blank = true;
                    ++i;
                } else {
                    option();
                }
                break;
            case 'c': f.centre = true; break;
            case 'r': f.right = true; break;
            case 'x': f.hex = true; break;
            case 'h': f.no_padding = true; break;
            case 'z': f.zeros = true; break;
            default:
                // i steps back so used points at the unknown character; only a lowercase letter
                // makes ok false, so "u." is accepted with used 1 and "dq" is not.
                --i;
                r.ok = !(c >= 'a' && c <= 'z');
                r.used = i;
                return r;
        }
    }
    if (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        int w = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && w < 100000) w = w * 10 + (s[i++] - '0');
        f.width = w;
    }
    r.used = i;
    return r;
}

// The position in "zntukdo" plus one gives modes 1 to 7; the empty letter is mode 0; upper case is
// folded first.
int prnt_mode(std::string_view letter) {
    if (letter.empty()) return 0;
    if (letter.size() != 1) return -1;
    char c = letter[0];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    static constexpr std::string_view kLetters = "zntukdo";
    std::size_t p = kLetters.find(c);
    return p == std::string_view::npos ? -1 : static_cast<int>(p) + 1;
}

std::string format_value(const Value& v, const FormatSpec& spec, const FormatContext& ctx) {
    switch (v.kind) {
        case ValueKind::text: {
            // At natural width trailing blanks are dropped; with a width they stay, so "abc   "
            // with "r5" is cut to "abc  ".
            if (spec.width < 0) {
                std::string t = v.text;
                while (!t.empty() && t.back() == ' ') t.pop_back();
                return t;
            }
            return fit(v.text, spec, false);
        }
        case ValueKind::flag: {
            // Any non-zero number counts as yes.
            bool yes = !v.number.is_zero();
            std::string t = spec.flag_words ? (yes ? "true" : "false")
                            : spec.width >= 3 ? (yes ? "Ano" : "Ne")
                                              : (yes ? "y" : "n");
            return fit(t, spec, false);
        }
        default: break;
    }
    // The value's kind or the spec's letters and modes can each ask for date writing.
    bool day = v.kind == ValueKind::day || spec.as_day || spec.mode == 6;
    bool month = v.kind == ValueKind::month || spec.as_month || spec.mode == 7;
    // A date-time without 'd' or 'o' uses format_day layout 4, which writes the date and time; a
    // width cuts it, as "13" giving "06.05.2024 07" shows.
    if (v.kind == ValueKind::date_time && !spec.as_day && !spec.as_month)
        return fit(format_day(v.number.integer_part(), 4, ctx.year_pivot), spec, false);
    // .olddate: the years of the 2000s written with '.' like those of the 1900s, as older files have them.
    auto dated = [&ctx](std::string text) {
        // Only the written text changes, and only when ctx.old_dates is set.
        if (ctx.old_dates) std::replace(text.begin(), text.end(), '#', '.');
        return text;
    };
    if (month && !spec.as_day)
        return fit(dated(format_month(static_cast<std::int32_t>(v.number.integer_part()), spec.mode == 3 || ctx.full_date ? 1 : 0, ctx.year_pivot)), spec, false);
    // Also reached when as_month is set together with as_day, since as_day wins over the month
    // branch.
    if (day) {
        std::int64_t code = v.number.integer_part();
        // date_time_day turns a date-time value into its day code before the day is written.
        if (v.kind == ValueKind::date_time) code = date_time_day(code);
        return fit(dated(format_day(code, spec.mode == 3 || ctx.full_date ? 1 : 0, ctx.year_pivot)), spec, false);
    }
    // Only ',' in the context is honoured; any other decimal_point writes '.'.
    return format_number(v.number, spec, ctx.decimal_point == ',' ? ',' : '.');
}

}  // namespace tarvo
