/*
 * Converts column values between driver cursors and relation fields. field_item picks a field kind
 * from a column's type family and size. put_value writes the cursor's current row value into a
 * record field, chosen by family, and take_value reads a field back as the text bound for its
 * column. fetched_text gives a value as the driver gave it, clearing `exact` when the driver cut
 * the text. A value that a field cannot hold is caught as a TarvoError and stored as empty, so one
 * bad value does not stop the fetch.
 */
#include "relations/odbc/column_values.h"

#include <algorithm>
#include <cstdio>

#include "host/messages/tarvo_error.h"
#include "language/values/day_code.h"
#include "language/values/text_number.h"
#include "platform/codepages/code_page.h"
#include "relations/codecs/field_codec.h"
#include "relations/codecs/field_values.h"

namespace tarvo::odbc_rel {

using odbc::TypeFamily;

namespace {

// Decimal numbers: at most 18 digits as `dd`, 19 as a binary `c2`.
constexpr int kDecimalDigits = 18;
// Nineteen digits reach the width of a signed 64-bit integer, so a BIGINT column fits only in a c2
// field.
constexpr int kBinaryDigits = 19;

// With time, a non-zero fraction is printed as nine digits and its trailing zeros are dropped,
// e.g. 250000000 gives ".25". A zero fraction adds nothing, so the trimming loop always stops at a
// non-zero digit.
std::string moment_text(const odbc::Cursor::Moment& m, bool with_time) {
    char buf[64];
    if (!with_time) {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", m.year, m.month, m.day);
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", m.year, m.month, m.day, m.hour, m.minute, m.second);
    std::string out = buf;
    if (m.fraction != 0) {
        std::snprintf(buf, sizeof buf, ".%09lu", m.fraction);
        std::string fraction = buf;
        while (fraction.back() == '0') fraction.pop_back();
        out += fraction;
    }
    return out;
}

}  // namespace

std::string field_item(const std::string& name, const odbc::Column& c) {
    auto clamp = [](std::size_t v, std::size_t lo, std::size_t hi) { return std::min(std::max(v, lo), hi); };
    switch (odbc::type_family(c.sql_type)) {
    // A text column of unknown size (0) takes the longest length, and any other size is limited to
    // 1..kLongestText, e.g. size 5000 gives re:2047.
    case TypeFamily::Text: return name + "(re:" + std::to_string(clamp(c.size == 0 ? kLongestText : c.size, 1, kLongestText)) + ")";
    case TypeFamily::Integer:
        // 19 digits (BIGINT) need the 64-bit binary field.
        if (c.size > kDecimalDigits) return name + "(c2:" + std::to_string(kBinaryDigits) + ")";
        // Up to 18 digits become a decimal field of that width and at least 1, e.g. an INTEGER of
        // size 10 gives dd:10.
        return name + "(dd:" + std::to_string(clamp(c.size, 1, kDecimalDigits)) + ")";
    case TypeFamily::Decimal: {
        // The scale is limited to 0..17 so that at least one whole digit remains in an 18-digit
        // field.
        int scale = std::clamp(c.decimals, 0, kDecimalDigits - 1);
        if (static_cast<int>(c.size) > kDecimalDigits) {
            // Beyond 18 digits: the 64-bit binary field, its scale kept whole.
            int whole = std::clamp(static_cast<int>(c.size) - scale, 1, kBinaryDigits - scale);
            return name + "(c2:" + std::to_string(whole) + ":" + std::to_string(scale) + ")";
        }
        // NUMERIC(10,2) gives whole 8, i.e. dd:8:2. For size 3 with scale 5, whole is clamped up
        // from -2 to 1.
        int whole = std::clamp(static_cast<int>(c.size) - scale, 1, kDecimalDigits - scale);
        return name + "(dd:" + std::to_string(whole) + ":" + std::to_string(scale) + ")";
    }
    // Every floating column gets twelve whole and six decimal digits, whatever its size; put_value
    // reads its values through text.
    case TypeFamily::Floating: return name + "(dd:12:6)";
    case TypeFamily::Date: return name + "(da)";
    case TypeFamily::Timestamp: return name + "(dt)";
    // A time of day has no field kind of its own here and is kept as eight characters of text.
    case TypeFamily::Time: return name + "(re:8)";
    default: return name + "(re:" + std::to_string(clamp(c.size == 0 ? kLongestText : c.size, 1, kLongestText)) + ")";
    }
}

// NULL leaves the field empty. If either call throws a TarvoError, because the text is not a
// number or the field cannot hold it, the field is also left empty.
void put_number_text(const rel::FieldDescriptor& f, std::uint8_t* rec, std::optional<std::string_view> text) {
    if (!text) return rel::set_number_value(f, rec, std::nullopt);
    try {
        rel::set_number_value(f, rec, text_to_number(*text, {.wide = true}));
    } catch (const TarvoError&) {
        rel::set_number_value(f, rec, std::nullopt);
    }
}

// The driver accessor is chosen by family: integers are read natively, decimals and floats through
// their text, dates and timestamps as moments, and everything else as text converted with
// from_utf8.
void put_value(const rel::FieldDescriptor& f, TypeFamily family, std::uint8_t* rec, const odbc::Cursor& row, std::size_t column) {
    switch (family) {
    case TypeFamily::Integer: {
        std::optional<std::int64_t> v = row.integer(column);
        try {
            rel::set_number_value(f, rec, v ? std::optional(Number::integer(*v)) : std::nullopt);
        } catch (const TarvoError&) {
            rel::set_number_value(f, rec, std::nullopt);  // beyond the field: left empty
        }
        return;
    }
    case TypeFamily::Decimal: case TypeFamily::Floating: return put_number_text(f, rec, row.text(column));
    case TypeFamily::Date: {
        std::optional<odbc::Cursor::Moment> m = row.moment(column);
        // A date the calendar does not allow becomes an empty field instead of a day code; m is
        // dereferenced only once it is known to be present.
        const bool valid = m && is_valid_date(m->year, m->month, m->day);
        try {
            return rel::set_day_code(f, rec, valid ? std::optional(day_code(m->year, m->month, m->day)) : std::nullopt);
        } catch (const TarvoError&) {
            return rel::set_day_code(f, rec, std::nullopt);  // before or beyond what the field holds
        }
    }
    case TypeFamily::Timestamp: {
        std::optional<odbc::Cursor::Moment> m = row.moment(column);
        if (!m || !is_valid_date(m->year, m->month, m->day)) return rel::set_date_time(f, rec, std::nullopt);
        // The timestamp counts tenths of a second from the day code. For 10:30:15.25, minutes and
        // seconds add 30*600 + 15*10 = 18150 tenths, and 250000000/100000000 = 2 more, so further
        // digits of the fraction are dropped, not rounded.
        std::int64_t t = std::int64_t(day_code(m->year, m->month, m->day)) * kTenthsPerDay + m->hour * kTenthsPerHour +
                         m->minute * 600 + m->second * 10 + static_cast<std::int64_t>(m->fraction / 100000000);
        try {
            return rel::set_date_time(f, rec, t);
        } catch (const TarvoError&) {
            return rel::set_date_time(f, rec, std::nullopt);
        }
    }
    default: {
        std::optional<std::string_view> v = row.text(column);
        // NULL is written as an empty string, so a NULL text and an empty text cannot be told
        // apart afterwards.
        rel::set_text(f, rec, v ? from_utf8(*v) : std::string());
    }
    }
}

// This reverses put_value for the same family. Numbers, dates and timestamps give nullopt for an
// empty field, while text always gives a string (possibly empty) with trailing blanks trimmed
// before to_utf8.
std::optional<std::string> take_value(const rel::FieldDescriptor& f, TypeFamily family, const std::uint8_t* rec) {
    char buf[48];
    switch (family) {
    case TypeFamily::Integer: case TypeFamily::Decimal: case TypeFamily::Floating: {
        std::optional<Number> n = rel::get_number_value(f, rec);
        if (!n) return std::nullopt;
        return n->to_string();
    }
    case TypeFamily::Date: {
        std::optional<std::int32_t> c = rel::get_day_code(f, rec);
        if (!c) return std::nullopt;
        CalendarDate d = day_code_date(*c);
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
        return std::string(buf);
    }
    case TypeFamily::Timestamp: {
        std::optional<std::int64_t> t = rel::get_date_time(f, rec);
        if (!t) return std::nullopt;
        // Splits the tenths into a day code and a time of day. For example, rest % 600 = 152 gives
        // 15 seconds and the single fraction digit ".2".
        std::int64_t day = *t / kTenthsPerDay, rest = *t % kTenthsPerDay;
        CalendarDate d = day_code_date(static_cast<std::int32_t>(day));
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, int(rest / kTenthsPerHour),
                      int(rest % kTenthsPerHour / 600), int(rest % 600 / 10));
        std::string out = buf;
        if (rest % 10) out += "." + std::to_string(rest % 10);
        return out;
    }
    default: {
        std::string text = rel::get_text(f, rec);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return to_utf8(text);
    }
    }
}

// Integers and moments are formatted here, and the driver's text for other families is returned
// unchanged. Only that text path can clear `exact`, and nothing here sets it back to true, so the
// caller must set it to true first.
std::optional<std::string> fetched_text(TypeFamily family, const odbc::Cursor& row, std::size_t column, bool& exact) {
    switch (family) {
    case TypeFamily::Integer: {
        std::optional<std::int64_t> v = row.integer(column);
        if (!v) return std::nullopt;
        return std::to_string(*v);
    }
    case TypeFamily::Date: case TypeFamily::Timestamp: {
        std::optional<odbc::Cursor::Moment> m = row.moment(column);
        if (!m) return std::nullopt;
        return moment_text(*m, family == TypeFamily::Timestamp);
    }
    default: {
        std::optional<std::string_view> v = row.text(column);
        if (!v) return std::nullopt;
        if (row.truncated(column)) exact = false;
        return std::string(*v);
    }
    }
}

}  // namespace tarvo::odbc_rel
