#include "relations/odbc/block_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/messages/tarvo_error.h"
#include "language/values/text_number.h"
#include "platform/codepages/code_page.h"
#include "relations/codecs/field_codec.h"
#include "relations/codecs/field_values.h"
#include "relations/odbc/column_values.h"
#include "relations/structure/inline_definition.h"

namespace tarvo::odbc_rel {
namespace {

using odbc::Cursor;
using odbc::TypeFamily;

// One record a value: fields as a data source's columns become them.
struct Records {
    rel::RelationStructure s;
    std::size_t length = 0;
    std::vector<std::uint8_t> bytes;
    explicit Records(const std::string& definition, std::size_t rows) {
        s = rel::parse_inline_definition(definition + ")", rel::DefinitionOptions{});
        length = s.record_bytes;
        bytes.assign(length * rows, 0);
    }
    std::uint8_t* rec(std::size_t r) { return bytes.data() + r * length; }
};

// A column of texts bound as the driver fills them: `width` bytes a value.
struct TextColumn {
    std::vector<char> values;
    std::vector<long> lengths;
    std::size_t width;
    TextColumn(const std::vector<const char*>& texts, std::size_t w) : values(texts.size() * w, 0), width(w) {
        for (std::size_t r = 0; r < texts.size(); ++r) {
            if (!texts[r]) {
                lengths.push_back(Cursor::kNull);
                continue;
            }
            const std::size_t n = std::strlen(texts[r]);
            std::memcpy(&values[r * w], texts[r], std::min(n, w - 1));
            lengths.push_back(static_cast<long>(n));  // the whole length, also of a text cut to the buffer
        }
    }
    Cursor::ColumnArray array() const { return {values.data(), lengths.data(), width, Cursor::Bound::Text}; }
};

// Texts become what the general conversion makes of them, character for
// character: Czech letters, characters of three and four bytes, broken and
// cut UTF-8, texts longer than the field, NULL.
TEST(BlockRecords, TextsAsTheGeneralConversionMakesThem) {
    const std::vector<const char*> texts = {
        "Žluťoučký kůň", "ÚPĚL ĎÁBELSKÉ ÓDY", "„cena“ – 5 €", "plain", "", nullptr, "smile 😀 end", "bad \xC3 byte",
        "\xE2\x82", "cut at the end \xC5", "\x80\xBF lone continuations", "overlong \xC0\xAF", "a much longer text than the field holds",
        "ščřžýáíé and more letters here", "\xF0\x9F\x98"};
    Records out("T(re:24)", texts.size());
    TextColumn column(texts, 33);  // one text in this column is cut by its buffer
    BlockRecords records(out.s, {TypeFamily::Text});
    records.fill_column(0, column.array(), texts.size(), out.bytes.data(), out.length, nullptr);
    const rel::FieldDescriptor& f = out.s.fields[0];
    for (std::size_t r = 0; r < texts.size(); ++r) {
        std::vector<std::uint8_t> expected(out.length, 0);
        std::string_view given = texts[r] ? std::string_view(texts[r]).substr(0, 32) : std::string_view();
        rel::set_text(f, expected.data(), from_utf8(given));
        EXPECT_EQ(rel::get_text(f, out.rec(r)), rel::get_text(f, expected.data())) << r;
        EXPECT_TRUE(std::memcmp(out.rec(r), expected.data(), out.length) == 0) << r;
    }
}

// Decimals (and floating point, which the driver gives as text too) read
// digit by digit come out as the general reading of the text makes them:
// rounded halves away from zero, too many digits for the field empty, forms
// it does not expect (exponents, blanks, more than 18 digits) read the
// general way.
TEST(BlockRecords, DecimalsAsTheGeneralReadingTakesThem) {
    const std::vector<const char*> texts = {"1234.5",  "-1234.505", "0.005",      "-0.005", "99999.994", "99999.995",
                                            "-99999.995", "0", "-0",       "000123.10", ".5",      "5.",
                                            "1e3",     " 12",       "12x",        "-",       "",          nullptr,
                                            "123456789012345678.9", "0.0000000000000000000001", "1234567890123.45",
                                            "-3.14159265358979", "1.5e+20", "1e-05", "NaN", "-Infinity", "0.1234565"};
    const std::pair<const char*, TypeFamily> fields[] = {{"D(dd:5:2)", TypeFamily::Decimal}, {"D(c2:17:2)", TypeFamily::Decimal},
                                                         {"D(dd:3)", TypeFamily::Decimal}, {"D(dd:12:6)", TypeFamily::Floating}};
    for (const auto& [definition, family] : fields) {
        SCOPED_TRACE(definition);
        Records out(definition, texts.size());
        TextColumn column(texts, 45);
        BlockRecords records(out.s, {family});
        records.fill_column(0, column.array(), texts.size(), out.bytes.data(), out.length, nullptr);
        const rel::FieldDescriptor& f = out.s.fields[0];
        for (std::size_t r = 0; r < texts.size(); ++r) {
            std::vector<std::uint8_t> expected(out.length, 0);
            put_number_text(f, expected.data(), texts[r] ? std::optional<std::string_view>(texts[r]) : std::nullopt);
            auto shown = [&](const std::uint8_t* rec) {
                auto v = rel::get_number_value(f, rec);
                return v ? v->to_string() : std::string("empty");
            };
            EXPECT_EQ(shown(out.rec(r)), shown(expected.data())) << (texts[r] ? texts[r] : "NULL");
            EXPECT_TRUE(std::memcmp(out.rec(r), expected.data(), out.length) == 0) << (texts[r] ? texts[r] : "NULL");
        }
    }
}

// Whole numbers, dates and moments from the driver's C values; what the
// field cannot hold (a number beyond it, a date before 1900 or after the
// field's last day, an impossible date) reads empty.
TEST(BlockRecords, WholeNumbersDatesAndMoments) {
    const std::vector<std::int64_t> wholes = {0, -7, 99999999, 100000000, INT64_MAX, INT64_MIN, 9123456789012345678};
    const std::vector<std::string> in_eight_digits = {"0", "-7", "99999999", "empty", "empty", "empty", "empty"};
    const std::vector<std::string> in_binary = {"0", "-7", "99999999", "100000000", "9223372036854775807", "empty",
                                                "9123456789012345678"};
    const std::vector<Cursor::DateValue> days = {{2024, 2, 29}, {2023, 2, 29}, {1899, 12, 31}, {1900, 1, 2}, {2076, 3, 2}, {2076, 3, 3}};
    const std::vector<std::string> day_texts = {"2024-02-29", "empty", "empty", "1900-01-02", "2076-03-02", "empty"};
    const std::vector<Cursor::MomentValue> moments = {{2024, 3, 1, 13, 45, 7, 123456789}, {2024, 13, 1, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0, 0}};
    const std::vector<std::string> moment_texts = {"2024-03-01 13:45:07.1", "empty", "0001-01-01 00:00:00.0"};
    const std::size_t rows = 7;
    Records out("W(dd:8), B(c2:19), DA(da), M(dt)", rows);
    std::vector<long> present(rows, 8), absent(rows, Cursor::kNull);
    std::vector<Cursor::DateValue> day_values(days);
    day_values.resize(rows);
    std::vector<Cursor::MomentValue> moment_values(moments);
    moment_values.resize(rows);
    std::vector<long> day_lengths(rows, Cursor::kNull), moment_lengths(rows, Cursor::kNull);
    std::fill_n(day_lengths.begin(), days.size(), 6);
    std::fill_n(moment_lengths.begin(), moments.size(), 16);
    BlockRecords records(out.s, {TypeFamily::Integer, TypeFamily::Integer, TypeFamily::Date, TypeFamily::Timestamp});
    const auto* whole_bytes = reinterpret_cast<const char*>(wholes.data());
    records.fill_column(0, {whole_bytes, present.data(), 8, Cursor::Bound::Whole}, rows, out.bytes.data(), out.length, nullptr);
    records.fill_column(1, {whole_bytes, present.data(), 8, Cursor::Bound::Whole}, rows, out.bytes.data(), out.length, nullptr);
    records.fill_column(2, {reinterpret_cast<const char*>(day_values.data()), day_lengths.data(), sizeof(Cursor::DateValue), Cursor::Bound::Date},
                        rows, out.bytes.data(), out.length, nullptr);
    records.fill_column(3, {reinterpret_cast<const char*>(moment_values.data()), moment_lengths.data(), sizeof(Cursor::MomentValue),
                            Cursor::Bound::Moment},
                        rows, out.bytes.data(), out.length, nullptr);
    auto number = [&](std::size_t field, std::size_t r) {
        auto v = rel::get_number_value(out.s.fields[field], out.rec(r));
        return v ? v->to_string() : std::string("empty");
    };
    auto day = [&](std::size_t r) {
        auto d = rel::get_date(out.s.fields[2], out.rec(r));
        char buf[16];
        if (!d) return std::string("empty");
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d->year, d->month, d->day);
        return std::string(buf);
    };
    auto moment = [&](std::size_t r) {
        auto t = rel::get_datetime(out.s.fields[3], out.rec(r));
        char buf[40];
        if (!t) return std::string("empty");
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%d", t->year, t->month, t->day, t->hour, t->minute, t->second,
                      t->tenth);
        return std::string(buf);
    };
    for (std::size_t r = 0; r < rows; ++r) {
        EXPECT_EQ(number(0, r), in_eight_digits[r]) << r;
        EXPECT_EQ(number(1, r), in_binary[r]) << r;
        EXPECT_EQ(day(r), r < day_texts.size() ? day_texts[r] : "empty") << r;
        EXPECT_EQ(moment(r), r < moment_texts.size() ? moment_texts[r] : "empty") << r;
    }
}

}  // namespace
}  // namespace tarvo::odbc_rel
