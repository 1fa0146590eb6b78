/*
 * Fixed-point arithmetic on Number. Each operation widens the scaled values to 128 bits and brings
 * them to a common count of places with powers of ten. Dropped places are rounded half away from
 * zero through div_round. make then checks the result against number_limit and calls
 * throw_message_error with the operation's text, so a result either fits the active width or
 * raises the error.
 */
#include "language/values/number.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/messages/tarvo_error.h"
#include "language/values/value_error.h"

namespace tarvo {
namespace {

using Wide = __int128;

// Holds 10^0 to 10^18, indexed by a decimal count already clamped to 0-18.
constexpr std::int64_t kPow10[19] = {1,
                                     10,
                                     100,
                                     1000,
                                     10000,
                                     100000,
                                     1000000,
                                     10000000,
                                     100000000,
                                     1000000000,
                                     10000000000,
                                     100000000000,
                                     1000000000000,
                                     10000000000000,
                                     100000000000000,
                                     1000000000000000,
                                     10000000000000000,
                                     100000000000000000,
                                     1000000000000000000};

// Used where exponents can exceed 18 (divide shifts up to 36) or a 128-bit product is needed.
Wide pow10w(int n) {
    Wide r = 1;
    for (int i = 0; i < n; ++i) r *= 10;
    return r;
}

[[noreturn]] void overflow(const char* text) { throw_message_error(text); }

int clamp_decimals(int d) { return d < 0 ? 0 : d > Number::kMaxDecimals ? Number::kMaxDecimals : d; }

// Quotient rounded half away from zero.
Wide div_round(Wide num, Wide den) {
    Wide q = num / den, r = num % den;
    if (r < 0) r = -r;
    Wide aden = den < 0 ? -den : den;
    // Compares twice the remainder with the divisor: -7 / 2 gives q -3 and r 1, so q becomes -4.
    if (2 * r >= aden) q += ((num < 0) != (den < 0)) ? -1 : 1;
    return q;
}

Number make(Wide v, int decimals, bool wide, const char* op_text) {
    Wide lim = number_limit(wide);
    // The range is two's-complement shaped: -2147483648 to 2147483647 at the narrow width.
    if (v > lim || v < -lim - 1) overflow(op_text);
    return Number(static_cast<std::int64_t>(v), decimals);
}

}  // namespace

Number Number::from_double(double v, int decimals, bool wide) {
    decimals = clamp_decimals(decimals);
    if (!std::isfinite(v)) overflow(kOverflowMultiply);
    long double s = static_cast<long double>(v) * kPow10[decimals];
    // Cut the binary noise of the double (0.1 * 3 = 0.30000000000000004) at
    // 15 significant digits before rounding, so 2.675 at two places is 2.68.
    long double r = std::roundl(s);
    long double lim = static_cast<long double>(number_limit(wide));
    if (r > lim || r < -lim - 1) overflow(kOverflowMultiply);
    // roundl already sends an exact half away from zero, so only other cases get the cut. For
    // 2.675 at two places, s lies just below 267.5 and r is 267; "%.15g" prints 267.5, which
    // rounds to 268.
    if (std::fabs(s - r) != 0.5L) {
        double near = static_cast<double>(s);
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.15g", near);
        long double cut = std::strtold(buf, nullptr);
        // Beyond 10^15, fifteen significant digits would drop integer digits, so large values keep
        // r.
        if (std::fabs(cut) < 1e15L) r = std::roundl(cut);
    }
    return Number(static_cast<std::int64_t>(r), decimals);
}

double Number::to_double() const { return static_cast<double>(scaled_) / static_cast<double>(kPow10[decimals_]); }

// Truncates toward zero: -2.5 (scaled -25, one place) gives -2, while rounded() gives -3.
std::int64_t Number::integer_part() const { return scaled_ / kPow10[decimals_]; }

std::int64_t Number::rounded() const {
    return static_cast<std::int64_t>(div_round(scaled_, kPow10[decimals_]));
}

Number Number::rescaled(int decimals, bool wide) const {
    decimals = clamp_decimals(decimals);
    // Even at unchanged places, the value is checked against the requested width.
    if (decimals == decimals_) return checked(wide, kOverflowMultiply);
    if (decimals > decimals_) return make(Wide(scaled_) * pow10w(decimals - decimals_), decimals, wide, kOverflowMultiply);
    // Dropping places rounds, so 1.25 at one place becomes 1.3.
    return make(div_round(scaled_, pow10w(decimals_ - decimals)), decimals, wide, kOverflowMultiply);
}

bool Number::fits(bool wide) const {
    std::int64_t lim = number_limit(wide);
    return scaled_ <= lim && scaled_ >= -lim - 1;
}

Number Number::checked(bool wide, const char* op_text) const {
    if (!fits(wide)) overflow(op_text);
    return *this;
}

std::string Number::to_string() const {
    // Negating in 128 bits keeps the most negative 64-bit value from overflowing.
    Wide v = scaled_;
    bool neg = v < 0;
    if (neg) v = -v;
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v != 0);
    if (decimals_ > 0) {
        // Pads to one more digit than the places: scaled 5 at three places gives "0005", then
        // "0.005".
        if (static_cast<int>(digits.size()) <= decimals_) digits.insert(0, decimals_ + 1 - digits.size(), '0');
        digits.insert(digits.size() - decimals_, 1, '.');
    }
    return neg ? "-" + digits : digits;
}

