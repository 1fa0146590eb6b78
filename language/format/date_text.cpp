/*
 * Turns day codes, month codes and date-time values into text by layout and reads such text back,
 * checking shape and ranges. Writing fills one full template through filled_template and cuts the
 * needed pieces out of it. Reading trims blanks, requires the exact length of the layout, and
 * takes fixed-width digit runs with number_at. Two-digit years pass through the pair
 * century_separator and two_digit_year, so a written separator reads back to the same century for
 * the same pivot.
 */
#include "language/format/date_text.h"

#include <cstdio>

#include "host/messages/tarvo_error.h"
#include "language/values/value_error.h"

namespace tarvo {
namespace {

// Marked noreturn so callers can use it as the body of an if with no return after it.
[[noreturn]] void refuse(const char* text) { throw_message_error(text); }

// The 21-character template "DD.MM.YYYY hh:mm:ss.t" filled in.
std::string filled_template(const CalendarDate& d, const TimeOfDay& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d.%d", d.day, d.month, d.year, t.hour, t.minute,
                  t.second, t.tenth);
    return buf;
}

// The last two digits of the year, kept non-negative for years before zero: -5 % 100 is -5, plus
// 100 gives "95".
std::string two_digits(int v) {
    v %= 100;
    if (v < 0) v += 100;
    return {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
}

// False when the run would pass the end of s, so callers need no separate length check.
bool digits_at(std::string_view s, std::size_t at, std::size_t n) {
    if (at + n > s.size()) return false;
    for (std::size_t i = at; i < at + n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// Refuses unless all n characters are digits; "07" gives 7.
int number_at(std::string_view s, std::size_t at, std::size_t n) {
    if (!digits_at(s, at, n)) refuse("chyba datum");
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
    return v;
}

void expect(std::string_view s, std::size_t at, char c) {
    if (at >= s.size() || s[at] != c) refuse("chyba datum");
}

// Only blanks are removed, not tabs or other spaces.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// The month is checked first so that days_in_month only gets 1..12; the day limit depends on the
// year, so 29.02.2023 is refused and 29.02.2024 is accepted.
std::int32_t checked_day(int year, int month, int day) {
    if (month < 1 || month > 12) refuse("Mesic z rozsahu");
    if (day < 1 || day > days_in_month(year, month)) refuse("Den z rozsahu");
    return day_code(year, month, day);
}

}  // namespace

char century_separator(int year, int pivot) {
    // yy is kept in 0..99 even for negative years.
    int yy = ((year % 100) + 100) % 100;
    // Years before 2000 use the 1900s rule and all later years, 2100 and on included, use the
    // 2000s rule; with pivot 30, 1930 gives '.', 1929 '#', 2029 '.' and 2030 '#'.
    if (year < 2000) return yy >= pivot ? '.' : '#';
    return yy < pivot ? '.' : '#';
}

// '#' means the 2000s unless yy is below the pivot; any other separator, 0 included, means the
// 1900s unless yy is below the pivot or the threshold. With pivot 0 and threshold 10, 5 after '.'
// is 2005 and 15 is 1915.
int two_digit_year(int yy, char separator, int pivot, int threshold) {
    if (separator == '#') return yy < pivot ? 1900 + yy : 2000 + yy;
    return (yy < pivot || yy < threshold) ? 2000 + yy : 1900 + yy;
}

std::string format_day(std::int64_t value, int layout, int pivot) {
    // A layout outside 0..5 is taken as 0.
    if (layout < 0 || layout > 5) layout = 0;
    if (layout == 5 && value == 0) return {};
    // Only layout 4 splits the value into a day and a time of day; the other layouts take the
    // value as a day code with time zero.
    std::int32_t code = layout == 4 ? date_time_day(value) : static_cast<std::int32_t>(value);
    TimeOfDay time = layout == 4 ? date_time_time(value) : TimeOfDay{};
    CalendarDate d = day_code_date(code);
    std::string t = filled_template(d, time);
    // Positions in the template: DD 0, MM 3, YYYY 6 (YY at 8), time from 11.
    std::size_t y = t.size() - 15;  // start of the year (wider years push right)
    // With a four-digit year the template is 21 long, so y is 6 and year4 is the four characters
    // from 6; a five-digit year makes it 22, y 7, and year4 five characters.
    std::string year4 = t.substr(6, y + 4 - 6);
    std::string yy = two_digits(d.year);
    switch (layout) {
        // Layout 0 replaces the full year with the separator and two digits, so 7 March 2024 with
        // pivot 0 gives "07.03#24".
        case 0: return t.substr(0, 5) + century_separator(d.year, pivot) + yy;
        case 1: return t.substr(0, 6) + year4;
        case 2: return yy + t.substr(3, 2) + t.substr(0, 2);
        case 3: return year4 + t.substr(3, 2) + t.substr(0, 2);
        case 4: return t;
        default: return year4 + "-" + t.substr(3, 2) + "-" + t.substr(0, 2);
    }
}

std::string format_month(std::int32_t code, int layout, int pivot) {
    if (layout < 0 || layout > 3) layout = 0;
    CalendarDate d = month_code_date(code);
    char buf[32];
    // The same fields as format_day, built with their own snprintf calls because there is no day
    // or time.
    std::snprintf(buf, sizeof buf, "%02d", d.month);
    std::string mm = buf;
    std::snprintf(buf, sizeof buf, "%04d", d.year);
    std::string year4 = buf;
    std::string yy = two_digits(d.year);
    switch (layout) {
        case 0: return mm + century_separator(d.year, pivot) + yy;
        case 1: return mm + "." + year4;
        case 2: return yy + mm;
        default: return year4 + mm;
    }
}

// Cuts off "DD.MM.YYYY " to leave the time.
std::string format_time(std::int64_t v) { return format_day(v, 4, 0).substr(11); }

std::int64_t parse_day(std::string_view text, int layout, int pivot, int threshold) {
    if (layout < 0 || layout > 5) layout = 0;
    // Only blanks at the ends are dropped; the inner shape must be exact.
    std::string_view s = trimmed(text);
    switch (layout) {
        case 0: {
            if (s.size() != 8) refuse("chyba datum");
            expect(s, 2, '.');
            if (s[5] != '.' && s[5] != '#') refuse("chyba datum");
            // The separator at 5 is passed on, so "31.12.99" and "01.01#00" read back to the years
            // they were written from.
            int year = two_digit_year(number_at(s, 6, 2), s[5], pivot, threshold);
            return checked_day(year, number_at(s, 3, 2), number_at(s, 0, 2));
        }
        case 1:
            if (s.size() != 10) refuse("chyba datum");
            expect(s, 2, '.');
            expect(s, 5, '.');
            return checked_day(number_at(s, 6, 4), number_at(s, 3, 2), number_at(s, 0, 2));
        case 2: {
            if (s.size() != 6) refuse("chyba datum");
            // No separator here, so the '.' rule applies: with pivot 0 "00" reads as 1900.
            int year = two_digit_year(number_at(s, 0, 2), 0, pivot, threshold);
            return checked_day(year, number_at(s, 2, 2), number_at(s, 4, 2));
        }
        case 3:
            if (s.size() != 8) refuse("chyba datum");
            return checked_day(number_at(s, 0, 4), number_at(s, 4, 2), number_at(s, 6, 2));
        case 4: {
            if (s.size() < 10) refuse("chyba datum");
            // The date part is read as layout 1, which also checks the month and the day.
            std::int32_t code = static_cast<std::int32_t>(parse_day(s.substr(0, 10), 1, pivot, threshold));
            TimeOfDay t;
            std::string_view rest = s.substr(10);
            if (!rest.empty()) {
                if (rest[0] != ' ') refuse("chybný oddělovač");
                rest.remove_prefix(1);
                // hh:mm:ss.t, any tail may be missing.
                static constexpr char kSep[] = {':', ':', '.'};
                int* parts[] = {&t.hour, &t.minute, &t.second, &t.tenth};
                static constexpr int kWidth[] = {2, 2, 2, 1};
                static constexpr int kMax[] = {23, 59, 59, 9};
                std::size_t p = 0;
                // The loop stops as soon as the text ends, so "04" sets only the hour and later
                // fields stay at their defaults; each part has a fixed width and a separator
                // before it, so "12-00" is refused on '-'.
                for (int i = 0; i < 4 && p < rest.size(); ++i) {
                    if (i > 0) {
                        if (rest[p] != kSep[i - 1]) refuse("chybný oddělovač");
                        ++p;
                    }
                    int v = number_at(rest, p, kWidth[i]);
                    // 25 hours or 60 minutes are refused as a date error, not a separator error.
                    if (v > kMax[i]) refuse("chyba datum");
                    *parts[i] = v;
                    p += kWidth[i];
                }
                // Characters left after the tenth, as in "12:00:00.55", are refused.
                if (p != rest.size()) refuse("chybný oddělovač");
            }
            return date_time(code, t);
        }
        default:
            // Empty text gives 0, the value that format_day writes as empty in this layout.
            if (s.empty()) return 0;
            if (s.size() != 10) refuse("chyba datum");
            expect(s, 4, '-');
            expect(s, 7, '-');
            return checked_day(number_at(s, 0, 4), number_at(s, 5, 2), number_at(s, 8, 2));
    }
}

std::int32_t parse_month(std::string_view text, int layout, int pivot, int threshold) {
    if (layout < 0 || layout > 3) layout = 0;
    std::string_view s = trimmed(text);
    int year = 0, month = 0;
    switch (layout) {
        case 0:
            // The separator is checked before any digits are read, so "01,23" is a date error.
            if (s.size() != 5 || (s[2] != '.' && s[2] != '#')) refuse("chyba datum");
            month = number_at(s, 0, 2);
            year = two_digit_year(number_at(s, 3, 2), s[2], pivot, threshold);
            break;
        case 1:
            if (s.size() != 7) refuse("chyba datum");
            expect(s, 2, '.');
            month = number_at(s, 0, 2);
            year = number_at(s, 3, 4);
            break;
        case 2:
            if (s.size() != 4) refuse("chyba datum");
            year = two_digit_year(number_at(s, 0, 2), 0, pivot, threshold);
            month = number_at(s, 2, 2);
            break;
        default:
            if (s.size() != 6) refuse("chyba datum");
            year = number_at(s, 0, 4);
            month = number_at(s, 4, 2);
            break;
    }
    // Only the month is checked; the year is taken as read.
    if (month < 1 || month > 12) refuse("Mesic z rozsahu");
    return month_code(year, month);
}

}  // namespace tarvo
