/*
 * Carries one field's value from a record of one layout into a field of another, between dBase
 * fields and fields of this system. A dBase field is a kChars field whose subtype is its type
 * letter. copy_value chooses its path by the target's letter: numbers, dates, logicals and
 * date-times become right- or left-aligned text within the target's width; C takes the source as
 * text; a target without a letter receives a number, date, date-time or text read from the source.
 * The readers in the unnamed namespace return nothing for a blank or unreadable source, and that
 * is written as a blank or empty field.
 */
#include "relations/foreign/dbase_values.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "host/messages/tarvo_error.h"
#include "language/values/text_number.h"
#include "relations/codecs/field_codec.h"
#include "relations/codecs/field_values.h"

namespace tarvo::foreign {

namespace {

// kN to kY must stay contiguous and above kC, because typed_text tests a range.
enum Letter { kC = 1, kN = 2, kD = 3, kF = 4, kL = 5, kI = 6, kT = 7, kB = 8, kY = 9 };

// A field that is not kChars gets 0, which matches no letter, so every letter test below is false
// for it.
int letter(const rel::FieldDescriptor& f) { return f.kind() == rel::kChars ? f.subtype() : 0; }
bool numeric(int l) { return l == kN || l == kF || l == kI || l == kB || l == kY; }

// Blanks and NUL bytes are trimmed from both ends: "  12.50\0\0" gives "12.50", and a field of
// blanks gives "".
std::string raw_text(const rel::FieldDescriptor& f, const std::uint8_t* rec) {
    const std::uint8_t* p = rec + f.first_byte();
    int b = 0, e = f.width();
    while (b < e && (p[b] == ' ' || p[b] == 0)) ++b;
    while (e > b && (p[e - 1] == ' ' || p[e - 1] == 0)) --e;
    return std::string(reinterpret_cast<const char*>(p + b), static_cast<std::size_t>(e - b));
}

// The whole width is blanked first, so text too long for the field throws 118 and leaves the field
// blank. Right alignment puts "-3.00" into a width of 8 as "   -3.00".
void put_text(const rel::FieldDescriptor& f, std::uint8_t* rec, const std::string& text, bool right) {
    std::uint8_t* p = rec + f.first_byte();
    const int n = f.width();
    std::memset(p, ' ', static_cast<std::size_t>(n));
    if (static_cast<int>(text.size()) > n) throw TarvoError(118, f.name + ": " + text);
    std::memcpy(p + (right ? n - static_cast<int>(text.size()) : 0), text.data(), text.size());
}

std::optional<Number> number_of(const rel::RelationStructure& s, const rel::FieldDescriptor& f, const std::uint8_t* rec) {
    if (f.kind() == rel::kChars || f.kind() == rel::kTextSep || f.kind() == rel::kCharsSep) {
        std::string t = raw_text(f, rec);
        if (t.empty()) return std::nullopt;
        // A logical gives 1 for a leading T, t, Y or y and 0 for any other non-blank text, so "F"
        // and "?" both give 0.
        if (letter(f) == kL) return Number::integer(t[0] == 'T' || t[0] == 't' || t[0] == 'Y' || t[0] == 'y' ? 1 : 0);
        return text_to_number(t, {true, false});
    }
    switch (rel::value_class(f)) {
    case rel::ValueClass::Number: return rel::get_number_value(f, rec);
    default: break;
    }
    (void)s;
    return std::nullopt;
}

std::optional<rel::CivilDate> date_of(const rel::FieldDescriptor& f, const std::uint8_t* rec) {
    if (f.kind() == rel::kChars) {
        std::string t = raw_text(f, rec);
        int y = 0, m = 0, d = 0;
        // "20250214" matches the first form. For "14.02.2025", sscanf stops at the '.' after one
        // number, so the second form reads 2025-02-14. Either form counts only if valid_date
        // accepts it.
        if (t.size() >= 8 && std::sscanf(t.c_str(), "%4d%2d%2d", &y, &m, &d) == 3) {
            rel::CivilDate c{y, m, d};
            if (rel::valid_date(c)) return c;
        }
        if (t.size() >= 10 && std::sscanf(t.c_str(), "%2d.%2d.%4d", &d, &m, &y) == 3) {
            rel::CivilDate c{y, m, d};
            if (rel::valid_date(c)) return c;
        }
        return std::nullopt;
    }
    if (rel::value_class(f) == rel::ValueClass::Date) return rel::get_date(f, rec);
    if (rel::value_class(f) == rel::ValueClass::DateTime) {
        auto t = rel::get_datetime(f, rec);
        if (!t) return std::nullopt;
        return rel::CivilDate{t->year, t->month, t->day};
    }
    return std::nullopt;
}

std::optional<rel::DateTime> datetime_of(const rel::FieldDescriptor& f, const std::uint8_t* rec) {
    if (f.kind() == rel::kChars) {
        std::string t = raw_text(f, rec);
        rel::DateTime v;
        int tenth = 0;
        // At least year, month and day are needed; the tenth is taken only when all seven numbers
        // were read.
        int got = std::sscanf(t.c_str(), "%4d%2d%2d%2d%2d%2d%1d", &v.year, &v.month, &v.day, &v.hour, &v.minute, &v.second, &tenth);
        if (got < 3 || !rel::valid_date({v.year, v.month, v.day})) return std::nullopt;
        v.tenth = got == 7 ? tenth : 0;
        return v;
    }
    if (rel::value_class(f) == rel::ValueClass::DateTime) return rel::get_datetime(f, rec);
    if (auto d = date_of(f, rec)) return rel::DateTime{d->year, d->month, d->day, 0, 0, 0, 0};
    return std::nullopt;
}

std::string text_of(const rel::RelationStructure& s, const rel::FieldDescriptor& f, const std::uint8_t* rec) {
    switch (rel::value_class(f)) {
    case rel::ValueClass::Text: return rel::get_text(f, rec);
    case rel::ValueClass::Outside: return {};
    // Other value classes are formatted and trimmed of blanks at both ends; a formatted value of
    // blanks only gives "".
    default: {
        std::string t = rel::format_field(s, f, rec);
        std::size_t b = t.find_first_not_of(' ');
        return b == std::string::npos ? std::string() : t.substr(b, t.find_last_not_of(' ') - b + 1);
    }
    }
}

}  // namespace

// True for N through Y, so for every letter but C, and false for fields without a letter.
bool typed_text(const rel::FieldDescriptor& f) { return letter(f) >= kN && letter(f) <= kY; }

void copy_value(const rel::RelationStructure& from_s, const rel::FieldDescriptor& from, const std::uint8_t* src,
                const rel::FieldDescriptor& to, std::uint8_t* dst) {
    const int l = letter(to);
    if (numeric(l)) {
        std::optional<Number> v = number_of(from_s, from, src);
        if (!v) return put_text(to, dst, {}, true);
        // The number is rescaled to the target's decimals (none for I) and right-aligned; a result
        // wider than the field throws 118.
        put_text(to, dst, v->rescaled(l == kI ? 0 : to.decimals(), true).to_string(), true);
        return;
    }
    if (l == kD) {
        auto d = date_of(from, src);
        char buf[16] = "";
        // The modulo keeps the text to eight digits; a source without a valid date leaves the
        // field blank.
        if (d) std::snprintf(buf, sizeof buf, "%04d%02d%02d", d->year % 10000, d->month % 100, d->day % 100);
        return put_text(to, dst, buf, false);
    }
    if (l == kL) {
        if (letter(from) == kL) return put_text(to, dst, raw_text(from, src).substr(0, 1), false);
        auto v = number_of(from_s, from, src);
        // A non-logical source gives F for zero and T for any other number; a blank or unreadable
        // source leaves the field blank.
        return put_text(to, dst, v ? (v->is_zero() ? "F" : "T") : "", false);
    }
    if (l == kT || (l == kC && rel::value_class(from) == rel::ValueClass::DateTime)) {
        auto t = datetime_of(from, src);
        char buf[32] = "";
        if (t)
            std::snprintf(buf, sizeof buf, to.width() >= 15 ? "%04d%02d%02d%02d%02d%02d%d" : "%04d%02d%02d%02d%02d%02d",
                          t->year % 10000, t->month % 100, t->day % 100, t->hour % 100, t->minute % 100, t->second % 100, t->tenth % 10);
        std::string text = buf;
        return put_text(to, dst, text.substr(0, static_cast<std::size_t>(to.width())), false);
    }
    if (l == kC) {
        std::string t = text_of(from_s, from, src);
        return rel::set_text(to, dst, t.substr(0, static_cast<std::size_t>(to.width())));
    }
    // Into a field of this system from a dBase field.
    switch (rel::value_class(to)) {
    case rel::ValueClass::Number:
        rel::set_number_value(to, dst, number_of(from_s, from, src));
        return;
    case rel::ValueClass::Date:
        rel::set_date(to, dst, date_of(from, src));
        return;
    case rel::ValueClass::DateTime:
        rel::set_datetime(to, dst, datetime_of(from, src));
        return;
    case rel::ValueClass::Text:
        // A target without a letter receives the trimmed bytes of a text source.
        rel::set_text(to, dst, raw_text(from, src));
        return;
    default:
        return;
    }
}

}  // namespace tarvo::foreign