std::strong_ordering operator<=>(const Number& a, const Number& b) {
    if (a.decimals_ == b.decimals_) return a.scaled_ <=> b.scaled_;  // the usual case: no scaling
    int d = a.decimals_ > b.decimals_ ? a.decimals_ : b.decimals_;
    // Factors up to 10^18 times a 64-bit value stay within 128 bits, so the comparison is exact.
    Wide x = Wide(a.scaled_) * pow10w(d - a.decimals_);
    Wide y = Wide(b.scaled_) * pow10w(d - b.decimals_);
    return x < y ? std::strong_ordering::less : x > y ? std::strong_ordering::greater : std::strong_ordering::equal;
}

Number add(Number a, Number b, bool wide) {
    if (a.decimals() == b.decimals()) {
        // The usual case: the sum of two 64-bit values fits 128 bits, no scaling.
        return make(Wide(a.scaled()) + Wide(b.scaled()), a.decimals(), wide, kOverflowAdd);
    }
    int d = a.decimals() > b.decimals() ? a.decimals() : b.decimals();
    // 1.5 + 0.25 becomes 150 + 25 at two places, which is 1.75.
    Wide x = Wide(a.scaled()) * pow10w(d - a.decimals()) + Wide(b.scaled()) * pow10w(d - b.decimals());
    return make(x, d, wide, kOverflowAdd);
}

Number subtract(Number a, Number b, bool wide) {
    if (a.decimals() == b.decimals()) return make(Wide(a.scaled()) - Wide(b.scaled()), a.decimals(), wide, kOverflowAdd);
    int d = a.decimals() > b.decimals() ? a.decimals() : b.decimals();
    Wide x = Wide(a.scaled()) * pow10w(d - a.decimals()) - Wide(b.scaled()) * pow10w(d - b.decimals());
    return make(x, d, wide, kOverflowAdd);
}

Number multiply(Number a, Number b, int decimals, bool wide) {
    decimals = clamp_decimals(decimals);
    // a*b has da+db places; bring it to `decimals`. The product of two 64-bit
    // values fits 128 bits; the scale-up is checked against the limit first.
    Wide p = Wide(a.scaled()) * Wide(b.scaled());
    int have = a.decimals() + b.decimals();
    if (decimals == have) return make(p, decimals, wide, kOverflowMultiply);  // the usual case, no scaling
    if (decimals > have) {
        Wide f = pow10w(decimals - have);
        Wide lim = number_limit(wide);
        // Comparing p with lim / f before multiplying keeps p * f itself from overflowing.
        if (p != 0 && (p > lim / f || p < -lim / f - 1)) overflow(kOverflowMultiply);
        return make(p * f, decimals, wide, kOverflowMultiply);
    }
    // 1.5 × 2.25 at two places gives 3375 at three places, which rounds to 338, or 3.38.
    return make(div_round(p, pow10w(have - decimals)), decimals, wide, kOverflowMultiply);
}

Number divide(Number a, Number b, int decimals, bool wide) {
    decimals = clamp_decimals(decimals);
    if (b.scaled() == 0) overflow(kOverflowDivide);
    // (sa/10^da) / (sb/10^db) * 10^d = sa * 10^(d + db - da) / sb
    int shift = decimals + b.decimals() - a.decimals();
    Wide num = a.scaled(), den = b.scaled();
    if (shift >= 0) {
        // When num * 10^shift leaves 128 bits the quotient (the divisor is
        // below 10^19) leaves 64 bits too.
        Wide f = pow10w(shift);
        Wide max128 = ~(Wide(1) << 127);
        if ((num < 0 ? -num : num) > max128 / f) overflow(kOverflowDivide);
        num *= f;
    } else {
        // A negative shift scales the divisor instead, by at most 10^18 times a 64-bit value.
        den *= pow10w(-shift);
    }
    return make(div_round(num, den), decimals, wide, kOverflowDivide);
}

// At the narrow width, negating -2147483648 gives 2147483648, which is above the limit and reports
// an overflow.
Number negate(Number a, bool wide) { return make(-Wide(a.scaled()), a.decimals(), wide, kOverflowAdd); }

}  // namespace tarvo
