/*
 * Fills a fetched block's rows into fixed-length records, one column at a time. The constructor
 * fixes a plan per field from the column's type family and the field's value class, and the plan
 * falls back to General when they do not pair. fill_column then checks how the column was actually
 * bound and keeps the fast way only when the binding matches. Otherwise it selects each row on the
 * cursor and calls put_value. The code-page table and the scratch buffer persist across calls, so
 * characters looked up once are reused for later blocks.
 */
#include "relations/odbc/block_records.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "host/messages/tarvo_error.h"
#include "platform/codepages/code_page.h"
#include "relations/codecs/field_codec.h"
#include "relations/odbc/column_values.h"
#include "relations/structure/field_kinds.h"

namespace tarvo::odbc_rel {

using odbc::Cursor;
using odbc::TypeFamily;

namespace {

constexpr int kMostDigits = 18;  // what an int64 holds whatever the digits

// Powers 10^0 to 10^18, built at compile time; 10^18 is below 2^63, so no entry overflows.
constexpr auto kPow10 = [] {
    std::array<std::int64_t, kMostDigits + 1> p{};
    p[0] = 1;
    for (int i = 1; i <= kMostDigits; ++i) p[i] = p[i - 1] * 10;
    return p;
}();

// A number into its field; one the field cannot hold leaves it empty.
void put_scaled(const rel::FieldDescriptor& f, std::uint8_t* rec, std::int64_t scaled) {
    // set_number throws TarvoError for a value its field cannot hold; the catch stores an empty
    // value instead of passing the error up.
    try {
        rel::set_number(f, rec, scaled);
    } catch (const TarvoError&) {
        rel::set_number(f, rec, std::nullopt);
    }
}

// The driver's text of a decimal ("-123.45") as an integer scaled to
// `decimals` places, halves rounded away from zero. False for what is not
// plainly such a text or has more than 18 digits: the general way reads it.
bool decimal_text(const char* p, std::size_t n, int decimals, std::int64_t& out) {
    // Trace of "-1234.505" with 2 decimals: the sign is taken off, then the digits give v=1234505,
    // digits=7 and fraction=3.
    const char* end = p + n;
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    std::uint64_t v = 0;
    int digits = 0, fraction = -1;
    bool any = false;
    for (; p < end; ++p) {
        const char c = *p;
        if (c == '.') {
            if (fraction >= 0) return false;
            fraction = 0;
            continue;
        }
        if (c < '0' || c > '9') return false;
        any = true;
        if (fraction >= 0) ++fraction;
        // fraction is still counted for skipped zeros. For "0.005", v ends as 5 with fraction 3,
        // so only the nonzero part uses up the 18-digit allowance.
        if (v == 0 && c == '0') continue;  // leading zeros add no digit
        if (++digits > kMostDigits) return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    // With no digit at all, as in "", "-" or ".", the text goes to the general way.
    if (!any) return false;
    if (fraction < 0) fraction = 0;
    if (fraction <= decimals) {
        // Scaled up: the digits it then has must still be 18 at most.
        if (fraction > kMostDigits || digits + (decimals - fraction) > kMostDigits) return false;
        v *= static_cast<std::uint64_t>(kPow10[decimals - fraction]);
    } else {
        // A long fraction such as "0.0000000000000000000001" with 2 decimals needs 10^20 and so
        // goes to the general way.
        if (fraction - decimals > kMostDigits) return false;
        const auto den = static_cast<std::uint64_t>(kPow10[fraction - decimals]);
        const std::uint64_t q = v / den, r = v % den;
        // For "-1234.505": den=10, q=123450, r=5, and 2r >= den rounds up to 123451. The sign is
        // applied afterwards, so halves round away from zero.
        v = q + (2 * r >= den ? 1 : 0);
    }
    out = negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
    return true;
}

// A value's length as the driver gave it, within its buffer.
std::size_t text_length(const char* at, long length, std::size_t width) {
    // A negative length means the driver gave none, so the terminator decides. A reported length
    // may exceed what the buffer kept, so it is capped at width - 1, the bytes before the
    // terminator.
    if (length < 0) return std::strlen(at);
    return std::min<std::size_t>(static_cast<std::size_t>(length), width - 1);
}

}  // namespace

BlockRecords::BlockRecords(const rel::RelationStructure& s, const std::vector<TypeFamily>& families)
    : page_bytes_(0x10000, -1) {
    std::size_t longest = 0;
    // Plans are made only for fields that have a family; later fields get none, and fill never
    // touches them.
    for (std::size_t i = 0; i < families.size() && i < s.fields.size(); ++i) {
        Plan p;
        p.field = &s.fields[i];
        p.family = families[i];
        const rel::FieldDescriptor& f = *p.field;
        const rel::ValueClass cls = rel::value_class(f);
        switch (p.family) {
        case TypeFamily::Text: case TypeFamily::Time: case TypeFamily::Other:
            // Bound as text, and put into a text field as it is.
            if (cls == rel::ValueClass::Text) {
                p.way = Way::Text;
                p.bytes = static_cast<std::size_t>(f.byte_count());
                if (f.kind() == rel::kRadix40) p.bytes = static_cast<std::size_t>(f.width());
                // p.bytes limits the converted bytes written for this field, and the longest limit
                // sizes the shared scratch_.
                longest = std::max(longest, p.bytes);
            }
            break;
        case TypeFamily::Integer:
            if (cls == rel::ValueClass::Number) p.way = Way::Whole;
            break;
        case TypeFamily::Decimal: case TypeFamily::Floating:
            // Bound as text: plain digits are read here, an exponent the general way.
            if (cls == rel::ValueClass::Number) p.way = Way::Decimal;
            break;
        case TypeFamily::Date:
            if (cls == rel::ValueClass::Date) p.way = Way::Date;
            break;
        case TypeFamily::Timestamp:
            if (cls == rel::ValueClass::DateTime) p.way = Way::Moment;
            break;
        default:
            break;
        }
        // Every paired column gets a plan, General when no case matched, so plans_[i] stays column
        // i's plan.
        plans_.push_back(p);
    }
    scratch_.resize(longest + 4);
}

int BlockRecords::page_byte(char32_t cp) {
    // A reference into the table, so a byte found here is kept for every later call.
    std::int16_t& b = page_bytes_[cp];
    if (b < 0) {
        // Found as the general conversion finds it, so both agree on every character.
        std::string one;
        append_utf8(one, cp);
        b = static_cast<std::uint8_t>(from_utf8(one)[0]);
    }
    return b;
}

std::size_t BlockRecords::from_utf8_into(const char* text, std::size_t n, char* out, std::size_t room) {
    std::size_t i = 0, k = 0;
    while (i < n && k < room) {
        const auto c = static_cast<unsigned char>(text[i]);
        // ASCII also goes through the table, so each byte agrees with from_utf8 on the relation's
        // page.
        if (c < 0x80) {
            out[k++] = static_cast<char>(page_byte(c));
            ++i;
            continue;
        }
        char32_t cp;
        std::size_t extra;
        // Any other byte, such as a lone continuation or 0xF8 and above, becomes '?' and only that
        // byte is consumed.
        if ((c & 0xE0) == 0xC0) cp = c & 0x1F, extra = 1;
        else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, extra = 2;
        else if ((c & 0xF8) == 0xF0) cp = c & 0x07, extra = 3;
        else {
            out[k++] = '?';
            ++i;
            continue;
        }
        // Requires all continuation bytes before n. For "\xE2\x82" (n=2, extra=2), 2 < 2 fails, so
        // '?' is written and the next byte is tried alone.
        bool whole = i + extra < n;
        for (std::size_t j = 1; whole && j <= extra; ++j) {
            const auto cc = static_cast<unsigned char>(text[i + j]);
            if ((cc & 0xC0) != 0x80) whole = false;
            else cp = (cp << 6) | (cc & 0x3F);
        }
        if (!whole) {
            out[k++] = '?';
            ++i;
            continue;
        }
        // Four-byte characters fall outside the table and are converted directly each time; only
        // their first output byte is kept.
        if (cp < 0x10000) {
            out[k++] = static_cast<char>(page_byte(cp));
        } else {
            out[k++] = from_utf8(std::string_view(text + i, extra + 1))[0];
        }
        i += extra + 1;
    }
    return k;
}

void BlockRecords::fill(Cursor& block, std::uint8_t* records, std::size_t record_length) {
    const std::size_t rows = block.block_size();
    for (std::size_t c = 0; c < plans_.size(); ++c)
        fill_column(c, block.column_array(c), rows, records, record_length, &block);
}

void BlockRecords::fill_column(std::size_t column, const Cursor::ColumnArray& a, std::size_t rows, std::uint8_t* records,
                               std::size_t record_length, Cursor* cursor) {
    const Plan& p = plans_[column];
    const rel::FieldDescriptor& f = *p.field;
    const long* lengths = a.lengths;
    Way way = p.way;
    // The fast ways read the values as bound; bound otherwise, the general way.
    if ((way == Way::Whole && a.bound != Cursor::Bound::Whole) || (way == Way::Date && a.bound != Cursor::Bound::Date) ||
        (way == Way::Moment && a.bound != Cursor::Bound::Moment) ||
        ((way == Way::Text || way == Way::Decimal) && a.bound != Cursor::Bound::Text))
        way = Way::General;
    // put_value reads the column from the cursor's selected row, so the row is selected first.
    auto general = [&](std::size_t r) {
        cursor->select_row(r);
        put_value(f, p.family, records + r * record_length, *cursor, column);
    };
    switch (way) {
    case Way::Text:
        for (std::size_t r = 0; r < rows; ++r) {
            std::uint8_t* rec = records + r * record_length;
            if (lengths[r] == Cursor::kNull) {
                rel::set_text(f, rec, {});
                continue;
            }
            const char* at = a.values + r * a.width;
            // Converted into scratch_ and cut to the field's bytes, then stored with set_text.
            const std::size_t k = from_utf8_into(at, text_length(at, lengths[r], a.width), scratch_.data(), p.bytes);
            rel::set_text(f, rec, std::string_view(scratch_.data(), k));
        }
        return;
    case Way::Whole: {
        const int decimals = f.decimals();
        for (std::size_t r = 0; r < rows; ++r) {
            std::uint8_t* rec = records + r * record_length;
            if (lengths[r] == Cursor::kNull) {
                rel::set_number(f, rec, std::nullopt);
                continue;
            }
            std::int64_t v;
            // Copied rather than read in place, because a.values is a byte array with stride
            // a.width.
            std::memcpy(&v, a.values + r * a.width, sizeof v);
            if (decimals == 0) {
                put_scaled(f, rec, v);
                continue;
            }
            // The product is taken in 128 bits because scaling can pass int64. For example,
            // INT64_MAX times 100 is out of range and is stored empty. The clamp keeps the table
            // index within 0..18.
            const __int128 scaled = static_cast<__int128>(v) * kPow10[std::min(decimals, kMostDigits)];
            if (scaled > INT64_MAX || scaled < INT64_MIN) rel::set_number(f, rec, std::nullopt);
            else put_scaled(f, rec, static_cast<std::int64_t>(scaled));
        }
        return;
    }
    case Way::Decimal: {
        const int decimals = f.decimals();
        for (std::size_t r = 0; r < rows; ++r) {
            std::uint8_t* rec = records + r * record_length;
            if (lengths[r] == Cursor::kNull) {
                rel::set_number(f, rec, std::nullopt);
                continue;
            }
            const char* at = a.values + r * a.width;
            std::int64_t scaled;
            const std::size_t n = text_length(at, lengths[r], a.width);
            // Texts decimal_text refuses, such as "1e3" or " 12", go to put_number_text as they
            // stand.
            if (decimal_text(at, n, decimals, scaled)) put_scaled(f, rec, scaled);
            else put_number_text(f, rec, std::string_view(at, n));
        }
        return;
    }
    case Way::Date:
        for (std::size_t r = 0; r < rows; ++r) {
            std::uint8_t* rec = records + r * record_length;
            Cursor::DateValue d;
            std::memcpy(&d, a.values + r * a.width, sizeof d);
            const rel::CivilDate day{d.year, d.month, d.day};
            // valid_date rejects impossible days such as 2023-02-29, which are stored empty.
            if (lengths[r] == Cursor::kNull || !rel::valid_date(day)) {
                rel::set_date(f, rec, std::nullopt);
                continue;
            }
            try {
                rel::set_date(f, rec, day);
            } catch (const TarvoError&) {
                rel::set_date(f, rec, std::nullopt);  // before or beyond what the field holds
            }
        }
        return;
    case Way::Moment:
        for (std::size_t r = 0; r < rows; ++r) {
            std::uint8_t* rec = records + r * record_length;
            Cursor::MomentValue m;
            std::memcpy(&m, a.values + r * a.width, sizeof m);
            if (lengths[r] == Cursor::kNull || !rel::valid_date({m.year, m.month, m.day})) {
                rel::set_datetime(f, rec, std::nullopt);
                continue;
            }
            try {
                rel::set_datetime(f, rec, rel::DateTime{m.year, m.month, m.day, m.hour, m.minute, m.second,
                                                        static_cast<int>(m.fraction / 100000000)});
            } catch (const TarvoError&) {
                rel::set_datetime(f, rec, std::nullopt);
            }
        }
        return;
    case Way::General:
        if (!cursor) return;
        for (std::size_t r = 0; r < rows; ++r) general(r);
        return;
    }
}

}  // namespace tarvo::odbc_rel
