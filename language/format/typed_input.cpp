/*
 * Turns typed answers into stored numbers and date codes. Blank text or a lone "?" is an empty
 * answer; anything unusable is refused with a message converted by from_utf8. read_number collects
 * integer and decimal digits, or a hexadecimal tail, then scales the value to the target's decimal
 * places and checks it against the width, the narrow or wide limit and the optional min and max.
 * read_date reads a day, month and year with their separators and fills omitted parts from the
 * context's today or the session's fixed parts. It then checks month and day, builds a day, month
 * or date-time code and checks that code against the caller's range.
 */
#include "language/format/typed_input.h"

#include "platform/codepages/code_page.h"
#include "language/format/date_text.h"

namespace tarvo {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for any non-hex character; read_number's hex loop uses that to stop.
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only ' ' is stripped, from both ends; tabs and other blanks stay and are later refused as bad
// characters.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Messages are written here in UTF-8 and shown in the internal page.
NumberInput refused_number(const char* utf8) { return {InputStatus::refused, {}, from_utf8(utf8)}; }
DateInput refused_date(const char* utf8) { return {InputStatus::refused, 0, from_utf8(utf8)}; }


}  // namespace

NumberInput read_number(std::string_view text, const NumberTarget& target) {
    std::string_view s = trimmed(text);
    // A default NumberInput has status empty, so nothing is written to the target.
    if (s.empty() || s == "?") return {};

    std::size_t i = 0;
    bool negative = false;
    // Only a leading '-' is recognised; a '+' reaches the bad-character branch.
    if (s[i] == '-') {
        if (!target.is_signed) return refused_number("Číslo nesmí mít znaménko!");
        negative = true;
        ++i;
    }
    // Digits are collected one per byte, as the field would hold them.
    std::string int_digits, dec_digits;
    // any_digit is set by zeros too, so "000" is accepted as 0 even though int_digits stays empty.
    bool point = false, any_digit = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (is_digit(c)) {
            any_digit = true;
            // Leading integer zeros are dropped so they do not use up the field's integer room,
            // while zeros after the point are kept.
            if (point) dec_digits += c;
            else if (!(int_digits.empty() && c == '0')) int_digits += c;
        } else if (c == '.') {
            // The rest of the text is ignored, so "1.25.7" reads as 1.25.
            if (point) break;  // a second '.' ends the number
            // Refusal happens at the first '.', before any decimal digit is looked at.
            if (target.decimals == 0) return refused_number("Číslo je celé!");
            point = true;
        } else if ((c == 'x' || c == 'X') && any_digit && !point) {
            // Hexadecimal: the value is stored as its decimal digits.
            unsigned __int128 v = 0;
            // The 'x' counts only after at least one digit and before any '.'; the digits before
            // it are discarded, so "0x1F" and "5x1F" both give 31. The hex digits must run to the
            // end of the text.
            bool any_hex = false;
            for (++i; i < s.size() && hex_value(s[i]) >= 0; ++i) {
                v = v * 16 + static_cast<unsigned>(hex_value(s[i]));
                any_hex = true;
                // Checking after every digit keeps v below 16 * INT64_MAX + 16, which fits in 128
                // bits.
                if (v > static_cast<unsigned __int128>(INT64_MAX)) return refused_number("Překročen rozsah čísla");
            }
            if (!any_hex || i != s.size()) return refused_number("Chybný znak v čísle!");
            // The hex value replaces the decimal integer digits; a value of 0 leaves int_digits
            // empty and still reads as 0.
            int_digits.clear();
            std::uint64_t u = static_cast<std::uint64_t>(v);
            while (u != 0) {
                int_digits.insert(int_digits.begin(), static_cast<char>('0' + u % 10));
                u /= 10;
            }
            break;
        } else {
            return refused_number("Chybný znak v čísle!");
        }
    }
    // Catches "-" and "." with no digits.
    if (!any_digit) return refused_number("Chybný znak v čísle!");
    if (static_cast<int>(dec_digits.size()) > target.decimals) return refused_number("Příliš mnoho desetinných míst!");
    int int_room = target.width - target.decimals;
    // Example: "1234" with width 5 and 2 decimals has room for only 3 integer digits and is
    // refused.
    if (static_cast<int>(int_digits.size()) > int_room) return refused_number("Překročen rozsah čísla");
    // Pads the decimals to exactly target.decimals places: "1.5" with 2 decimals gives "50".
    dec_digits.append(static_cast<std::size_t>(target.decimals) - dec_digits.size(), '0');

    // Right-aligned digits with the decimal places appended, then the value.
    std::string all = int_digits + dec_digits;
    // More than 19 digits is refused before accumulating.
    if (all.size() > 19) return refused_number("Překročen rozsah čísla");
    unsigned __int128 v = 0;
    for (char c : all) v = v * 10 + static_cast<unsigned>(c - '0');
    // The limit depends on target.wide; the tests show ten nines refused for a narrow target and
    // accepted for a wide one.
    if (v > static_cast<unsigned __int128>(number_limit(target.wide))) return refused_number("Překročen rozsah čísla");
    std::int64_t scaled = static_cast<std::int64_t>(v);
    // The digit string is the value scaled by 10^decimals: "123" with 2 decimals gives 12300 at 2
    // places, written "123.00".
    Number n(negative ? -scaled : scaled, target.decimals);
    // The message quotes the failing bound as Number::to_string writes it.
    if (target.min && n < *target.min)
        return {InputStatus::refused, {}, from_utf8("číslo z rozsahu: >= " + target.min->to_string())};
    if (target.max && n > *target.max)
        return {InputStatus::refused, {}, from_utf8("číslo z rozsahu: <= " + target.max->to_string())};
    return {InputStatus::value, n, {}};
}

