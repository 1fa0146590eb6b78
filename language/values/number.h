#pragma once
// Number: the procedure language's fixed-point value. A signed integer scaled
// by a count of decimal places. It is held in 64 bits; whether a value fits is
// checked against the active width (32-bit normally, 64-bit under the
// wide-number setting). Every operation that can leave the range reports an
// overflow (TarvoError kMessageError, "Operace ... přetečení"); nothing wraps.
#include <compare>
#include <cstdint>
#include <string>

namespace tarvo {

class Number {
public:
    static constexpr int kMaxDecimals = 18;

    constexpr Number() = default;
    // scaled = value * 10^decimals; decimals outside 0-18 are clamped. No
    // range check (use checked()).
    constexpr Number(std::int64_t scaled, int decimals)
        : scaled_(scaled), decimals_(static_cast<std::int8_t>(decimals < 0 ? 0 : decimals > kMaxDecimals ? kMaxDecimals : decimals)) {}
    static constexpr Number integer(std::int64_t v) { return Number(v, 0); }

    // Nearest fixed-point value (halves away from zero); overflow is reported,
    // as is a value that is not a number.
    static Number from_double(double v, int decimals, bool wide);

    constexpr std::int64_t scaled() const { return scaled_; }
    constexpr int decimals() const { return decimals_; }
    constexpr bool is_zero() const { return scaled_ == 0; }
    constexpr int sign() const { return scaled_ > 0 ? 1 : scaled_ < 0 ? -1 : 0; }

    double to_double() const;
    // The integer part, truncated toward zero (what and(), dv() and day
    // arithmetic use).
    std::int64_t integer_part() const;
    // Nearest integer, halves away from zero.
    std::int64_t rounded() const;

    // The same value at another count of decimal places, rounding halves away
    // from zero when places are dropped; overflow is reported.
    Number rescaled(int decimals, bool wide) const;

    // Whether the scaled integer fits the active width.
    bool fits(bool wide) const;
    // *this, or an overflow error naming `op_text` when it does not fit.
    Number checked(bool wide, const char* op_text) const;

    // Plain text: optional '-', integer digits, '.' and all decimal places.
    std::string to_string() const;

    // Comparison by value, after scaling both sides to the same places.
    friend std::strong_ordering operator<=>(const Number& a, const Number& b);
    friend bool operator==(const Number& a, const Number& b) { return (a <=> b) == 0; }

private:
    std::int64_t scaled_ = 0;
    std::int8_t decimals_ = 0;
};

// Arithmetic with overflow detection. `+` and `-` work at the larger count of
// decimal places; `*` and `/` give `decimals` places, rounded. Division by zero
// is reported as the `/` overflow.
Number add(Number a, Number b, bool wide);
Number subtract(Number a, Number b, bool wide);
Number multiply(Number a, Number b, int decimals, bool wide);
Number divide(Number a, Number b, int decimals, bool wide);
Number negate(Number a, bool wide);

// Largest magnitude of a scaled integer at the active width.
constexpr std::int64_t number_limit(bool wide) { return wide ? INT64_MAX : INT32_MAX; }

}  // namespace tarvo
