/*
 * These tests pin down the stored form of each field kind. Each case writes a value into a zeroed
 * record, compares the raw 16-bit words at the field's position with the expected ones, and reads
 * the value back. The kinds covered are numbers with their empty values, bit fields, dates,
 * months, date-times, character and radix-40 texts, variable texts and display text. Refused
 * values must raise error 118 and leave the buffer exactly as it was. Helper descriptors sit at
 * word 1, so that word 0 can show that nothing outside the field was written.
 */
#include <gtest/gtest.h>

#include <vector>

#include "host/messages/tarvo_error.h"
#include "relations/codecs/field_codec.h"
#include "relations/structure/inline_definition.h"
#include "relations/structure/le_bytes.h"
#include "tests/support/error_of.h"

namespace tarvo::rel {
namespace {

// A field of the given code placed at word 1 of a 16-word record.
FieldDescriptor field(const char* code, int b = 0, int c = 0) {
    // b and c are passed to make_field unchanged. Word 0 (bytes 0 and 1) stays outside every field
    // built here, so a stray write shows up in it.
    FieldDescriptor f = make_field("F", code_number(code), b, c, false);
    f.position = 1;
    return f;
}

// Word i lies at byte 2*i, so words(rec, 1, 2) returns the words at bytes 2–3 and 4–5.
std::vector<std::uint16_t> words(const std::uint8_t* rec, int from, int n) {
    std::vector<std::uint16_t> w;
    for (int i = 0; i < n; ++i) w.push_back(get16(rec + 2 * (from + i)));
    return w;
}

using test_support::error_of;

struct NumberCase {
    const char* code;
    int b, c;
    std::optional<std::int64_t> value;
    std::vector<std::uint16_t> stored;  // words from the field's position
};

// For dd the words are base-10000 groups, and only the first group carries the sign. For example,
// -12345 is 0xFFFE (-2) and 7655: -2*10000 + 7655. The 0x4000 case is dd's empty value. Bit kinds
// are stored at the top of their word: a cc of 1000 needs 10 bits, so its value is shifted left by
// 6. c2 and cv put the low word first: 123456789 = 0x075BCD15 is stored as {0xCD15, 0x075B}.
TEST(FieldCodec, NumbersBothWays) {
    const NumberCase cases[] = {
        {"dd", 6, 2, 0, {0, 0}},
        {"dd", 6, 2, 12345, {1, 2345}},
        {"dd", 6, 2, -1, {0xFFFF, 9999}},
        {"dd", 6, 2, -12345, {0xFFFE, 7655}},
        {"dd", 6, 2, 99999999, {9999, 9999}},
        {"dd", 6, 2, -99999999, {0xD8F0, 1}},
        {"dd", 6, 2, std::nullopt, {0x4000, 0}},
        {"dd", 2, 0, 42, {42}},
        {"ds", 10, 2, -500, {0xFFFF, 9999, 9500}},
        {"vc", 3, 1, 1234, {1234}},
        {"cc", 1000, 0, 1000, {1000 << 6}},
        {"cc", 65535, 0, 65535, {0xFFFF}},
        {"hm", 4, 0, 2359, {2359 << 4}},
        {"kn", 5, 8, 5, {5 << 13}},
        {"bc", 5, 0, 12345, {0x1234, 0x5000}},
        {"bc", 4, 2, 7, {0x0007}},
        {"c2", 3, 1, -1234, {static_cast<std::uint16_t>(-1234)}},
        {"c2", 7, 2, 123456789, {0xCD15, 0x075B}},
        {"c2", 7, 2, std::nullopt, {0, 0x8000}},
        {"fp", 0, 4, -2, {0xFFFE, 0xFFFF, 0xFFFF, 0xFFFF}},
        {"fp", 0, 0, std::nullopt, {0, 0, 0, 0x8000}},
        {"cv", 12, 0, 999999999999LL, {0x0FFF, 0xD4A5, 0x00E8}},
        {"cv", 12, 0, -3, {0xFFFD, 0xFFFF, 0xFFFF}},
    };
    for (const auto& c : cases) {
        FieldDescriptor f = field(c.code, c.b, c.c);
        std::uint8_t rec[40] = {};
        set_number(f, rec, c.value);
        // The -999 in the message marks an empty value, since an empty optional cannot be
        // streamed.
        EXPECT_EQ(words(rec, 1, static_cast<int>(c.stored.size())), c.stored) << c.code << " " << c.value.value_or(-999);
        EXPECT_EQ(get_number(f, rec), c.value) << c.code;
        // Word 0 lies before the field at word 1, so it must still be zero.
        EXPECT_EQ(get16(rec), 0) << "status word untouched by " << c.code;
    }
}

// Changing the type and width moves dd to a 32-bit two's-complement form: -7 is stored as
// 0xFFFFFFF9. With subtype 2, the empty value is stored as 1 << 30.
TEST(FieldCodec, BinaryCountersAndTheirEmptyValue) {
    FieldDescriptor f = field("dd", 4, 0);
    f.set_type(kDecimal, 1, 0);
    f.set_width(2, 0);
    std::uint8_t rec[16] = {};
    set_number(f, rec, -7);
    EXPECT_EQ(get32(rec + 2), 0xFFFFFFF9u);
    EXPECT_EQ(get_number(f, rec), -7);
    f.set_type(kDecimal, 2, 0);
    set_number(f, rec, std::nullopt);
    EXPECT_EQ(get32(rec + 2), 1u << 30);
    EXPECT_EQ(get_number(f, rec), std::nullopt);
}

// Each value is one step beyond what its field holds. A cc of 1000 has 10 bits, so 1024 is too
// large and negatives are not stored. For hm, 2360 has minute 60 and 2400 has hour 24. dd 2 0 has
// a single group of four digits. bc 3 0 has three digits and no sign. c2 3 1 uses one signed word,
// which 40000 exceeds.
TEST(FieldCodec, ValuesThatDoNotFitAreRefused) {
    struct Case { const char* code; int b, c; std::int64_t value; };
    const Case cases[] = {
        {"cc", 1000, 0, 1024}, {"cc", 10, 0, -1}, {"hm", 4, 0, 2360}, {"hm", 4, 0, 2400},
        {"dd", 2, 0, 10000},   {"dd", 2, 0, -10000}, {"bc", 3, 0, 1000}, {"bc", 3, 0, -1},
        {"c2", 3, 1, 40000},   {"fp", 0, 0, 1000000000000000000LL}, {"cv", 12, 0, 1000000000000LL},
    };
    for (const auto& c : cases) {
        FieldDescriptor f = field(c.code, c.b, c.c);
        std::uint8_t rec[40] = {};
        EXPECT_EQ(error_of([&] { set_number(f, rec, c.value); }), 118) << c.code << " " << c.value;
        std::uint8_t zero[40] = {};
        // Comparing against a zeroed copy proves that a refused value leaves no partial write.
        EXPECT_EQ(std::memcmp(rec, zero, sizeof rec), 0) << "nothing written for " << c.code;
    }
}

// A (3 bits, shift 13), B (7 bits, shift 6) and C (1 bit, shift 5) share one word. Clearing B must
// not change the bits of A or C.
TEST(FieldCodec, BitFieldsKeepTheirNeighbours) {
    auto s = parse_inline_definition("A(cc:7), B(cc:100), C(cc:1))", DefinitionOptions{});
    std::uint8_t rec[16] = {};
    set_number(s.fields[0], rec, 5);
    set_number(s.fields[1], rec, 99);
    set_number(s.fields[2], rec, 1);
    EXPECT_EQ(get16(rec + 2), (5u << 13) | (99u << 6) | (1u << 5));
    set_number(s.fields[1], rec, 0);
    EXPECT_EQ(get_number(s.fields[0], rec), 5);
    EXPECT_EQ(get_number(s.fields[2], rec), 1);
}

// da counts days from 1900-01-02 = 1 up to 65535 = 2076-03-02, with 0 as empty. sd keeps the year
// and ((month-1)*31 + day-1)*24; for 31 December that is 371*24 = 8904.
TEST(FieldCodec, DatesBothWays) {
    struct Case { const char* code; std::optional<CivilDate> date; std::vector<std::uint16_t> stored; };
    const Case cases[] = {
        {"da", CivilDate{2024, 12, 31}, {46499}},
        {"da", CivilDate{1900, 1, 2}, {1}},
        {"da", CivilDate{2076, 3, 2}, {65535}},
        {"da", std::nullopt, {0}},
        {"nd", CivilDate{1999, 2, 28}, {static_cast<std::uint16_t>((99 * 12 + 1) * 31 + 27)}},
        {"sd", CivilDate{2024, 12, 31}, {2024, 8904}},
        {"sd", std::nullopt, {0, 0}},
    };
    for (const auto& c : cases) {
        FieldDescriptor f = field(c.code);
        std::uint8_t rec[16] = {};
        set_date(f, rec, c.date);
        EXPECT_EQ(words(rec, 1, static_cast<int>(c.stored.size())), c.stored) << c.code;
        EXPECT_EQ(get_date(f, rec), c.date) << c.code;
    }
    // Beyond the 16 bits, before 1900 or not a calendar day: reported, never wrapped.
    FieldDescriptor da = field("da");
    std::uint8_t rec[16] = {};
    // 2076-03-03 would be 65536. 1900-01-01 would be 0, which is da's empty value. 2023-02-29 and
    // month 13 are not calendar days.
    for (CivilDate bad : {CivilDate{2076, 3, 3}, CivilDate{2100, 1, 1}, CivilDate{1899, 12, 31}, CivilDate{2023, 2, 29},
                          CivilDate{2024, 13, 1}, CivilDate{1900, 1, 1}}) {
        EXPECT_EQ(error_of([&] { set_date(da, rec, bad); }), 118) << bad.year << "-" << bad.month << "-" << bad.day;
        EXPECT_EQ(get16(rec + 2), 0);
    }
}

// mr stores (year-1840)*12 + month-1 above the low 4 bits: March 2024 gives 184*12 + 2 = 2210. For
// the no field, January 1900 stores 0, so the whole word is zero.
TEST(FieldCodec, MonthsAndDateTimes) {
    FieldDescriptor mr = field("mr"), no = field("no");
    std::uint8_t rec[16] = {};
    set_month(mr, rec, 2024, 3);
    EXPECT_EQ(get16(rec + 2) >> 4, (2024 - 1840) * 12 + 2);
    EXPECT_EQ(get_month(mr, rec), (CivilDate{2024, 3, 1}));
    set_month(no, rec, 1900, 1);
    EXPECT_EQ(get16(rec + 2), 0);
    EXPECT_EQ(error_of([&] { set_month(mr, rec, 1839, 12); }), 118);
    // January 2182 would be 342*12 = 4104, which is more than the 12 bits above the low 4 can
    // hold.
    EXPECT_EQ(error_of([&] { set_month(mr, rec, 2182, 1); }), 118);

    FieldDescriptor dt = field("dt");
    DateTime t{2024, 12, 31, 23, 59, 59, 9};
    set_datetime(dt, rec, t);
    // The three words are the year, 8904 + 23 hours = 8927, and (59*60 + 59)*10 + 9 = 35999 tenths
    // of a second.
    EXPECT_EQ(words(rec, 1, 3), (std::vector<std::uint16_t>{2024, 8927, 35999}));
    EXPECT_EQ(get_datetime(dt, rec), t);
    EXPECT_EQ(get_date(dt, rec), (CivilDate{2024, 12, 31}));
    set_datetime(dt, rec, std::nullopt);
    EXPECT_EQ(words(rec, 1, 3), (std::vector<std::uint16_t>{0, 0, 0}));
    EXPECT_EQ(get_datetime(dt, rec), std::nullopt);
    EXPECT_EQ(error_of([&] { set_datetime(dt, rec, DateTime{2024, 2, 30, 0, 0, 0, 0}); }), 118);
    EXPECT_EQ(error_of([&] { set_datetime(dt, rec, DateTime{2024, 2, 3, 24, 0, 0, 0}); }), 118);
}

// re pads with zero bytes and rj with blanks. Both cut long input to b bytes, and the getter drops
// the padding again.
TEST(FieldCodec, TextsBothWays) {
    struct Case { const char* code; int b; const char* in; const char* stored; const char* out; };
    const Case cases[] = {
        {"re", 5, "abc", "abc\0\0", "abc"},
        {"rj", 5, "abc", "abc  ", "abc"},
        {"re", 3, "abcdef", "abc", "abc"},
        {"re", 4, "", "\0\0\0\0", ""},
        {"ut", 3, "x", "x\0\0", "x"},
    };
    for (const auto& c : cases) {
        FieldDescriptor f = field(c.code, c.b);
        std::uint8_t rec[16] = {};
        set_text(f, rec, c.in);
        EXPECT_EQ(std::memcmp(rec + 2, c.stored, c.b), 0) << c.code << " " << c.in;
        EXPECT_EQ(get_text(f, rec), c.out);
    }
    // Radix-40: A, B, 1 make one word; lower case is taken as upper case.
    FieldDescriptor pz = field("pz", 6);
    std::uint8_t rec[16] = {};
    set_text(pz, rec, "ab1");
    // Three characters make one word, with the first as the lowest base-40 digit: A=14, B=15 and
    // 1=5 give 14 + 15*40 + 5*1600. The second word stays 0 because only three characters are
    // given.
    EXPECT_EQ(get16(rec + 2), 14 + 15 * 40 + 5 * 1600);
    EXPECT_EQ(get16(rec + 4), 0);
    EXPECT_EQ(get_text(pz, rec), "AB1");
    set_text(pz, rec, "Z-9./x");
    EXPECT_EQ(get_text(pz, rec), "Z-9./X");
    set_text(pz, rec, "");
    EXPECT_EQ(get_text(pz, rec), "");
}

// Both texts share one variable area. Changing A's length, and then emptying it, must keep B
// readable.
TEST(FieldCodec, VariableTextsMoveTheirArea) {
    auto s = parse_inline_definition("A(rv:10), B(rv:6), N(dd:4))", DefinitionOptions{});
    const auto& a = s.fields[0];
    const auto& b = s.fields[1];
    std::vector<std::uint8_t> rec(s.record_bytes, 0);
    set_var_text(s, b, rec.data(), "world");
    set_var_text(s, a, rec.data(), "hi");
    EXPECT_EQ(get_var_text(s, a, rec.data()), "hi");
    EXPECT_EQ(get_var_text(s, b, rec.data()), "world");
    set_var_text(s, a, rec.data(), "hello there!");  // cut to 10
    EXPECT_EQ(get_var_text(s, a, rec.data()), "hello ther");
    EXPECT_EQ(get_var_text(s, b, rec.data()), "world");
    set_var_text(s, a, rec.data(), "");
    EXPECT_EQ(get_var_text(s, b, rec.data()), "world");
    // The variable area lies after the check word.
    EXPECT_GT(static_cast<int>(a.aux >> 16), 2 * s.check_word_index());
}

// Each display text must come back unchanged after parse and format. Empty input empties the
// number. "1.234" has more decimals than dd:6:2 holds, and "x" is not a date.
TEST(FieldCodec, DisplayTextRoundTrip) {
    auto s = parse_inline_definition("N(dd:6:2), D(da), T(dt), M(mr), C(re:4), H(hm))", DefinitionOptions{});
    std::vector<std::uint8_t> rec(s.record_bytes, 0);
    const char* texts[] = {"-12.05", "31.12.2024", "01.02.2023 04:05:06.7", "03.2024", "ab", "0930"};
    for (int i = 0; i < 6; ++i) {
        parse_field(s, s.fields[i], rec.data(), texts[i]);
        EXPECT_EQ(format_field(s, s.fields[i], rec.data()), texts[i]);
    }
    parse_field(s, s.fields[0], rec.data(), "");
    EXPECT_EQ(format_field(s, s.fields[0], rec.data()), "");
    EXPECT_EQ(error_of([&] { parse_field(s, s.fields[0], rec.data(), "1.234"); }), 118);
    EXPECT_EQ(error_of([&] { parse_field(s, s.fields[1], rec.data(), "x"); }), 118);
}

// A character field with subtype 2 holds a right-aligned decimal number. Subtype 3 holds a
// YYYYMMDD date.
TEST(FieldCodec, CharacterFieldsWithATypeLetterHoldNumbersAndDatesAsDbaseText) {
    // re 8 2: a number field N(8,2) of a dBase table; D a date as YYYYMMDD.
    FieldDescriptor n = field("re", 8, 2);
    n.position = 0;
    FieldDescriptor d = field("re", 8, 0);
    d.set_type(kChars, 3, 0);
    d.position = 4;
    ASSERT_EQ(n.subtype(), 2);
    EXPECT_EQ(value_class(n), ValueClass::Number);
    EXPECT_EQ(value_class(d), ValueClass::Date);
    std::vector<std::uint8_t> rec(16, ' ');
    set_number(n, rec.data(), -325);
    EXPECT_EQ(std::string(rec.begin(), rec.begin() + 8), "   -3.25");
    EXPECT_EQ(get_number(n, rec.data()), -325);
    const struct {
        const char* text;
        std::optional<std::int64_t> value;
    } reads[] = {{"   12.5 ", 1250}, {"12      ", 1200}, {"  1.255 ", 126}, {"        ", std::nullopt}, {"********", std::nullopt},
                 {"  -0.01 ", -1}, {"1.2.3   ", std::nullopt}};
    for (const auto& r : reads) {
        std::copy(r.text, r.text + 8, rec.begin());
        EXPECT_EQ(get_number(n, rec.data()), r.value) << r.text;
    }
    // 123456789 at 2 decimals is "1234567.89", ten characters, which do not fit into eight.
    EXPECT_EQ(error_of([&] { set_number(n, rec.data(), 123456789); }), 118);
    set_date(d, rec.data(), CivilDate{2024, 2, 29});
    EXPECT_EQ(std::string(rec.begin() + 8, rec.end()), "20240229");
    EXPECT_EQ(get_date(d, rec.data()), (CivilDate{2024, 2, 29}));
    std::copy_n("20240230", 8, rec.begin() + 8);
    // An impossible date in the text reads as empty rather than as an error.
    EXPECT_EQ(get_date(d, rec.data()), std::nullopt);
    set_date(d, rec.data(), std::nullopt);
    EXPECT_EQ(std::string(rec.begin() + 8, rec.end()), "        ");
}

}  // namespace
}  // namespace tarvo::rel
