#include "language/format/functions.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>

#include "platform/codepages/code_page.h"
#include "host/messages/tarvo_error.h"
#include "language/format/date_text.h"
#include "language/format/dll_call.h"
#include "language/format/holidays.h"
#include "language/format/value_format.h"
#include "language/values/day_code.h"
#include "language/values/text_number.h"
#include "language/values/value_error.h"

namespace tarvo {
namespace {

using Call = FunctionCall;

constexpr double kDegree = 57.29577951308231;

// ---- argument access -------------------------------------------------------

const Number& num(const Call& c, int i) { return c.args[static_cast<std::size_t>(i)].number; }
std::int64_t integer(const Call& c, int i) { return num(c, i).integer_part(); }
double real(const Call& c, int i) { return num(c, i).to_double(); }
const std::string& text(const Call& c, int i) { return c.args[static_cast<std::size_t>(i)].text; }
// Day and month codes within years -98000..101000, so that no calendar
// arithmetic on them can leave 32 bits.
std::int32_t code(const Call& c, int i) {
    std::int64_t v = integer(c, i);
    if (v < -372LL * 100000 || v > 372LL * 100000) throw TarvoError(kErrBadArgument, "date code " + std::to_string(v));
    return static_cast<std::int32_t>(v);
}

// A date-time value whose day passes code().
std::int64_t date_time_arg(const Call& c, int i) {
    std::int64_t v = integer(c, i);
    if (v < -372LL * 100000 * kTenthsPerDay || v > 372LL * 100000 * kTenthsPerDay)
        throw TarvoError(kErrBadArgument, "date-time " + std::to_string(v));
    return v;
}

// A small integer argument (a year, month, day, hour, layout).
int small(const Call& c, int i) {
    std::int64_t v = integer(c, i);
    if (v < -100000 || v > 100000) throw TarvoError(kErrBadArgument, std::to_string(v));
    return static_cast<int>(v);
}

Value number(std::int64_t v) { return Value::of_integer(v); }

// A double result held with `decimals` places, fewer when the value is too
// large for them; results are intermediate values and kept in 64 bits.
Value real_result(double v, int decimals) {
    if (!std::isfinite(v)) throw_message_error(kOverflowMultiply);
    while (decimals > 0 && std::fabs(v) * std::pow(10.0, decimals) >= 9.0e18) --decimals;
    return Value::of_number(Number::from_double(v, decimals, true));
}

[[noreturn]] void unavailable(std::string_view name, const char* why) {
    throw TarvoError(kErrFunctionUnavailable, std::string(name) + "(): " + why);
}

// Functions whose subsystem supplies them through the context.
Value by_extension(const Call& c, std::string_view name) {
    if (c.ctx.extension) {
        std::vector<Value> args(c.args.begin(), c.args.end());
        if (auto v = c.ctx.extension(name, args)) return *v;
    }
    unavailable(name, "not available in this session");
}

#define EXTENSION(fn, nm) \
    Value fn(const Call& c) { return by_extension(c, nm); }


// ---- mathematics -----------------------------------------------------------

double angle_in(const Call& c, double x) { return c.ctx.radians ? x : x / kDegree; }
double angle_out(const Call& c, double x) { return c.ctx.radians ? x : x * kDegree; }

Value f_sqrt(const Call& c) {
    double x = real(c, 0);
    if (x < 0) throw TarvoError(kErrSqrtNegative, num(c, 0).to_string());
    return real_result(std::sqrt(x), 6);
}
Value f_sin(const Call& c) { return real_result(std::sin(angle_in(c, real(c, 0))), 15); }
Value f_cos(const Call& c) { return real_result(std::cos(angle_in(c, real(c, 0))), 15); }
Value f_tan(const Call& c) {
    double a = angle_in(c, real(c, 0));
    if (std::fabs(std::cos(a)) < 1e-12) throw TarvoError(kErrTanRange, num(c, 0).to_string());
    double t = std::tan(a);
    if (!std::isfinite(t) || std::fabs(t) >= 9.0e12) throw TarvoError(kErrTanRange, num(c, 0).to_string());
    return real_result(t, 6);
}
// asin, acos outside -1..1: the error is shown and the argument taken as +-1.
double unit_argument(const Call& c) {
    double x = real(c, 0);
    if (x >= -1.0 && x <= 1.0) return x;
    if (c.ctx.show_error) c.ctx.show_error(kErrArcRange, num(c, 0).to_string());
    return x < 0 ? -1.0 : 1.0;
}
Value f_asin(const Call& c) { return real_result(angle_out(c, std::asin(unit_argument(c))), 6); }
Value f_acos(const Call& c) { return real_result(angle_out(c, std::acos(unit_argument(c))), 6); }
Value f_atan(const Call& c) { return real_result(angle_out(c, std::atan(real(c, 0))), 6); }
Value f_sinh(const Call& c) { return real_result(std::sinh(real(c, 0)), 6); }
Value f_cosh(const Call& c) { return real_result(std::cosh(real(c, 0)), 6); }
Value f_tanh(const Call& c) { return real_result(std::tanh(real(c, 0)), 6); }
Value f_exp(const Call& c) { return real_result(std::exp(real(c, 0)), 6); }
Value f_ln(const Call& c) {
    if (num(c, 0).sign() <= 0) throw TarvoError(kErrLnDomain, num(c, 0).to_string());
    return real_result(std::log(real(c, 0)), 6);
}
Value f_log(const Call& c) {
    if (num(c, 0).sign() <= 0) throw TarvoError(kErrLogDomain, num(c, 0).to_string());
    return real_result(std::log10(real(c, 0)), 6);
}
Value f_pow(const Call& c) {
    double b = real(c, 0), e = real(c, 1);
    if (b <= 0) throw TarvoError(kErrPowDomain, num(c, 0).to_string());
    double r = std::pow(b, e);
    if (!std::isfinite(r) || std::fabs(r) >= 9.0e18) throw TarvoError(kErrPowDomain, num(c, 0).to_string());
    return real_result(r, 6);
}
Value f_abs(const Call& c) {
    const Number& n = num(c, 0);
    return Value::of_number(n.sign() < 0 ? negate(n, true) : n);
}
Value f_sgn(const Call& c) { return number(num(c, 0).sign()); }
// pw(x, y, ...): x to the power y; the further arguments are not used.
Value f_pw(const Call& c) {
    if (num(c, 0).sign() < 0) throw_message_error("Základ pw() záporný");
    double b = real(c, 0), e = real(c, 1);
    if (b == 0 && e < 0) throw_message_error(kOverflowDivide);
    return real_result(std::pow(b, e), 6);
}

// ---- integers --------------------------------------------------------------

Value f_and(const Call& c) { return number(integer(c, 0) & integer(c, 1)); }
Value f_ior(const Call& c) { return number(integer(c, 0) | integer(c, 1)); }
Value f_xor(const Call& c) { return number(integer(c, 0) ^ integer(c, 1)); }

// Both values at their common decimal places as 128-bit integers.
struct Common {
    __int128 a, b;
    int decimals;
};
Common common(const Number& x, const Number& y) {
    int d = std::max(x.decimals(), y.decimals());
    __int128 a = x.scaled(), b = y.scaled();
    for (int i = x.decimals(); i < d; ++i) a *= 10;
    for (int i = y.decimals(); i < d; ++i) b *= 10;
    return {a, b, d};
}
// dv(a, b, c): integer quotient of a by b (c is not used).
Value f_dv(const Call& c) {
    Common v = common(num(c, 0), num(c, 1));
    if (v.b == 0) throw_message_error(kOverflowDivide);
    __int128 q = v.a / v.b;
    if (q > INT64_MAX || q < INT64_MIN) throw_message_error(kOverflowDivide);
    return number(static_cast<std::int64_t>(q));
}
// zb(a, b): the remainder a - b * dv(a, b), with the sign of a.
Value f_zb(const Call& c) {
    Common v = common(num(c, 0), num(c, 1));
    if (v.b == 0) throw_message_error(kOverflowDivide);
    return Value::of_number(Number(static_cast<std::int64_t>(v.a % v.b), v.decimals));
}
Value f_rand(const Call& c) {
    std::int64_t lo = integer(c, 0), hi = integer(c, 1);
    if (lo > hi) std::swap(lo, hi);
    if (!c.ctx.random)
        c.ctx.random.emplace(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::uniform_int_distribution<std::int64_t> dist(lo, hi);
    return number(dist(*c.ctx.random));
}
Value f_hm(const Call& c) {
    std::int64_t t = integer(c, 0);
    return number(t - 40 * (t / 100));
}
Value f_col(const Call& c) {
    std::int64_t r = integer(c, 0), k = integer(c, 1);
    std::int64_t v = k + 10 * r + 212;
    if (k < 8) v -= 92;
    if (r < 8) v -= 120;
    return number(v);
}
// se(c, a, b): a when c is not zero, else b.
Value f_se(const Call& c) { return Value::of_number(num(c, 0).is_zero() ? num(c, 2) : num(c, 1)); }

// ---- dates -----------------------------------------------------------------

int full_year(std::int64_t y) { return static_cast<int>(y < 100 ? 1900 + y : y); }

Value f_dmr(const Call& c) {
    return Value::of_day(day_code(full_year(small(c, 2)), small(c, 1), small(c, 0)));
}
Value f_mr(const Call& c) { return Value::of_month(month_code(full_year(small(c, 1)), small(c, 0))); }
Value f_de(const Call& c) { return number(day_code_date(code(c, 0)).day); }
Value f_me(const Call& c) { return number(day_code_date(code(c, 0)).month); }
Value f_ro(const Call& c) { return number(day_code_date(code(c, 0)).year); }
Value f_cd(const Call& c) { return number(weekday(code(c, 0))); }
Value f_pd(const Call& c) { return number(calendar_days(code(c, 0))); }
Value f_do(const Call& c) { return Value::of_month(month_of_day_code(code(c, 0))); }
Value f_od(const Call& c) { return Value::of_day(first_day_of_month_code(code(c, 0))); }
Value f_ome(const Call& c) { return number(month_code_date(code(c, 0)).month); }
Value f_oro(const Call& c) { return number(month_code_date(code(c, 0)).year); }
Value f_dati(const Call& c) {
    TimeOfDay t{small(c, 1), small(c, 2), small(c, 3), small(c, 4)};
    return Value::of_date_time(date_time(code(c, 0), t));
}
Value f_dtpr(const Call& c) {
    std::int64_t v = date_time_arg(c, 0);
    std::int32_t day = date_time_day(v);
    std::int64_t n = integer(c, 1);
    if (n < -36500000 || n > 36500000) throw TarvoError(kErrBadArgument, "dtpr(): day count out of range");
    return Value::of_date_time(date_time(add_days(day, static_cast<std::int32_t>(n)), date_time_time(v)));
}
// addt(v, n): the date-time value v moved by n seconds.
Value f_addt(const Call& c) {
    // Day codes count 31 days a month: carry whole days over the real calendar.
    std::int64_t base = date_time_arg(c, 0), n = integer(c, 1);
    if (n > INT64_MAX / 20 || n < INT64_MIN / 20) throw_message_error(kOverflowAdd);
    std::int32_t day0 = date_time_day(base);
    std::int64_t tenths = (base - static_cast<std::int64_t>(day0) * kTenthsPerDay) + n * 10;
    std::int64_t days = tenths >= 0 ? tenths / kTenthsPerDay : -((-tenths + kTenthsPerDay - 1) / kTenthsPerDay);
    tenths -= days * kTenthsPerDay;
    if (days > 36500000 || days < -36500000) throw_message_error(kOverflowAdd);
    return Value::of_date_time(date_time(add_days(day0, static_cast<std::int32_t>(days)), {}) + tenths);
}
Value f_ed(const Call& c) {
    int layout = static_cast<int>(std::clamp<std::int64_t>(integer(c, 1), -1, 6));
    std::int64_t v = layout == 4 ? date_time_arg(c, 0) : code(c, 0);
    return Value::of_text(format_day(v, layout, c.ctx.year_pivot));
}
Value f_eo(const Call& c) {
    return Value::of_text(format_month(code(c, 0), static_cast<int>(std::clamp<std::int64_t>(integer(c, 1), -1, 4)), c.ctx.year_pivot));
}
Value f_id(const Call& c) {
    int layout = small(c, 1);
    std::int64_t v = parse_day(text(c, 0), layout, c.ctx.year_pivot, c.ctx.two_digit_threshold);
    return layout == 4 ? Value::of_date_time(v) : Value::of_day(static_cast<std::int32_t>(v));
}
Value f_io(const Call& c) {
    return Value::of_month(parse_month(text(c, 0), small(c, 1), c.ctx.year_pivot, c.ctx.two_digit_threshold));
}
// dadt(text): a date-time text "DD.MM.YYYY hh:mm:ss.t" (time optional).
Value f_dadt(const Call& c) {
    std::string_view s = text(c, 0);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    if (s.empty()) return Value::of_date_time(0);
    return Value::of_date_time(parse_day(s, 4, c.ctx.year_pivot, c.ctx.two_digit_threshold));
}
// ad(code, n): the day code n calendar days later.
Value f_ad(const Call& c) {
    std::int64_t n = integer(c, 1);
    if (n < -36500000 || n > 36500000) throw TarvoError(kErrBadArgument, "ad(): day count out of range");
    return Value::of_day(add_days(code(c, 0), static_cast<std::int32_t>(n)));
}
// dc(a, b): calendar days from a to b.
Value f_dc(const Call& c) {
    return number(static_cast<std::int64_t>(calendar_days(code(c, 1))) - calendar_days(code(c, 0)));
}
// dr(code): day of the year, 1 for 1 January.
Value f_dr(const Call& c) {
    std::int32_t k = code(c, 0);
    return number(calendar_days(k) - calendar_days(day_code(day_code_date(k).year, 1, 1)) + 1);
}
// mdnu(m): the number of days of the month with month code m.
Value f_mdnu(const Call& c) {
    CalendarDate d = month_code_date(code(c, 0));
    return number(days_in_month(d.year, d.month));
}
// tyd(code, 0): the ISO week number of the day; tyd(code, x != 0): the year
// that week belongs to.
Value f_tyd(const Call& c) {
    std::int32_t k = code(c, 0);
    int wd = weekday(k);
    // The Thursday of the same week decides the week's year.
    std::int32_t thursday = add_days(k, 4 - wd);
    int year = day_code_date(thursday).year;
    if (integer(c, 1) != 0) return number(year);
    std::int32_t days = calendar_days(thursday) - calendar_days(day_code(year, 1, 1));
    return number(days / 7 + 1);
}

// Working days: weekends are never working days; holidays come from the
// session's calendar, else the public holidays.
const HolidayCalendar* calendar(const Call& c) {
    if (!c.ctx.calendar && !c.ctx.calendar_tried && !c.ctx.calendar_file.empty()) {
        c.ctx.calendar_tried = true;
        c.ctx.calendar = HolidayCalendar::load(c.ctx.calendar_file);
    }
    return c.ctx.calendar.get();
}
bool holiday(const Call& c, std::int32_t k) {
    if (c.ctx.is_holiday) return c.ctx.is_holiday(k);
    if (const HolidayCalendar* cal = calendar(c)) return cal->holiday(k);
    return is_public_holiday(k);
}
bool working_day(const Call& c, std::int32_t k) {
    if (!c.ctx.is_holiday)
        if (const HolidayCalendar* cal = calendar(c)) return cal->working_day(k);
    return weekday(k) < 6 && !holiday(c, k);
}

// Days after a up to and including b (negated when b < a) for which
// `counted` holds.
template <class Pred>
std::int64_t count_days(const Call& c, Pred counted) {
    std::int32_t a = calendar_days(code(c, 0)), b = calendar_days(code(c, 1));
    int sign = 1;
    if (b < a) {
        std::swap(a, b);
        sign = -1;
    }
    if (b - a > 400000) throw TarvoError(kErrBadArgument, "range of more than 400000 days");
    std::int64_t n = 0;
    for (std::int32_t d = a + 1; d <= b; ++d)
        if (counted(day_code_from_calendar_days(d))) ++n;
    return sign * n;
}
// ps(a, b): days off (weekends and holidays) after a up to b.
Value f_ps(const Call& c) { return number(count_days(c, [&](std::int32_t k) { return !working_day(c, k); })); }
// ne(code, dir): the nearest working day on or after the day (dir >= 0) or
// on or before it (dir < 0).
Value f_ne(const Call& c) {
    std::int32_t d = calendar_days(code(c, 0));
    int step = integer(c, 1) < 0 ? -1 : 1;
    for (int guard = 0; !working_day(c, day_code_from_calendar_days(d)); ++guard) {
        if (guard > 400) throw TarvoError(kErrBadArgument, "ne(): no working day within 400 days");
        d += step;
    }
    return Value::of_day(day_code_from_calendar_days(d));
}
// sv(code, 0): 1 when the day is not a working day; sv(code, x != 0): 1 only
// for a holiday of the calendar.
Value f_sv(const Call& c) {
    std::int32_t k = code(c, 0);
    return number(integer(c, 1) != 0 ? holiday(c, k) : !working_day(c, k));
}
// dt(code, m, y): the day moved by m months and y years, the day of the month
// kept or cut to the month's last day.
Value f_dt(const Call& c) {
    CalendarDate d = day_code_date(code(c, 0));
    std::int64_t months = static_cast<std::int64_t>(d.year) * 12 + (d.month - 1) + small(c, 1) + 12LL * small(c, 2);
    int year = static_cast<int>(months >= 0 ? months / 12 : -((-months + 11) / 12));
    int month = static_cast<int>(months - 12LL * year) + 1;
    int day = std::min(d.day, days_in_month(year, month));
    return Value::of_day(day_code(year, month, day));
}
// dn(a, b): working days after a up to and including b (negative when b < a).
Value f_dn(const Call& c) { return number(count_days(c, [&](std::int32_t k) { return working_day(c, k); })); }
// pr(code, n): the day code n working days after (before, n < 0) the day.
Value f_pr(const Call& c) {
    std::int32_t d = calendar_days(code(c, 0));
    std::int64_t n = integer(c, 1);
    if (n > 100000 || n < -100000) throw TarvoError(kErrBadArgument, "pr(): day count out of range");
    int step = n < 0 ? -1 : 1;
    for (std::int64_t left = n < 0 ? -n : n; left > 0;) {
        d += step;
        if (working_day(c, day_code_from_calendar_days(d))) --left;
    }
    return Value::of_day(day_code_from_calendar_days(d));
}

// ---- strings ---------------------------------------------------------------

unsigned char at_or_blank(std::string_view s, std::size_t i) {
    return i < s.size() ? static_cast<unsigned char>(s[i]) : ' ';
}
int folded(unsigned char ch) { return char_class(base_letter(ch), kToLower); }

// Difference of the first differing characters; a missing one is a blank.
std::int64_t compare(std::string_view a, std::string_view b, bool fold) {
    std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        int x = at_or_blank(a, i), y = at_or_blank(b, i);
        if (fold) {
            x = folded(static_cast<unsigned char>(x));
            y = folded(static_cast<unsigned char>(y));
        }
        if (x != y) return x - y;
    }
    return 0;
}
std::string_view no_trailing(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}
Value f_e0(const Call& c) { return number(compare(text(c, 0), text(c, 1), true)); }
Value f_e1(const Call& c) { return number(compare(text(c, 0), text(c, 1), false)); }
Value f_e2(const Call& c) { return number(compare(no_trailing(text(c, 0)), no_trailing(text(c, 1)), false)); }
Value f_e3(const Call& c) { return number(compare(no_trailing(text(c, 0)), no_trailing(text(c, 1)), true)); }

std::string fold_all(std::string_view s) {
    std::string r(s);
    for (char& ch : r) ch = static_cast<char>(folded(static_cast<unsigned char>(ch)));
    return r;
}
// t0 / t1: position (from 1) of b inside a, 0 when absent; t0 ignores case
// and diacritics. The r forms find the last occurrence.
std::int64_t find_in(std::string_view a, std::string_view b, bool fold, bool last) {
    if (b.empty()) return 0;
    std::string fa, fb;
    if (fold) {
        fa = fold_all(a);
        fb = fold_all(b);
        a = fa;
        b = fb;
    }
    std::size_t p = last ? a.rfind(b) : a.find(b);
    return p == std::string_view::npos ? 0 : static_cast<std::int64_t>(p) + 1;
}
Value f_t0(const Call& c) { return number(find_in(text(c, 0), text(c, 1), true, false)); }
Value f_t1(const Call& c) { return number(find_in(text(c, 0), text(c, 1), false, false)); }
Value f_t0r(const Call& c) { return number(find_in(text(c, 0), text(c, 1), true, true)); }
Value f_t1r(const Call& c) { return number(find_in(text(c, 0), text(c, 1), false, true)); }

// t2: first character of a not in b; t3: first in b; r: from the end.
std::int64_t span_pos(std::string_view a, std::string_view b, bool in, bool last) {
    if (last) {
        for (std::size_t i = a.size(); i-- > 0;)
            if ((b.find(a[i]) != std::string_view::npos) == in) return static_cast<std::int64_t>(i) + 1;
        return 0;
    }
    for (std::size_t i = 0; i < a.size(); ++i)
        if ((b.find(a[i]) != std::string_view::npos) == in) return static_cast<std::int64_t>(i) + 1;
    return 0;
}
Value f_t2(const Call& c) { return number(span_pos(text(c, 0), text(c, 1), false, false)); }
Value f_t3(const Call& c) { return number(span_pos(text(c, 0), text(c, 1), true, false)); }
Value f_t2r(const Call& c) { return number(span_pos(text(c, 0), text(c, 1), false, true)); }
Value f_t3r(const Call& c) { return number(span_pos(text(c, 0), text(c, 1), true, true)); }

// t4(n, s) / t5(n, s): position of the first character of s whose code is
// (t4) or is not (t5) n. t4r(a, b) / t5r(a, b): position of the last
// character of a that is (t4r) or is not (t5r) the first character of b.
std::int64_t char_pos(std::string_view s, std::int64_t ch, bool equal, bool last) {
    if (ch < 0 || ch > 255) return equal || s.empty() ? 0 : (last ? static_cast<std::int64_t>(s.size()) : 1);
    std::string one(1, static_cast<char>(ch));
    return span_pos(s, one, equal, last);
}
Value f_t4(const Call& c) { return number(char_pos(text(c, 1), integer(c, 0), true, false)); }
Value f_t5(const Call& c) { return number(char_pos(text(c, 1), integer(c, 0), false, false)); }
Value f_t4r(const Call& c) {
    if (text(c, 1).empty()) return number(0);
    return number(char_pos(text(c, 0), static_cast<unsigned char>(text(c, 1)[0]), true, true));
}
Value f_t5r(const Call& c) {
    if (text(c, 1).empty()) return number(0);
    return number(char_pos(text(c, 0), static_cast<unsigned char>(text(c, 1)[0]), false, true));
}

Value f_strl(const Call& c) { return number(static_cast<std::int64_t>(no_trailing(text(c, 0)).size())); }
Value f_numb(const Call& c) { return number(text(c, 0).empty() ? 0 : static_cast<unsigned char>(text(c, 0)[0])); }
Value f_char(const Call& c) {
    std::int64_t n = integer(c, 0);
    if (n < 0 || n > 255) throw TarvoError(kErrBadArgument, "char(" + std::to_string(n) + ")");
    return Value::of_text(std::string(1, static_cast<char>(n)));
}
// txnb takes a text (a number passes through).
Value f_txnb(const Call& c) {
    if (!c.args[0].is_text()) return Value::of_number(num(c, 0));
    return Value::of_number(digits_to_number(text(c, 0), c.ctx.wide));
}

std::string mapped(std::string_view s, int op) {
    std::string r(s);
    for (char& ch : r) ch = static_cast<char>(char_class(static_cast<unsigned char>(ch), op));
    return r;
}
Value f_lo(const Call& c) { return Value::of_text(mapped(text(c, 0), kToLower)); }
Value f_up(const Call& c) { return Value::of_text(mapped(text(c, 0), kToUpperQvwx)); }
// uplo(s): first letter of every word upper case, the rest lower case.
Value f_uplo(const Call& c) {
    std::string r = mapped(text(c, 0), kToLower);
    bool start = true;
    for (char& ch : r) {
        bool letter = class_bits(static_cast<unsigned char>(ch)) & kClassLetter;
        if (letter && start) ch = static_cast<char>(char_class(static_cast<unsigned char>(ch), kToUpperQvwx));
        start = !letter;
    }
    return Value::of_text(r);
}
// cu(s, from, length): the part of s from position `from` (1-based).
Value f_cu(const Call& c) {
    const std::string& s = text(c, 0);
    std::int64_t from = integer(c, 1), len = integer(c, 2);
    if (from < 1) {
        len += from - 1;
        from = 1;
    }
    if (len <= 0 || from > static_cast<std::int64_t>(s.size())) return Value::of_text({});
    return Value::of_text(s.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(len)));
}
// ce(s, width): s without surrounding blanks, centred in the width.
Value f_ce(const Call& c) {
    std::string_view s = no_trailing(text(c, 0));
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    std::int64_t w = integer(c, 1);
    if (w < 0 || w > 65535) throw TarvoError(kErrBadArgument, "ce(): width " + std::to_string(w));
    std::size_t width = static_cast<std::size_t>(w);
    if (s.size() >= width) return Value::of_text(std::string(s.substr(0, width)));
    std::size_t pad = width - s.size();
    return Value::of_text(std::string(pad / 2, ' ') + std::string(s) + std::string(pad - pad / 2, ' '));
}
// rp(a, b, c, n): a with b replaced by c, at most n times (0: every time).
Value f_rp(const Call& c) {
    const std::string &a = text(c, 0), &b = text(c, 1), &r = text(c, 2);
    std::int64_t n = integer(c, 3);
    if (b.empty()) return Value::of_text(a);
    std::string out;
    std::size_t p = 0;
    std::int64_t done = 0;
    while (n <= 0 || done < n) {
        std::size_t q = a.find(b, p);
        if (q == std::string::npos) break;
        out.append(a, p, q - p);
        out += r;
        p = q + b.size();
        ++done;
    }
    out.append(a, p, std::string::npos);
    return Value::of_text(out);
}
// pa(text, separators, default, n): the n-th part (from 1) of text split at
// any character of separators, or default when there is no such part.
Value f_pa(const Call& c) {
    const std::string &s = text(c, 0), &seps = text(c, 1);
    std::int64_t n = integer(c, 3);
    std::size_t start = 0;
    for (std::int64_t i = 1; n >= 1; ++i) {
        std::size_t end = seps.empty() ? std::string::npos : s.find_first_of(seps, start);
        if (i == n) return Value::of_text(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return Value::of_text(text(c, 2));
}
// conv(s, page): s converted from the internal page to code page `page`.
Value f_conv(const Call& c) {
    std::int64_t page = integer(c, 1);
    if (page < 0 || page >= kCodePageCount) throw TarvoError(kErrBadArgument, "conv(): code page " + std::to_string(page));
    return Value::of_text(convert_text(text(c, 0), internal_page(), static_cast<int>(page)));
}

// ---- variables, keys, procedures ------------------------------------------

Value variable_value(const Call& c, std::string_view fn) {
    if (!c.ctx.variable) unavailable(fn, "variables not available");
    std::string_view name = no_trailing(text(c, 0));
    auto v = c.ctx.variable(name);
    if (!v) throw_message_error("Nedefinovaná proměnná!");
    return *v;
}
Value f_atpn(const Call& c) {
    Value v = variable_value(c, "atpn");
    if (v.kind == ValueKind::flag) return number(v.number.is_zero() ? 0 : 1);
    if (v.is_text()) {
        if (v.text.size() == 1 && (v.text[0] == 'y' || v.text[0] == 'Y')) return number(1);
        return Value::of_number(text_to_number(v.text, {c.ctx.wide, false}));
    }
    return Value::of_number(v.number);
}
Value f_atps(const Call& c) {
    Value v = variable_value(c, "atps");
    if (v.is_text()) return v;
    return Value::of_text(format_value(v, FormatSpec{}, c.ctx));
}
Value f_key(const Call& c) {
    if (!c.ctx.key) unavailable("key", "keyboard not available");
    return number(c.ctx.key(integer(c, 0) != 0));
}
Value run(const Call& c, std::string_view fn, int how) {
    if (!c.ctx.run_procedure) unavailable(fn, "interpreter not available");
    c.ctx.run_procedure(no_trailing(text(c, 0)), how);
    return number(0);
}
Value f_call(const Call& c) { return run(c, "call", 0); }
Value f_gsb(const Call& c) { return run(c, "gsb", 1); }
Value f_jump(const Call& c) { return run(c, "jump", 2); }

Value f_prnt(const Call& c) {
    auto fail = [&](const char* utf8) -> Value {
        if (c.ctx.show_box) c.ctx.show_box(from_utf8("Funkce PRNT"), from_utf8(utf8));
        throw_message_error(std::string("Funkce PRNT: ") + utf8);
    };
    if (!(c.reference_mask & 1)) return fail("První parametr nesmí být výraz!");
    int mode = prnt_mode(text(c, 2));
    if (mode < 0) return fail("Nezname pismeno formatu!");
    FormatSpec spec;
    spec.mode = mode;
    std::int64_t w = integer(c, 1);
    spec.width = w > 0 ? static_cast<int>(std::min<std::int64_t>(w, 65535)) : -1;
    return Value::of_text(format_value(c.args[0], spec, c.ctx));
}

Value f_dll(const Call& c) {
    return number(call_library(c.ctx.dll_directories, text(c, 0), no_trailing(text(c, 1)), text(c, 2), integer(c, 3)));
}

EXTENSION(f_vst, "vst")
EXTENSION(f_nak, "nak")
EXTENSION(f_smem, "smem")
EXTENSION(f_hkey, "hkey")
EXTENSION(f_brv, "brv")
EXTENSION(f_refr, "refr")
EXTENSION(f_nrd, "nrd")
EXTENSION(f_dbg, "dbg")
EXTENSION(f_zvst, "zvst")
EXTENSION(f_move, "move")
EXTENSION(f_msg, "msg")
EXTENSION(f_htm, "htm")
EXTENSION(f_kale, "kale")
EXTENSION(f_html, "html")
EXTENSION(f_eett, "eett")
EXTENSION(f_frpa, "frpa")
EXTENSION(f_topa, "topa")
EXTENSION(f_slib, "slib")
EXTENSION(f_lnm, "lnm")
EXTENSION(f_kalk, "kalk")
EXTENSION(f_numk, "numk")
EXTENSION(f_txtk, "txtk")
EXTENSION(f_logk, "logk")
// cf(n, p, k): the number formed by k digits of the integer part of |n|,
// from digit p on, digits counted from 1 at the units (cf(123456, 3, 2) = 34).
Value f_cf(const Call& c) {
    std::int64_t n = integer(c, 0), p = integer(c, 1), k = integer(c, 2);
    if (p < 1 || p > 19 || k < 0 || k > 18) throw TarvoError(kErrBadArgument, "cf(): digit " + std::to_string(p) + ", count " + std::to_string(k));
    std::uint64_t v = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    for (std::int64_t i = 1; i < p; ++i) v /= 10;
    std::uint64_t mod = 1;
    for (std::int64_t i = 0; i < k; ++i) mod *= 10;
    return number(static_cast<std::int64_t>(k == 0 ? 0 : v % mod));
}
// ti(a, b): the time from date-time value a to b in seconds, to a tenth
// (negative when b is earlier); real days count, not day codes.
Value f_ti(const Call& c) {
    auto tenths = [&](int i) {
        std::int64_t v = date_time_arg(c, i);
        std::int32_t day = date_time_day(v);
        return static_cast<std::int64_t>(calendar_days(day)) * kTenthsPerDay + (v - static_cast<std::int64_t>(day) * kTenthsPerDay);
    };
    return Value::of_number(Number(tenths(1) - tenths(0), 1));
}
// cdpg(text, page): the code of the first character of text in code page
// `page` (0-7, the system's page numbers); 0 for an empty text.
Value f_cdpg(const Call& c) {
    std::int64_t page = integer(c, 1);
    if (page < 0 || page > 7) throw TarvoError(kErrBadArgument, "cdpg(): code page " + std::to_string(page));
    if (text(c, 0).empty()) return number(0);
    return number(convert_char(static_cast<unsigned char>(text(c, 0)[0]), internal_page(), static_cast<int>(page)));
}
// sum(relation, field, mode): see FormatContext::relation_sum.
Value f_sum(const Call& c) {
    std::int64_t mode = integer(c, 2);
    if (mode < 0 || mode > 2) throw TarvoError(kErrBadArgument, "sum(): mode " + std::to_string(mode));
    if (!c.ctx.relation_sum) unavailable("sum", "relations not available");
    return Value::of_number(c.ctx.relation_sum(text(c, 0), text(c, 1), static_cast<int>(mode)));
}

constexpr std::uint8_t s(int a, int b = 0, int c = 0, int d = 0) {
    auto bit = [](int i) { return i ? 1 << (i - 1) : 0; };
    return static_cast<std::uint8_t>(bit(a) | bit(b) | bit(c) | bit(d));
}

// The fixed table: order, names, arities, string arguments and results.
const BuiltinFunction kTable[] = {
    {"dn", 2, 0, false, f_dn},          {"pr", 2, 0, false, f_pr},
    {"ne", 2, 0, false, f_ne},          {"ps", 2, 0, false, f_ps},
    {"sv", 2, 0, false, f_sv},          {"cf", 3, 0, false, f_cf},
    {"ad", 2, 0, false, f_ad},          {"e0", 2, s(1, 2), false, f_e0},
    {"pd", 1, 0, false, f_pd},          {"de", 1, 0, false, f_de},
    {"me", 1, 0, false, f_me},          {"ro", 1, 0, false, f_ro},
    {"dr", 1, 0, false, f_dr},          {"e1", 2, s(1, 2), false, f_e1},
    {"cd", 1, 0, false, f_cd},          {"pd", 1, 0, false, f_pd},
    {"pw", 5, 0, false, f_pw},          {"pa", 4, s(1, 2, 3), true, f_pa},
    {"cu", 3, s(1), true, f_cu},        {"ce", 2, s(1), true, f_ce},
    {"rp", 4, s(1, 2, 3), true, f_rp},  {"lo", 1, s(1), true, f_lo},
    {"up", 1, s(1), true, f_up},        {"ed", 2, 0, true, f_ed},
    {"eo", 2, 0, true, f_eo},           {"t0", 2, s(1, 2), false, f_t0},
    {"t1", 2, s(1, 2), false, f_t1},    {"t2", 2, s(1, 2), false, f_t2},
    {"t3", 2, s(1, 2), false, f_t3},    {"dv", 3, 0, false, f_dv},
    {"ti", 2, 0, false, f_ti},          {"id", 2, s(1), false, f_id},
    {"io", 2, s(1), false, f_io},       {"do", 1, 0, false, f_do},
    {"od", 1, 0, false, f_od},          {"t4", 2, s(2), false, f_t4},
    {"t5", 2, s(2), false, f_t5},       {"se", 3, 0, false, f_se},
    {"dt", 3, 0, false, f_dt},          {"sqrt", 1, 0, false, f_sqrt},
    {"sin", 1, 0, false, f_sin},        {"cos", 1, 0, false, f_cos},
    {"tan", 1, 0, false, f_tan},        {"asin", 1, 0, false, f_asin},
    {"acos", 1, 0, false, f_acos},      {"atan", 1, 0, false, f_atan},
    {"sinh", 1, 0, false, f_sinh},      {"cosh", 1, 0, false, f_cosh},
    {"tanh", 1, 0, false, f_tanh},      {"exp", 1, 0, false, f_exp},
    {"ln", 1, 0, false, f_ln},          {"log", 1, 0, false, f_log},
    {"pow", 2, 0, false, f_pow},        {"exp", 1, 0, false, f_exp},
    {"abs", 1, 0, false, f_abs},        {"col", 2, 0, false, f_col},
    {"frpa", 2, s(1), false, f_frpa},   {"topa", 2, 0, true, f_topa},
    {"and", 2, 0, false, f_and},        {"ior", 2, 0, false, f_ior},
    {"dll", 4, s(1, 2, 3), false, f_dll}, {"conv", 2, s(1), true, f_conv},
    {"slib", 1, 0, true, f_slib},       {"strl", 1, s(1), false, f_strl},
    {"numb", 1, s(1), false, f_numb},   {"char", 1, 0, true, f_char},
    {"ome", 1, 0, false, f_ome},        {"oro", 1, 0, false, f_oro},
    {"dmr", 3, 0, false, f_dmr},        {"mr", 2, 0, false, f_mr},
    {"xor", 2, 0, false, f_xor},        {"dati", 5, 0, false, f_dati},
    {"vst", 2, 0, false, f_vst},        {"sgn", 1, 0, false, f_sgn},
    {"nak", 4, s(1, 3, 4), true, f_nak}, {"smem", 5, s(1, 2, 4) | s(5), true, f_smem},
    {"atps", 1, s(1), true, f_atps},    {"atpn", 1, s(1), false, f_atpn},
    {"hkey", 1, 0, false, f_hkey},      {"dtpr", 2, 0, false, f_dtpr},
    {"mdnu", 1, 0, false, f_mdnu},      {"brv", 1, 0, false, f_brv},
    {"key", 1, 0, false, f_key},        {"prnt", 3, s(1, 3), true, f_prnt},
    {"t0r", 2, s(1, 2), false, f_t0r},  {"t1r", 2, s(1, 2), false, f_t1r},
    {"t2r", 2, s(1, 2), false, f_t2r},  {"t3r", 2, s(1, 2), false, f_t3r},
    {"t4r", 2, s(1, 2), false, f_t4r},  {"t5r", 2, s(1, 2), false, f_t5r},
    {"call", 1, s(1), false, f_call},   {"jump", 1, s(1), false, f_jump},
    {"addt", 2, 0, false, f_addt},      {"refr", 1, 0, false, f_refr},
    {"nrd", 1, 0, false, f_nrd},        {"gsb", 1, s(1), false, f_gsb},
    {"dbg", 1, 0, false, f_dbg},        {"e2", 2, s(1, 2), false, f_e2},
    {"e3", 2, s(1, 2), false, f_e3},    {"zvst", 1, 0, false, f_zvst},
    {"move", 2, s(1), false, f_move},   {"tyd", 2, 0, false, f_tyd},
    {"msg", 5, s(1, 2), false, f_msg},  {"htm", 1, s(1), true, f_htm},
    {"kale", 4, 0, false, f_kale},      {"html", 2, s(1), true, f_html},
    {"uplo", 1, s(1), true, f_uplo},    {"lnm", 1, s(1), true, f_lnm},
    {"rand", 2, 0, false, f_rand},      {"kalk", 3, 0, false, f_kalk},
    {"numk", 3, 0, false, f_numk},      {"txtk", 3, 0, false, f_txtk},
    {"logk", 3, 0, false, f_logk},      {"zb", 2, 0, false, f_zb},
    {"eett", 1, 0, true, f_eett},       {"txnb", 1, 0, false, f_txnb},
    {"dadt", 1, s(1), false, f_dadt},   {"dc", 2, 0, false, f_dc},
    {"cdpg", 2, s(1), false, f_cdpg},   {"hm", 1, 0, false, f_hm},
    {"sum", 3, s(1, 2), false, f_sum},
};

// Names compared on four characters, blank padded, letter case ignored.
std::array<char, 4> key4(std::string_view name) {
    std::array<char, 4> k{' ', ' ', ' ', ' '};
    for (std::size_t i = 0; i < 4 && i < name.size(); ++i) {
        char ch = name[i];
        k[i] = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    }
    return k;
}

}  // namespace

std::span<const BuiltinFunction> builtin_functions() { return kTable; }

const BuiltinFunction* find_function(std::string_view name) {
    auto k = key4(name);
    for (const BuiltinFunction& f : kTable)
        if (key4(f.name) == k) return &f;
    return nullptr;
}

bool takes_either_kind(const BuiltinFunction& f, int i) {
    return i == 0 && (f.evaluate == f_prnt || f.evaluate == f_txnb);
}

Value call_function(const BuiltinFunction& f, const FunctionCall& call) {
    if (call.args.size() != f.arity) throw TarvoError(54, f.name);
    for (std::size_t i = 0; i < call.args.size(); ++i) {
        bool want_text = f.must_be_string(static_cast<int>(i));
        bool either = takes_either_kind(f, static_cast<int>(i));
        if (!either && want_text != call.args[i].is_text()) throw TarvoError(90, f.name);
    }
    return f.evaluate(call);
}

}  // namespace tarvo