DateInput read_date(std::string_view text, DateKind kind, const FormatContext& ctx, DateRange range) {
    std::string_view s = trimmed(text);
    if (s.empty() || s == "?") return {};

    std::size_t i = 0;
    // Reads at most max_digits digits from i, advancing i, and returns how many it read; 0 means
    // no digit was there.
    auto number = [&](std::size_t max_digits, int& out) {
        std::size_t start = i;
        out = 0;
        while (i < s.size() && is_digit(s[i]) && i - start < max_digits) out = out * 10 + (s[i++] - '0');
        return i - start;
    };

    int first = 0, month = 0, year = 0;
    bool has_month = false, has_year = false, has_time = false;
    // The first number is the day, or the month for DateKind::month.
    if (number(2, first) == 0) return refused_date("chyba datum");
    // For a date-time, a blank straight after the day starts the time, so "7 12:30" is a day with
    // a time.
    if (kind == DateKind::date_time && i < s.size() && s[i] == ' ') {
        has_time = true;
        ++i;
    }

    // Called with i on a '.' or '#' the caller has checked; that separator is consumed and passed
    // to two_digit_year for one- or two-digit years. Three or four digits are taken as written, so
    // "812" is year 812.
    auto read_year = [&]() -> bool {
        char sep = s[i++];
        int yy = 0;
        std::size_t n = number(4, yy);
        if (n == 0) return false;
        year = n <= 2 ? two_digit_year(yy, sep, ctx.year_pivot, ctx.two_digit_threshold) : yy;
        has_year = true;
        return true;
    };
    // What may follow the last part read: the end, ',' or '/' (end of the
    // date) or, for a date-time, a blank and the time.
    auto at_end = [&]() -> bool {
        if (i >= s.size()) return true;
        // ',' or '/' ends the date and drops the rest of the text, so the year in "7/3/1999" is
        // not read.
        if (s[i] == ',' || s[i] == '/') {
            i = s.size();
            return true;
        }
        // The blank is consumed and the time is read later from i.
        if (s[i] == ' ' && kind == DateKind::date_time) {
            has_time = true;
            ++i;
            return true;
        }
        return false;
    };

    // A month answer has no day part; the first number is the month and an optional year follows
    // after '.' or '#'.
    if (kind == DateKind::month) {
        month = first;
        has_month = true;
        if (!at_end()) {
            if (s[i] != '.' && s[i] != '#') return refused_date("chyba datum");
            if (!read_year() || !at_end()) return refused_date("chyba datum");
        }
    } else if (!has_time && i < s.size()) {
        // Reached for day and date-time kinds when text follows the day and no time has started.
        char c = s[i];
        // A '.' leads to a month only when a digit follows; ',' and '/' always do.
        bool to_month = c == ',' || c == '/' || (c == '.' && i + 1 < s.size() && is_digit(s[i + 1]));
        if (c == '.' && (i + 1 == s.size() || s[i + 1] == ' ')) {
            ++i;  // "5." is the day alone
            // Its result is ignored: for a date-time a following blank starts the time.
            at_end();
        } else if (!to_month) {
            // For example "7-3-2024".
            return refused_date("chyba datum");
        } else {
            ++i;
            if (number(2, month) == 0) return refused_date("chyba datum");
            has_month = true;
            if (!at_end()) {
                // A year needs at least one digit after its separator, so "7.3.x" is refused here.
                if (s[i] != '.' && s[i] != '#') return refused_date("chyba datum");
                if (!read_year() || !at_end()) return refused_date("chyba datum");
            }
        }
    }

    // The session's fixed month, year and reference day, when set, replace today's parts.
    CalendarDate today = ctx.today_date();
    int cur_month = ctx.fixed_month.value_or(today.month);
    int cur_year = ctx.fixed_year.value_or(today.year);
    int ref_day = ctx.reference_day.value_or(today.day);
    // A month code needs no day; 1 only passes the check below, which month answers skip.
    int day = kind == DateKind::month ? 1 : first;
    // A lone day stays in the current month unless it is after the reference day; then it belongs
    // to the previous month, and January wraps to December of the year before. With today on day
    // 15 of March, "20" is 20 February.
    if (!has_month) {
        month = cur_month;
        year = cur_year;
        if (day > ref_day) {
            if (--month == 0) {
                month = 12;
                --year;
            }
        }
    } else if (!has_year) {
        // A month without a year takes the current or fixed year.
        year = cur_year;
    }
    // Checked only after filling omitted parts, so "7.13" is refused here, not while reading.
    if (month < 1 || month > 12) return refused_date("Mesic z rozsahu");
    // days_in_month takes the year into account: "29.2" in 2024 passes, while "29.2.2023" and
    // "0.2" are refused.
    if (kind != DateKind::month && (day < 1 || day > days_in_month(year, month))) return refused_date("Den z rozsahu");

    std::int64_t code = kind == DateKind::month ? month_code(year, month) : day_code(year, month, day);
    if (kind == DateKind::date_time) {
        TimeOfDay t;
        if (has_time) {
            // Parts are hour, minute, second and tenth; the separator before part p is kSep[p -
            // 1], and the tenth has one digit. Reading stops when the text ends, so "12:30" leaves
            // seconds and tenth as TimeOfDay sets them.
            int* parts[] = {&t.hour, &t.minute, &t.second, &t.tenth};
            static constexpr char kSep[] = {':', ':', '.'};
            static constexpr int kMax[] = {23, 59, 59, 9};
            for (int p = 0; p < 4 && i < s.size(); ++p) {
                if (p > 0) {
                    if (s[i] != kSep[p - 1]) return refused_date("chybný oddělovač");
                    ++i;
                }
                if (number(p == 3 ? 1 : 2, *parts[p]) == 0) return refused_date("chybný oddělovač");
                // Each part has its own maximum, so "24:00" is refused.
                if (*parts[p] > kMax[p]) return refused_date("Datum z rozsahu");
            }
            // Any characters left after the last part are refused.
            if (i != s.size()) return refused_date("chybný oddělovač");
        }
        code = date_time(static_cast<std::int32_t>(code), t);
    }
    // Both bounds are inclusive and apply to the final code; for a date-time the bounds must be
    // date-time values.
    if (code < range.min || code > range.max) return refused_date("Datum z rozsahu");
    return {InputStatus::value, code, {}};
}

}  // namespace tarvo
