/*
 * Decides whether a day code is a holiday or a working day: the built-in Czech public holidays
 * come from fixed dates plus a Gregorian Easter computation, and a session calendar file adds its
 * own entries. HolidayCalendar::parse turns the text into yearly or dated range rules and Easter
 * offsets, each kept either as holidays or as worked days, and load wraps parse with file reading.
 * holiday and working_day both check the worked lists first through matches, so a worked entry
 * overrides every holiday source.
 */
#include "language/format/holidays.h"

#include "platform/codepages/code_page.h"
#include "platform/system/system_error_text.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/messages/tarvo_error.h"
#include "language/format/functions.h"
#include "language/values/day_code.h"

namespace tarvo {

std::int32_t easter_sunday(int y) {
    // Anonymous Gregorian computus.
    int a = y % 19, b = y / 100, c = y % 100, d = b / 4, e = b % 4;
    int f = (b + 8) / 25, g = (b - f + 1) / 3, h = (19 * a + b - d - g + 15) % 30;
    int i = c / 4, k = c % 4, l = (32 + 2 * e + 2 * i - h - k) % 7;
    int m = (a + 11 * h + 22 * l) / 451;
    int month = (h + l - 7 * m + 114) / 31, day = (h + l - 7 * m + 114) % 31 + 1;
    return day_code(y, month, day);
}

bool is_public_holiday(std::int32_t code) {
    CalendarDate d = day_code_date(code);
    // Each pair is {day, month}.
    static constexpr int kFixed[][2] = {{1, 1},   {1, 5},   {8, 5},   {5, 7},   {6, 7},  {28, 9},
                                        {28, 10}, {17, 11}, {24, 12}, {25, 12}, {26, 12}};
    for (const auto& f : kFixed)
        if (d.day == f[0] && d.month == f[1]) return true;
    // Good Friday and Easter Monday always fall in March or April, so other months skip the Easter
    // computation.
    if (d.month != 3 && d.month != 4) return false;
    std::int32_t easter = easter_sunday(d.year);
    if (code == add_days(easter, 1)) return true;
    return d.year >= 2016 && code == add_days(easter, -2);
}

namespace {

// Also drops a trailing '\r', so files with CRLF line ends parse like LF files.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Consumes at most max_digits digits and leaves any further digits in s for the caller to reject;
// false only when no digit was read.
bool read_int(std::string_view& s, int max_digits, int& out) {
    int n = 0, digits = 0;
    while (!s.empty() && s.front() >= '0' && s.front() <= '9' && digits < max_digits) {
        n = n * 10 + (s.front() - '0');
        s.remove_prefix(1);
        ++digits;
    }
    out = n;
    return digits > 0;
}

// "D.M." or "D.M.YYYY"; `year` 0 for a yearly date.
bool read_date(std::string_view& s, int& day, int& month, int& year) {
    year = 0;
    if (!read_int(s, 2, day) || s.empty() || s.front() != '.') return false;
    s.remove_prefix(1);
    if (!read_int(s, 2, month) || s.empty() || s.front() != '.') return false;
    s.remove_prefix(1);
    // The year is optional, but once digits follow the second dot they must form a year of at
    // least 1830.
    if (!s.empty() && s.front() >= '0' && s.front() <= '9' && (!read_int(s, 4, year) || year < 1830)) return false;
    if (month < 1 || month > 12 || day < 1) return false;
    // Yearly dates are checked against a non-leap year except that 29.2. is allowed; dated entries
    // use their own year.
    return day <= (year ? days_in_month(year, month) : (month == 2 ? 29 : days_in_month(2001, month)));
}

}  // namespace

HolidayCalendar HolidayCalendar::parse(std::string_view text) {
    HolidayCalendar cal;
    int line_number = 0;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        ++line_number;
        std::size_t comment = line.find_first_of(";#");
        if (comment != std::string_view::npos) line = line.substr(0, comment);
        line = trim(line);
        if (line.empty()) continue;
        // Reports the trimmed, comment-free text of the line.
        auto bad = [&] {
            return TarvoError(kErrBadArgument, "holiday calendar line " + std::to_string(line_number) + ": " + std::string(line));
        };
        if (line == "cz" || line == "CZ") {
            cal.czech_ = true;
            continue;
        }
        std::string_view s = line;
        bool worked = s.front() == '+';
        if (worked) s = trim(s.substr(1));
        for (std::string_view word : {std::string_view("easter"), std::string_view("velikonoce")}) {
            // The sign must follow the word directly; "easter+" with no digits, or anything after
            // the digits, is rejected.
            if (s.size() > word.size() && s.substr(0, word.size()) == word && (s[word.size()] == '+' || s[word.size()] == '-')) {
                int sign = s[word.size()] == '-' ? -1 : 1;
                std::string_view rest = s.substr(word.size() + 1);
                int n = 0;
                if (!read_int(rest, 3, n) || !trim(rest).empty()) throw bad();
                (worked ? cal.easter_worked_ : cal.easter_holidays_).push_back(sign * n);
                s = {};
                break;
            }
        }
        if (s.empty()) continue;
        int d1, m1, y1, d2, m2, y2;
        if (!read_date(s, d1, m1, y1)) throw bad();
        d2 = d1, m2 = m1, y2 = y1;
        s = trim(s);
        if (!s.empty() && s.front() == '-') {
            s = trim(s.substr(1));
            // Both ends of a range must be yearly or both dated.
            if (!read_date(s, d2, m2, y2) || (y1 == 0) != (y2 == 0)) throw bad();
        }
        if (!trim(s).empty()) throw bad();
        Rule r;
        r.yearly = y1 == 0;
        // Days never exceed 31, so month * 32 + day keeps calendar order: 24.12. is 408 and 26.12.
        // is 410.
        r.from = r.yearly ? m1 * 32 + d1 : day_code(y1, m1, d1);
        r.to = r.yearly ? m2 * 32 + d2 : day_code(y2, m2, d2);
        // A yearly range cannot wrap over New Year; 31.12.-1.1. gives 415 > 33 and throws.
        if (r.to < r.from) throw bad();
        (worked ? cal.worked_ : cal.holidays_).push_back(r);
    }
    return cal;
}

