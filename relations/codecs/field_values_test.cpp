/*
 * These tests check that language values reach the stored forms pinned down by the codec tests:
 * rounding to the field's decimals, range refusals, and day, month and date-time codes.
 */
#include <gtest/gtest.h>

#include "host/messages/tarvo_error.h"
#include "language/values/day_code.h"
#include "relations/codecs/field_values.h"
#include "relations/structure/inline_definition.h"
#include "relations/structure/le_bytes.h"

namespace tarvo::rel {
namespace {

TEST(FieldValues, NumbersDaysMonthsAndMoments) {
    auto s = parse_inline_definition("P(dd:6:2), D(da), M(mr), T(dt), C(cc:100))", DefinitionOptions{});
    std::vector<std::uint8_t> rec(s.record_bytes, 0);
    const auto &p = s.fields[0], &d = s.fields[1], &m = s.fields[2], &t = s.fields[3], &c = s.fields[4];

    // -12.345 at 2 decimals rounds to scaled -1235.
    set_number_value(p, rec.data(), Number(-12345, 3));  // -12.345 rounds to -12.35
    EXPECT_EQ(get_number_value(p, rec.data())->scaled(), -1235);
    EXPECT_EQ(get_number_value(p, rec.data())->decimals(), 2);
    set_number_value(p, rec.data(), std::nullopt);
    EXPECT_FALSE(get_number_value(p, rec.data()));
    // cc:100 takes 7 bits, which hold at most 127, so 128 is refused.
    EXPECT_THROW(set_number_value(c, rec.data(), Number::integer(128)), TarvoError);

    // 1 January 1830 is day code 0; the record keeps its own 16-bit form.
    set_day_code(d, rec.data(), day_code(2024, 12, 31));
    EXPECT_EQ(get16(rec.data() + 2 * d.position), 46499);
    EXPECT_EQ(get_day_code(d, rec.data()), day_code(2024, 12, 31));
    try {
        set_day_code(d, rec.data(), 0);
        FAIL() << "1830 fits no da field";
    } catch (const TarvoError& e) {
        EXPECT_EQ(e.number(), 118);
    }

    set_month_code(m, rec.data(), month_code(2024, 3));
    EXPECT_EQ(get_month_code(m, rec.data()), month_code(2024, 3));

    std::int64_t moment = date_time(day_code(2024, 12, 31), TimeOfDay{23, 59, 59, 9});
    set_date_time(t, rec.data(), moment);
    // The second word of dt is 8904 + 23 hours, the same form as in the codec tests.
    EXPECT_EQ(get16(rec.data() + 2 * t.position + 2), 8927);
    EXPECT_EQ(get_date_time(t, rec.data()), moment);
}

}  // namespace
}  // namespace tarvo::rel
