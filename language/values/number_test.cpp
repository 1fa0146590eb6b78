/*
 * Exercises the fixed-point Number type and the two text readers. A Number is built from a scaled
 * integer and a count of decimal places, so Number(12345, 2) is 123.45. The bool given to the
 * arithmetic chooses the wide 64-bit setting over the 32-bit one. The failure helper turns a
 * thrown TarvoError into "number:detail", so each overflow case compares the error text, and an
 * empty result means nothing was thrown.
 */
#include "platform/codepages/code_page.h"
#include "language/values/number.h"

#include <gtest/gtest.h>

#include "host/messages/tarvo_error.h"
#include "language/values/text_number.h"
#include "language/values/value_error.h"

namespace tarvo {
namespace {

// The message text of an expected overflow, or "" when none was raised.
template <class F>
std::string failure(F f) {
    // Only TarvoError is caught; any other exception escapes and fails the test.
    try {
        f();
    } catch (const TarvoError& e) {
        // The error number comes first, and message errors carry 0, so an overflow reads "0:"
        // followed by its UTF-8 text.
        return std::to_string(e.number()) + ":" + to_utf8(e.detail());
    }
    return "";
}

TEST(Number, RoundsFromDoubleNeverTruncates) {
    struct Case {
        double v;
        int decimals;
        const char* text;
    };
    // Ties go away from zero, so -0.5 gives -1 and 2.5 gives 3. Doubles stored just below a half,
    // such as 2.675 and 1.005, are still expected to round up and not to be cut off.
    const Case cases[] = {
        {2.675, 2, "2.68"},     {-2.675, 2, "-2.68"},  {0.1 * 3, 1, "0.3"},     {1.005, 2, "1.01"},
        {0.5, 0, "1"},          {-0.5, 0, "-1"},       {0.49999, 0, "0"},       {2.5, 0, "3"},
        {1e-7, 6, "0.000000"},  {0.0000005, 6, "0.000001"}, {123456.789, 0, "123457"},
        {0.49999999999999994, 15, "0.500000000000000"}, {99.999, 2, "100.00"},
    };
    // The third argument chooses the wide setting, so 123457 and the 15-place case fit.
    for (const Case& c : cases) EXPECT_EQ(Number::from_double(c.v, c.decimals, true).to_string(), c.text) << c.v;
}

TEST(Number, TextAndComparison) {
    EXPECT_EQ(Number(-5, 2).to_string(), "-0.05");
    EXPECT_EQ(Number(12345, 2).to_string(), "123.45");
    EXPECT_EQ(Number(0, 3).to_string(), "0.000");
    EXPECT_EQ(Number(INT64_MIN, 0).to_string(), "-9223372036854775808");
    // Equality ignores scale, so 1.50 and 1.5 match.
    EXPECT_EQ(Number(150, 2), Number(15, 1));
    // -1 is below -0.5.
    EXPECT_LT(Number(-1, 0), Number(-5, 1));
    // INT64_MAX at 18 places is about 9.22, so aligning the two scales for the comparison must not
    // overflow.
    EXPECT_GT(Number(INT64_MAX, 0), Number(INT64_MAX, 18));
}

TEST(Number, ArithmeticAtTheRightPlaces) {
    EXPECT_EQ(add(Number(125, 2), Number(1, 0), false).to_string(), "2.25");
    EXPECT_EQ(subtract(Number(1, 0), Number(125, 2), false).to_string(), "-0.25");
    EXPECT_EQ(multiply(Number(125, 2), Number(3, 1), 2, false).to_string(), "0.38");  // 0.375 rounds up
    EXPECT_EQ(multiply(Number(-125, 2), Number(3, 1), 2, false).to_string(), "-0.38");
    EXPECT_EQ(divide(Number(2, 0), Number(3, 0), 4, false).to_string(), "0.6667");
    // -0.125 rounds away from zero to -0.13.
    EXPECT_EQ(divide(Number(-1, 0), Number(8, 0), 2, false).to_string(), "-0.13");
    // 0.01 / 0.0001 = 100, shown with no places.
    EXPECT_EQ(divide(Number(1, 2), Number(1, 4), 0, false).to_string(), "100");
    // 12.345 to one place is 12.3, while 12.355 to two places is 12.36.
    EXPECT_EQ(Number(12345, 3).rescaled(1, false).to_string(), "12.3");
    EXPECT_EQ(Number(12355, 3).rescaled(2, false).to_string(), "12.36");
    EXPECT_EQ(Number(-7, 0).rescaled(2, false).to_string(), "-7.00");
    // rounded takes -2.5 away from zero to -3, while integer_part cuts toward zero to -2.
    EXPECT_EQ(Number(-25, 1).rounded(), -3);
    EXPECT_EQ(Number(-25, 1).integer_part(), -2);
}

TEST(Number, OverflowIsReportedNeverWrapped) {
    const std::string add_fail = "0:" + std::string(kOverflowAdd);
    const std::string mul_fail = "0:" + std::string(kOverflowMultiply);
    const std::string div_fail = "0:" + std::string(kOverflowDivide);
    // 32-bit setting.
    EXPECT_EQ(failure([] { add(Number(INT32_MAX, 0), Number(1, 0), false); }), add_fail);
    EXPECT_EQ(failure([] { subtract(Number(INT32_MIN, 0), Number(1, 0), false); }), add_fail);
    EXPECT_EQ(failure([] { multiply(Number(100000, 0), Number(100000, 0), 0, false); }), mul_fail);
    // One million at four places has the scaled value 10000000000, which is beyond 32 bits, and
    // rescaling reports it with the multiply text.
    EXPECT_EQ(failure([] { Number(1000000, 0).rescaled(4, false); }), mul_fail);
    // Division by 0.00 is reported with the divide text.
    EXPECT_EQ(failure([] { divide(Number(1, 0), Number(0, 2), 2, false); }), div_fail);
    EXPECT_EQ(failure([] { Number::from_double(3e9, 0, false); }), mul_fail);
    // INT32_MAX itself still fits.
    EXPECT_EQ(add(Number(INT32_MAX - 1, 0), Number(1, 0), false).scaled(), INT32_MAX);
    // The same values fit the wide setting, whose own edge is reported too.
    EXPECT_EQ(multiply(Number(100000, 0), Number(100000, 0), 0, true).scaled(), 10000000000LL);
    EXPECT_EQ(failure([] { add(Number(INT64_MAX, 0), Number(1, 0), true); }), add_fail);
    EXPECT_EQ(failure([] { multiply(Number(INT64_MAX, 0), Number(INT64_MAX, 0), 0, true); }), mul_fail);
    // INT64_MAX / 5 at one place needs the scaled value times ten, which no longer fits.
    EXPECT_EQ(failure([] { multiply(Number(INT64_MAX / 5, 0), Number(1, 0), 1, true); }), mul_fail);
    // Negating INT64_MIN has no 64-bit result, and it reports the add text.
    EXPECT_EQ(failure([] { negate(Number(INT64_MIN, 0), true); }), add_fail);
    // Dividing by 1e-18 multiplies the value by 10^18.
    EXPECT_EQ(failure([] { divide(Number(INT64_MAX, 0), Number(1, 18), 18, true); }), div_fail);
    // The divisor 10^18 at 18 places is exactly 1, so the 18-place quotient, scaled 10^18, still
    // fits.
    EXPECT_EQ(divide(Number(1, 0), Number(1000000000000000000, 18), 18, true).to_string(), "1.000000000000000000");
    // 1e19 is above INT64_MAX, which is about 9.22e18.
    EXPECT_EQ(failure([] { Number::from_double(1e19, 0, true); }), mul_fail);
    EXPECT_FALSE(Number(INT32_MAX + 1LL, 0).fits(false));
    EXPECT_TRUE(Number(INT32_MAX + 1LL, 0).fits(true));
}

TEST(TextToNumber, ForeignData) {
    struct Case {
        const char* text;
        bool wide, comma;
        const char* value;
    };
    // A no-break space between digits is skipped. A comma ends the number unless decimal_comma is
    // set. In the wide setting a twentieth digit stops the reading.
    const Case cases[] = {
        {"  123.45  ", false, false, "123.45"},
        {"-0.5", false, false, "-0.5"},
        {"1\xA0" "250", false, false, "1250"},
        {"12,5", false, false, "12"},
        {"12,5", false, true, "12.5"},
        {"42abc", false, false, "42"},
        {"", false, false, "0"},
        {"1234567890123456789", true, false, "1234567890123456789"},
        {"12345678901234567890", true, false, "1234567890123456789"},  // at most 19 digits
        {"007", false, false, "7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text_to_number(c.text, {c.wide, c.comma}).to_string(), c.value) << c.text;
    // Three billion exceeds the default 32-bit setting.
    EXPECT_EQ(failure([] { text_to_number("3000000000", {}); }), "0:Překročen rozsah čísla");
    // digits_to_number skips the spaces and reaches the same limit.
    EXPECT_EQ(failure([] { digits_to_number("-3 000 000 000", false); }), "0:Překročen rozsah čísla");
    EXPECT_EQ(text_to_number("-2147483647", {}).to_string(), "-2147483647");
}

TEST(TextToNumber, DateAndTimeForm) {
    Number n = text_to_number("31.12.2024 23:59:59.9");
    // The expected code counts 372 days a year and 31 a month from 01.01.1830, in tenths of a
    // second (864000 a day). 23:59:59.9 adds 23*36000 plus 59*600 + 59*10 + 9 = 35999.
    EXPECT_EQ(n.scaled(), (372LL * (2024 - 1830) + 31 * 11 + 30) * 864000 + 23 * 36000 + 35999);
    EXPECT_EQ(text_to_number("01.01.1830 00").scaled(), 0);
    // Hours 20-23 are a date-time too, not the number 31.12.
    EXPECT_EQ(text_to_number("01.01.1830 20").scaled(), 20 * 36000);
    // Not the form (no hour digit at position 11): read as a plain number.
    EXPECT_EQ(text_to_number("01.01.1830 x3").to_string(), "1.01");
}

TEST(TextToNumber, DigitsOnly) {
    // The currency letters and the spaces are skipped, and the comma is the decimal point.
    EXPECT_EQ(digits_to_number("Kč 1 250,50", false).to_string(), "1250.50");
    // A '-' anywhere makes the number negative.
    EXPECT_EQ(digits_to_number("abc-12x", false).to_string(), "-12");
}

}  // namespace
}  // namespace tarvo