std::shared_ptr<const HolidayCalendar> HolidayCalendar::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // A missing file is not an error; the caller falls back to the default holidays.
        if (errno == ENOENT) return nullptr;
        throw TarvoError(kErrBadArgument, "holiday calendar " + from_utf8(sys::path_error(path, errno)));
    }
    std::ostringstream text;
    text << in.rdbuf();
    try {
        return std::make_shared<const HolidayCalendar>(parse(text.str()));
    } catch (const TarvoError& e) {
        // Keeps the error number and prefixes the path to the line-numbered message.
        throw TarvoError(e.number(), path + ": " + e.detail());
    }
}

bool HolidayCalendar::matches(const std::vector<Rule>& rules, const std::vector<int>& easter, std::int32_t code) const {
    CalendarDate d{};
    bool have_date = false;
    for (const Rule& r : rules) {
        if (!r.yearly) {
            if (code >= r.from && code <= r.to) return true;
            continue;
        }
        // Dated rules compare day codes directly, so the code is only decoded when a yearly rule
        // or an Easter offset needs it.
        if (!have_date) d = day_code_date(code), have_date = true;
        int k = d.month * 32 + d.day;
        if (k >= r.from && k <= r.to) return true;
    }
    if (!easter.empty()) {
        if (!have_date) d = day_code_date(code);
        // Offsets are taken from the Easter of the year that contains the code.
        std::int32_t sunday = easter_sunday(d.year);
        for (int n : easter)
            if (add_days(sunday, n) == code) return true;
    }
    return false;
}

bool HolidayCalendar::holiday(std::int32_t code) const {
    // A day listed as worked is never a holiday, even if the Czech set or a holiday rule covers
    // it.
    if (matches(worked_, easter_worked_, code)) return false;
    return (czech_ && is_public_holiday(code)) || matches(holidays_, easter_holidays_, code);
}

bool HolidayCalendar::working_day(std::int32_t code) const {
    if (matches(worked_, easter_worked_, code)) return true;
    // Worked entries already returned above; otherwise only a weekday below 6 that is no holiday
    // counts.
    return weekday(code) < 6 && !holiday(code);
}

}  // namespace tarvo
