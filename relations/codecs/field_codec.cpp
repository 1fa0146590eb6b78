/*
 * Encodes and decodes single field values inside a raw record buffer, choosing the layout from a
 * FieldDescriptor's kind, subtype, word position, offset and width. Positions count 16-bit words,
 * read and written with get16/put16 and get32/put32. Bit, nibble and radix-40 fields pack several
 * values into a word, while character, text-number and text-date fields use plain bytes from
 * first_byte(). Most kinds mark an empty value with a reserved pattern (0x4000, 1 << 30, the
 * smallest binary value, or zero), which reads back as nullopt. value_class sorts fields into
 * classes, and format_field and parse_field use that class to route to the typed get and set
 * functions; rejected values throw error 118.
 */
#include "relations/codecs/field_codec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "host/messages/tarvo_error.h"
#include "relations/structure/le_bytes.h"

namespace tarvo::rel {

namespace {

// Radix-40 digit d stands for kAlphabet40[d]. Three digits fit one 16-bit word because 40 * 40 *
// 40 = 64000 is below 65536, and digit 0 is a space, so unused positions read as blanks.
constexpr std::string_view kAlphabet40 = " /.-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// First word of a decimal-words field that marks it empty; the remaining words are then written as
// zero.
constexpr std::uint16_t kDecimalEmpty = 0x4000;
// Stored 32-bit value that marks a kDecimal field of subtype 2 empty; set_number refuses it as a
// real value.
constexpr std::int32_t kBinaryEmpty = 1 << 30;

// Every rejected value in this file goes through here, so all such errors share number 118 and
// start with the field's name.
[[noreturn]] void too_big(const FieldDescriptor& f, const std::string& what) {
    throw TarvoError(118, f.name + ": " + what);
}

// There is no overflow check; callers keep n at 18 or below, which an int64_t holds.
std::int64_t pow10(int n) {
    std::int64_t v = 1;
    while (n-- > 0) v *= 10;
    return v;
}

// A field's position counts 16-bit words from the record's start, so word 3 begins at byte 6.
std::uint8_t* word_at(const FieldDescriptor& f, std::uint8_t* rec) { return rec + 2 * f.position; }
const std::uint8_t* word_at(const FieldDescriptor& f, const std::uint8_t* rec) { return rec + 2 * f.position; }

// Bits are counted from the word's top: the shift left drops the offset bits above the field, and
// the shift right drops everything below it. With offset 4 and width 6, the result is bits 11 down
// to 6 of the word.
std::uint32_t get_bits(const FieldDescriptor& f, const std::uint8_t* rec) {
    std::uint32_t w = get16(word_at(f, rec));
    int s = f.offset(), n = f.width();
    return ((w << s) & 0xFFFF) >> (16 - n);
}

// Mirror of get_bits: the value lands 16 - n - s bits up, so offset 4 and width 6 give shift 6 and
// mask 0x0FC0. Bits outside the mask are kept.
void set_bits(const FieldDescriptor& f, std::uint8_t* rec, std::int64_t v) {
    int s = f.offset(), n = f.width();
    if (v < 0 || v >= (std::int64_t{1} << n)) too_big(f, std::to_string(v) + " does not fit " + std::to_string(n) + " bits");
    std::uint32_t shift = 16 - n - s;
    std::uint32_t mask = ((1u << n) - 1) << shift;
    std::uint32_t w = get16(word_at(f, rec));
    w = (w & ~mask) | ((static_cast<std::uint32_t>(v) << shift) & mask);
    put16(word_at(f, rec), w);
}

// Each word after the first adds one base-10000 group of four digits. The first word is read as
// signed and carries the sign, so the words -2 and 7655 give -2 * 10000 + 7655 = -12345. The
// 128-bit sum lets wide fields clamp to the int64_t range instead of wrapping.
std::optional<std::int64_t> get_decimal_words(const FieldDescriptor& f, const std::uint8_t* rec) {
    const std::uint8_t* p = word_at(f, rec);
    int n = f.width();
    if (n <= 0) return std::nullopt;
    std::uint16_t first = get16(p);
    if (first == kDecimalEmpty) return std::nullopt;
    __int128 v = static_cast<std::int16_t>(first);
    for (int i = 1; i < n; ++i) v = v * 10000 + get16(p + 2 * i);
    if (v > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
    if (v < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

void set_decimal_words(const FieldDescriptor& f, std::uint8_t* rec, std::optional<std::int64_t> value) {
    std::uint8_t* p = word_at(f, rec);
    int n = f.width();
    if (!value) {
        put16(p, kDecimalEmpty);
        for (int i = 1; i < n; ++i) put16(p + 2 * i, 0);
        return;
    }
    // Four digits a word; the first word keeps the sign. Nineteen digits or
    // more hold every 64-bit value.
    if (4 * n <= 18) {
        // Only widths of four words or fewer are checked; two words give a cap of 10^8, so up to
        // eight digits on either side of zero.
        const std::int64_t cap = pow10(4 * n);
        if (*value >= cap || *value <= -cap) too_big(f, std::to_string(*value) + " has too many digits");
    }
    std::int64_t v = *value;
    for (int i = n - 1; i >= 1; --i) {
        // Floor division, so that the lower words of a negative number are
        // its digits counted up from the next lower multiple.
        std::int64_t q = v / 10000, r = v % 10000;
        // With two words, -12345 gives q = -1 and r = -2345, corrected to r = 7655 and q = -2,
        // which get_decimal_words reads back as -12345.
        if (r < 0) {
            r += 10000;
            --q;
        }
        v = q;
        put16(p + 2 * i, static_cast<std::uint32_t>(r));
    }
    put16(p, static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
}

// Words are read lowest first and sign-extended from the top stored bit. With three words the
// value is 48 bits, so a set bit 47 fills bits 48 to 63 with ones.
std::int64_t get_signed(const std::uint8_t* p, int words) {
    std::uint64_t v = 0;
    for (int i = 0; i < words; ++i) v |= static_cast<std::uint64_t>(get16(p + 2 * i)) << (16 * i);
    int bits = 16 * words;
    if (bits < 64 && (v >> (bits - 1)) & 1) v |= ~std::uint64_t{0} << bits;
    return static_cast<std::int64_t>(v);
}

// Writes only the low 16 * words bits of the value; the callers check the range first.
void put_signed(std::uint8_t* p, int words, std::int64_t value) {
    auto v = static_cast<std::uint64_t>(value);
    for (int i = 0; i < words; ++i) put16(p + 2 * i, static_cast<std::uint32_t>(v >> (16 * i)) & 0xFFFF);
}

// Smallest value of a binary number of `words` words: its empty value.
std::int64_t binary_min(int words) {
    // One word gives -32768 and two words give -2147483648; kNumber and kFixed18 store this value
    // when empty.
    return words >= 4 ? std::numeric_limits<std::int64_t>::min() : -(std::int64_t{1} << (16 * words - 1));
}

// A word holds four decimal digits, the first in the top nibble. The offset counts nibbles from
// the field's first word, so offset 2 and digit 3 mean nibble 5, which sits in the next word at
// shift 8.
std::uint32_t digit_at(const std::uint8_t* rec, const FieldDescriptor& f, int i) {
    int nib = f.offset() + i;
    std::uint32_t w = get16(rec + 2 * (f.position + nib / 4));
    return (w >> (12 - 4 * (nib % 4))) & 0xF;
}

void set_digit(std::uint8_t* rec, const FieldDescriptor& f, int i, std::uint32_t d) {
    int nib = f.offset() + i;
    std::uint8_t* p = rec + 2 * (f.position + nib / 4);
    int shift = 12 - 4 * (nib % 4);
    std::uint32_t w = get16(p);
    w = (w & ~(0xFu << shift)) | (d << shift);
    put16(p, w);
}

// Uses Gregorian leap years. m must be 1 to 12, which valid_date checks before it calls here.
int days_in_month(int y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
    return kDays[m - 1];
}

bool is_date_kind(const FieldDescriptor& f) {
    return f.kind() == kDate || f.kind() == kDate2;
}

// A fill of ' ' pads short text with spaces; any other fill pads with zero bytes.
int byte_pad(const FieldDescriptor& f) { return f.fill == ' ' ? ' ' : 0; }

// Character fields whose type letter says how their text is read, as in a
// dBase field: N F I B Y a number (right-aligned, its decimals after a
// point), D a date (YYYYMMDD).
bool text_number(const FieldDescriptor& f) {
    // Subtypes 2, 4, 6, 8 and 9 of a character field are read as numbers.
    const int t = f.subtype();
    return f.kind() == kChars && (t == 2 || t == 4 || t == 6 || t == 8 || t == 9);
}
bool text_date(const FieldDescriptor& f) { return f.kind() == kChars && f.subtype() == 3; }

// Returns an integer scaled by the field's decimals. With 2 decimals, "  12.345" collects 1234,
// and the third decimal 5 rounds it to 1235, meaning 12.35. "7" has no point and is scaled up to
// 700.
std::optional<std::int64_t> read_text_number(const FieldDescriptor& f, const std::uint8_t* rec) {
    const std::uint8_t* p = rec + f.first_byte();
    int i = 0, n = f.width();
    while (i < n && (p[i] == ' ' || p[i] == 0)) ++i;
    bool negative = false;
    if (i < n && (p[i] == '-' || p[i] == '+')) negative = p[i++] == '-';
    std::int64_t v = 0;
    int digits = 0, decimals = -1;
    for (; i < n && ((p[i] >= '0' && p[i] <= '9') || (p[i] == '.' && decimals < 0)); ++i) {
        if (p[i] == '.') { decimals = 0; continue; }
        if (decimals >= f.decimals()) {
            // A further decimal rounds the value (halves away from zero).
            if (decimals == f.decimals() && p[i] >= '5') ++v;
            ++decimals;
            continue;
        }
        // More than 18 kept digits would not fit an int64_t, so such text reads as empty.
        if (++digits > 18) return std::nullopt;
        v = v * 10 + (p[i] - '0');
        if (decimals >= 0) ++decimals;
    }
    while (i < n && (p[i] == ' ' || p[i] == 0)) ++i;
    if (i < n || (digits == 0 && decimals <= 0)) return std::nullopt;  // blank, or not a number (a '*' overflow)
    // decimals is -1 when no point was seen and otherwise counts kept decimals, so the value is
    // padded with zeros up to the field's scale.
    for (int d = std::max(decimals, 0); d < f.decimals(); ++d) v *= 10;
    return negative ? -v : v;
}

// Blanks the whole field first, so an empty value leaves only spaces. The integer is split at the
// field's scale and right-aligned: with 2 decimals, -5 becomes "-0.05". Taking the magnitude as
// unsigned lets the smallest int64_t negate too.
void write_text_number(const FieldDescriptor& f, std::uint8_t* rec, std::optional<std::int64_t> v) {
    std::uint8_t* p = rec + f.first_byte();
    const int n = f.width();
    std::memset(p, ' ', static_cast<std::size_t>(n));
    if (!v) return;
    std::string t;
    const std::uint64_t a = *v < 0 ? 0 - static_cast<std::uint64_t>(*v) : static_cast<std::uint64_t>(*v);
    const int dec = f.decimals();
    if (dec == 0) {
        t = std::to_string(a);
    } else {
        const std::uint64_t scale = static_cast<std::uint64_t>(pow10(dec));
        std::string frac = std::to_string(a % scale);
        t = std::to_string(a / scale) + "." + std::string(static_cast<std::size_t>(dec) - frac.size(), '0') + frac;
    }
    if (*v < 0) t = "-" + t;
    if (static_cast<int>(t.size()) > n) too_big(f, t + " is wider than the field");
    std::memcpy(p + n - static_cast<int>(t.size()), t.data(), t.size());
}

}  // namespace

// The month is checked first, so days_in_month never indexes its table out of range.
bool valid_date(const CivilDate& d) {
    return d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= days_in_month(d.year, d.month);
}

// The class chosen here decides which typed functions format_field and parse_field call for the
// field.
ValueClass value_class(const FieldDescriptor& f) {
    switch (f.kind()) {
    case kBits: case kDecimal: case kDigits: case kEnum: case kNumber: case kFixed18: case kCounter12:
        return ValueClass::Number;
    case kComputed:
        return f.subtype() == 0 ? ValueClass::Number : ValueClass::Text;
    case kDate: case kDate2: return ValueClass::Date;
    case kMonth: case kMonth1900: return ValueClass::Month;
    case kDateTime: return ValueClass::DateTime;
    case kText: case kObject: case kFileRef: case kMemo: return ValueClass::Outside;
    case kVarChars: return ValueClass::VarText;
    case kChars: return text_number(f) ? ValueClass::Number : text_date(f) ? ValueClass::Date : ValueClass::Text;
    default: return ValueClass::Text;
    }
}

// Bit, digit, counter and kDate kinds always give a number, a kDate as its raw packed word; only
// kinds with an empty pattern can give nullopt. Unlisted kinds, and computed or character fields
// of other subtypes, throw.
std::optional<std::int64_t> get_number(const FieldDescriptor& f, const std::uint8_t* rec) {
    const std::uint8_t* p = word_at(f, rec);
    switch (f.kind()) {
    case kBits: case kEnum: case kMonth: case kMonth1900:
        return get_bits(f, rec);
    case kDecimal:
        if (f.subtype() == 0) return get_decimal_words(f, rec);
        {
            // Decimal subtypes other than 0 hold one signed 32-bit value; only subtype 2 has an
            // empty value.
            auto v = static_cast<std::int32_t>(get32(p));
            if (f.subtype() == 2 && v == kBinaryEmpty) return std::nullopt;
            return v;
        }
    case kComputed:
        if (f.subtype() == 0) return get_decimal_words(f, rec);
        break;
    case kDigits: {
        std::int64_t v = 0;
        // A nibble above 9 is read as 9.
        for (int i = 0; i < f.width(); ++i) v = v * 10 + std::min<std::uint32_t>(digit_at(rec, f, i), 9);
        return v;
    }
    case kNumber: {
        std::int64_t v = get_signed(p, f.width());
        if (v == binary_min(f.width())) return std::nullopt;
        return v;
    }
    case kFixed18: {
        std::int64_t v = get_signed(p, 4);
        if (v == binary_min(4)) return std::nullopt;
        return v;
    }
    case kCounter12:
        return get_signed(p, 3);
    case kDate: case kDate2:
        return get16(p);
    case kChars:
        if (text_number(f)) return read_text_number(f, rec);
        break;
    default:
        break;
    }
    throw TarvoError(118, f.name + ": not a number field");
}

void set_number(const FieldDescriptor& f, std::uint8_t* rec, std::optional<std::int64_t> v) {
    std::uint8_t* p = word_at(f, rec);
    switch (f.kind()) {
    case kBits: case kEnum: case kMonth: case kMonth1900:
        // Subtype 1 bit fields hold a time of day as HHMM, so 2360 fails because its minutes
        // exceed 59 and 2400 fails because its hours exceed 23. set_bits then checks the bit
        // width; an empty value is stored as 0.
        if (f.kind() == kBits && f.subtype() == 1 && v && (*v % 100 > 59 || *v / 100 > 23 || *v < 0))
            too_big(f, std::to_string(*v) + " is not a time of day");
        set_bits(f, rec, v.value_or(0));
        return;
    case kDecimal:
        if (f.subtype() == 0) { set_decimal_words(f, rec, v); return; }
        if (!v) {
            // Only subtype 2 has an empty pattern; the other subtypes store zero, which reads back
            // as 0.
            if (f.subtype() != 2) { put32(p, 0); return; }
            put32(p, kBinaryEmpty);
            return;
        }
        if (*v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max() ||
            (f.subtype() == 2 && *v == kBinaryEmpty))
            too_big(f, std::to_string(*v) + " does not fit 32 bits");
        put32(p, static_cast<std::uint32_t>(static_cast<std::int32_t>(*v)));
        return;
    case kComputed:
        if (f.subtype() == 0) { set_decimal_words(f, rec, v); return; }
        break;
    case kDigits: {
        std::int64_t x = v.value_or(0);
        // Widths of 19 digits or more skip the cap, since any non-negative int64_t fits them.
        // Digits are written from the last one back.
        if (x < 0 || (f.width() < 19 && x >= pow10(f.width()))) too_big(f, std::to_string(x) + " does not fit the digits");
        for (int i = f.width() - 1; i >= 0; --i) {
            set_digit(rec, f, i, static_cast<std::uint32_t>(x % 10));
            x /= 10;
        }
        return;
    }
    case kNumber: {
        int w = f.width();
        std::int64_t lo = binary_min(w);
        if (!v) { put_signed(p, w, lo); return; }
        // The empty pattern lo is excluded, so one word accepts -32767 to 32767.
        std::int64_t hi = w >= 4 ? std::numeric_limits<std::int64_t>::max() : -(lo + 1);
        if (*v <= lo || *v > hi) too_big(f, std::to_string(*v) + " does not fit");
        put_signed(p, w, *v);
        return;
    }
    case kFixed18:
        if (!v) { put_signed(p, 4, binary_min(4)); return; }
        // The value takes four words but is limited to 18 digits either way; the empty pattern is
        // the int64_t minimum.
        if (*v >= pow10(18) || *v <= -pow10(18)) too_big(f, std::to_string(*v) + " has more than 18 digits");
        put_signed(p, 4, *v);
        return;
    case kCounter12: {
        std::int64_t x = v.value_or(0);
        // Twelve digits are stored in three words. There is no empty pattern, so an empty value
        // writes zero.
        if (x >= pow10(12) || x <= -pow10(12)) too_big(f, std::to_string(x) + " has more than 12 digits");
        put_signed(p, 3, x);
        return;
    }
    case kChars:
        if (text_number(f)) { write_text_number(f, rec, v); return; }
        break;
    default:
        break;
    }
    throw TarvoError(118, f.name + ": not a number field");
}

// Radix-40 character i comes from word i / 3, lowest digit first: w % 40, then w / 40 % 40, then w
// / 1600 % 40. Both branches drop trailing spaces and NULs.
std::string get_text(const FieldDescriptor& f, const std::uint8_t* rec) {
    std::string out;
    if (f.kind() == kRadix40) {
        const std::uint8_t* p = word_at(f, rec);
        int n = f.width();
        out.resize(n);
        for (int i = 0; i < n; ++i) {
            std::uint32_t w = get16(p + 2 * (i / 3));
            std::uint32_t d = i % 3 == 0 ? w % 40 : i % 3 == 1 ? (w / 40) % 40 : (w / 1600) % 40;
            out[i] = kAlphabet40[d];
        }
    } else {
        out.assign(reinterpret_cast<const char*>(rec + f.first_byte()), f.byte_count());
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\0')) out.pop_back();
    return out;
}

void set_text(const FieldDescriptor& f, std::uint8_t* rec, std::string_view text) {
    if (f.kind() == kRadix40) {
        std::uint8_t* p = word_at(f, rec);
        int n = f.width();
        // Each word packs three characters, lowest digit first. Lowercase letters become
        // uppercase, positions past the text count as spaces, and a character outside the alphabet
        // is stored as digit 0, a space.
        for (int w = 0; w < (n + 2) / 3; ++w) {
            std::uint32_t v = 0, mul = 1;
            for (int k = 0; k < 3; ++k) {
                std::size_t i = static_cast<std::size_t>(3 * w + k);
                char c = i < text.size() ? text[i] : ' ';
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                std::size_t d = kAlphabet40.find(c);
                v += static_cast<std::uint32_t>(d == std::string_view::npos ? 0 : d) * mul;
                mul *= 40;
            }
            put16(p + 2 * w, v);
        }
        return;
    }
    // Other kinds copy raw bytes, cutting the text at byte_count() and padding the rest as
    // byte_pad says.
    int n = f.byte_count();
    std::uint8_t* p = rec + f.first_byte();
    std::size_t k = std::min<std::size_t>(text.size(), n);
    std::memcpy(p, text.data(), k);
    std::memset(p + k, byte_pad(f), n - k);
}

// Reads three layouts. An empty pattern gives nullopt, and so does a text date that is blank, not
// all digits, or not a real date; other kinds throw.
std::optional<CivilDate> get_date(const FieldDescriptor& f, const std::uint8_t* rec) {
    const std::uint8_t* p = word_at(f, rec);
    // The first word holds the year and the second ((month - 1) * 31 + day - 1) * 24 + hour. For
    // 15 March that is (2 * 31 + 14) * 24 = 1824 plus the hour; 1824 / 24 = 76 gives month 76 / 31
    // + 1 = 3 and day 76 % 31 + 1 = 15.
    if (f.kind() == kDateTime || (f.kind() == kDate2 && f.subtype() == 1)) {
        std::uint32_t y = get16(p), md = get16(p + 2);
        if (y == 0 && md == 0) return std::nullopt;
        md /= 24;
        return CivilDate{static_cast<int>(y), static_cast<int>(md / 31 + 1), static_cast<int>(md % 31 + 1)};
    }
    if (text_date(f)) {
        const std::uint8_t* t = rec + f.first_byte();
        if (f.width() < 8) return std::nullopt;
        int parts[3] = {0, 0, 0};
        const int widths[3] = {4, 2, 2};
        for (int k = 0, at = 0; k < 3; at += widths[k++])
            for (int j = 0; j < widths[k]; ++j) {
                if (t[at + j] < '0' || t[at + j] > '9') return std::nullopt;  // blank or not a date
                parts[k] = parts[k] * 10 + (t[at + j] - '0');
            }
        CivilDate d{parts[0], parts[1], parts[2]};
        if (!valid_date(d)) return std::nullopt;
        return d;
    }
    if (!is_date_kind(f)) throw TarvoError(118, f.name + ": not a date field");
    // One word holds ((year - 1900) * 12 + month - 1) * 31 + day - 1, with zero meaning empty.
    // Each month gets 31 slots, so the word is not a day count.
    std::uint32_t v = get16(p);
    if (v == 0) return std::nullopt;
    return CivilDate{static_cast<int>(v / 31 / 12 + 1900), static_cast<int>(v / 31 % 12 + 1), static_cast<int>(v % 31 + 1)};
}

void set_date(const FieldDescriptor& f, std::uint8_t* rec, std::optional<CivilDate> d) {
    std::uint8_t* p = word_at(f, rec);
    if (d && !valid_date(*d)) too_big(f, "not a date");
    if (f.kind() == kDateTime || (f.kind() == kDate2 && f.subtype() == 1)) {
        if (!d) {
            put32(p, 0);
            if (f.kind() == kDateTime) put16(p + 4, 0);
            return;
        }
        if (d->year < 1 || d->year > 65535) too_big(f, "year out of range");
        // A date-and-time field keeps the hour already stored, so setting its date leaves the hour
        // alone; kDate2 subtype 1 always stores hour 0.
        std::uint32_t hour = f.kind() == kDateTime ? get16(p + 2) % 24 : 0;
        put16(p, static_cast<std::uint32_t>(d->year));
        put16(p + 2, static_cast<std::uint32_t>(((d->month - 1) * 31 + d->day - 1) * 24) + hour);
        return;
    }
    if (text_date(f)) {
        std::uint8_t* t = rec + f.first_byte();
        std::memset(t, ' ', static_cast<std::size_t>(f.width()));
        if (!d) return;
        if (f.width() < 8 || d->year < 0 || d->year > 9999) too_big(f, "date out of range");
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d%02d%02d", d->year, d->month, d->day);
        std::memcpy(t, buf, 8);
        return;
    }
    if (!is_date_kind(f)) throw TarvoError(118, f.name + ": not a date field");
    if (!d) { put16(p, 0); return; }
    // For example, 31.12.1999 gives (99 * 12 + 11) * 31 + 30 = 37199. Zero is the empty pattern,
    // so 1.1.1900 is refused, and 65535 is 2.3.2076, the last date that fits.
    long v = (static_cast<long>(d->year - 1900) * 12 + d->month - 1) * 31 + d->day - 1;
    if (v <= 0 || v > 0xFFFF) too_big(f, "date " + std::to_string(d->day) + "." + std::to_string(d->month) + "." + std::to_string(d->year) + " out of range");
    put16(p, static_cast<std::uint32_t>(v));
}

// The bits count months from January of the base year. With base 1900, 1203 gives 1203 / 12 = 100
// and 1203 % 12 = 3, so April 2000. There is no empty value.
CivilDate get_month(const FieldDescriptor& f, const std::uint8_t* rec) {
    std::uint32_t v = get_bits(f, rec);
    int base = f.kind() == kMonth1900 ? 1900 : 1840;
    return CivilDate{static_cast<int>(v / 12) + base, static_cast<int>(v % 12) + 1, 1};
}

void set_month(const FieldDescriptor& f, std::uint8_t* rec, int year, int month) {
    int base = f.kind() == kMonth1900 ? 1900 : 1840;
    // A year before the base would make a negative count; set_bits also refuses counts too wide
    // for the field.
    if (month < 1 || month > 12 || year < base) too_big(f, "month out of range");
    set_bits(f, rec, static_cast<std::int64_t>(year - base) * 12 + month - 1);
}

// Three words hold the year, then ((month - 1) * 31 + day - 1) * 24 + hour, then minute * 600 +
// second * 10 + tenth; all three zero means empty. 13:45:07.3 packs as 45 * 600 + 70 + 3 = 27073
// in the third word.
std::optional<DateTime> get_datetime(const FieldDescriptor& f, const std::uint8_t* rec) {
    if (f.kind() != kDateTime) throw TarvoError(118, f.name + ": not a date and time field");
    const std::uint8_t* p = word_at(f, rec);
    std::uint32_t w0 = get16(p), w1 = get16(p + 2), w2 = get16(p + 4);
    if (w0 == 0 && w1 == 0 && w2 == 0) return std::nullopt;
    DateTime t;
    t.year = static_cast<int>(w0);
    t.hour = static_cast<int>(w1 % 24);
    w1 /= 24;
    t.month = static_cast<int>(w1 / 31 + 1);
    t.day = static_cast<int>(w1 % 31 + 1);
    t.minute = static_cast<int>(w2 / 600);
    t.second = static_cast<int>(w2 / 10 % 60);
    t.tenth = static_cast<int>(w2 % 10);
    return t;
}

void set_datetime(const FieldDescriptor& f, std::uint8_t* rec, std::optional<DateTime> t) {
    if (f.kind() != kDateTime) throw TarvoError(118, f.name + ": not a date and time field");
    std::uint8_t* p = word_at(f, rec);
    if (!t) {
        put32(p, 0);
        put16(p + 4, 0);
        return;
    }
    // Every part is range-checked, so the third word never exceeds 59 * 600 + 599 = 35999.
    if (!valid_date({t->year, t->month, t->day}) || t->year < 1 || t->year > 65535 || t->hour < 0 || t->hour > 23 ||
        t->minute < 0 || t->minute > 59 || t->second < 0 || t->second > 59 || t->tenth < 0 || t->tenth > 9)
        too_big(f, "not a date and time");
    put16(p, static_cast<std::uint32_t>(t->year));
    put16(p + 2, static_cast<std::uint32_t>(((t->month - 1) * 31 + t->day - 1) * 24 + t->hour));
    put16(p + 4, static_cast<std::uint32_t>(t->minute * 600 + t->second * 10 + t->tenth));
}

// Eight bytes hold a 32-bit offset followed by a signed 32-bit length.
OutsideRef get_outside(const FieldDescriptor& f, const std::uint8_t* rec) {
    const std::uint8_t* p = word_at(f, rec);
    return {get32(p), static_cast<std::int32_t>(get32(p + 4))};
}

void set_outside(const FieldDescriptor& f, std::uint8_t* rec, OutsideRef r) {
    std::uint8_t* p = word_at(f, rec);
    put32(p, r.offset);
    put32(p + 4, static_cast<std::uint32_t>(r.length));
}

namespace {

// Start of a variable field's text: the area base plus the lengths of the
// variable fields whose length bytes come before its own.
std::size_t var_start(const RelationStructure& s, const FieldDescriptor& f, const std::uint8_t* rec) {
    // aux packs two values: the byte where the variable area begins, in the high 16 bits, and the
    // byte of this field's length, in the low 16. Texts follow one another in the order of their
    // length bytes, so with the area at 100 and one earlier field of length 5, this one starts at
    // 105.
    std::size_t at = f.aux >> 16;
    std::uint32_t mine = f.aux & 0xFFFF;
    for (const auto& g : s.fields)
        if (g.kind() == kVarChars && (g.aux & 0xFFFF) < mine) at += rec[g.aux & 0xFFFF];
    return at;
}

// The area begins at the largest base among the variable fields and holds the sum of all their
// lengths.
std::size_t var_end(const RelationStructure& s, const std::uint8_t* rec) {
    std::size_t end = 0;
    for (const auto& g : s.fields)
        if (g.kind() == kVarChars) end = std::max<std::size_t>(end, g.aux >> 16);
    for (const auto& g : s.fields)
        if (g.kind() == kVarChars) end += rec[g.aux & 0xFFFF];
    return end;
}

}  // namespace

std::string get_var_text(const RelationStructure& s, const FieldDescriptor& f, const std::uint8_t* rec) {
    std::size_t len = rec[f.aux & 0xFFFF];
    std::size_t at = var_start(s, f, rec);
    // A length running past the record gives an empty string rather than a read outside it.
    if (at + len > s.record_bytes) return {};
    return std::string(reinterpret_cast<const char*>(rec + at), len);
}

void set_var_text(const RelationStructure& s, const FieldDescriptor& f, std::uint8_t* rec, std::string_view text) {
    // The length must fit one byte, so the text is cut to the field's width and to 255.
    std::size_t len = std::min<std::size_t>(text.size(), std::min(f.width(), 255));
    std::size_t old = rec[f.aux & 0xFFFF];
    std::size_t at = var_start(s, f, rec);
    std::size_t end = var_end(s, rec);
    // Both checks run before anything moves, so a failure leaves the record as it was.
    if (end > s.record_bytes || at + old > end) throw TarvoError(118, f.name + ": variable area damaged");
    std::size_t tail = end - (at + old);
    if (end - old + len > s.record_bytes) throw TarvoError(118, f.name + ": variable area full");
    // The texts after this one move first, to just past the new text, before it is copied in;
    // growing from 5 to 8 bytes shifts them 3 bytes right. memmove handles the overlap. When the
    // text shrinks, the freed bytes at the area's end are zeroed next.
    std::memmove(rec + at + len, rec + at + old, tail);
    std::memcpy(rec + at, text.data(), len);
    if (old > len) std::memset(rec + at + len + tail, 0, old - len);
    rec[f.aux & 0xFFFF] = static_cast<std::uint8_t>(len);
}

std::string format_field(const RelationStructure& s, const FieldDescriptor& f, const std::uint8_t* rec) {
    char buf[64];
    switch (value_class(f)) {
    case ValueClass::Number: {
        auto v = get_number(f, rec);
        if (!v) return {};
        int dec = f.decimals();
        // A time of day prints as four digits, so 930 shows as "0930".
        if (f.kind() == kBits && f.subtype() == 1) {
            std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(*v));
            return buf;
        }
        if (dec == 0) return std::to_string(*v);
        // The integer is split at the field's scale: with 2 decimals, -1205 prints as "-12.05".
        std::int64_t p = pow10(dec);
        std::uint64_t a = *v < 0 ? 0 - static_cast<std::uint64_t>(*v) : static_cast<std::uint64_t>(*v);
        std::snprintf(buf, sizeof buf, "%s%llu.%0*llu", *v < 0 ? "-" : "", static_cast<unsigned long long>(a / p), dec,
                      static_cast<unsigned long long>(a % p));
        return buf;
    }
    case ValueClass::Date: {
        auto d = get_date(f, rec);
        if (!d) return {};
        std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d->day, d->month, d->year);
        return buf;
    }
    case ValueClass::Month: {
        auto d = get_month(f, rec);
        std::snprintf(buf, sizeof buf, "%02d.%04d", d.month, d.year);
        return buf;
    }
    case ValueClass::DateTime: {
        auto t = get_datetime(f, rec);
        if (!t) return {};
        std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d.%d", t->day, t->month, t->year, t->hour, t->minute,
                      t->second, t->tenth);
        return buf;
    }
    case ValueClass::Outside: return {};
    case ValueClass::VarText: return get_var_text(s, f, rec);
    case ValueClass::Text: return get_text(f, rec);
    }
    return {};
}

namespace {

// Accepts one sign and up to 18 digits; a further digit after seventeen nines is refused before it
// could overflow.
bool parse_int(std::string_view t, long long& out) {
    if (t.empty()) return false;
    bool neg = false;
    std::size_t i = 0;
    if (t[0] == '-' || t[0] == '+') { neg = t[0] == '-'; ++i; }
    if (i >= t.size()) return false;
    long long v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9' || v > 99999999999999999LL) return false;
        v = v * 10 + (t[i] - '0');
    }
    out = neg ? -v : v;
    return true;
}

std::string_view trim(std::string_view t) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    return t;
}

}  // namespace

void parse_field(const RelationStructure& s, const FieldDescriptor& f, std::uint8_t* rec, std::string_view text) {
    // Numbers, dates and months use the trimmed text; text fields get the original, spaces
    // included.
    std::string_view t = trim(text);
    auto bad = [&]() { return TarvoError(118, f.name + ": \"" + std::string(t) + "\""); };
    switch (value_class(f)) {
    case ValueClass::Number: {
        if (t.empty()) { set_number(f, rec, std::nullopt); return; }
        int dec = f.decimals();
        std::string digits(t);
        // Either a point or a comma starts the decimals. The fraction is padded to the field's
        // scale, so with 2 decimals "-3,5" becomes 3 and 50, stored as -350; a fraction longer
        // than the scale is refused.
        std::size_t dot = digits.find_first_of(".,");
        std::string frac;
        if (dot != std::string::npos) {
            frac = digits.substr(dot + 1);
            digits.resize(dot);
        }
        if (static_cast<int>(frac.size()) > dec) throw bad();
        frac.append(dec - frac.size(), '0');
        bool neg = !digits.empty() && digits[0] == '-';
        long long ip = 0, fp = 0;
        std::string_view id = neg ? std::string_view(digits).substr(1) : std::string_view(digits);
        if (!id.empty() && !parse_int(id, ip)) throw bad();
        if (!frac.empty() && !parse_int(frac, fp)) throw bad();
        // The cap keeps ip * 10^dec + fp well inside the int64_t range.
        if (ip > pow10(18 - dec)) throw bad();
        long long v = ip * pow10(dec) + fp;
        set_number(f, rec, neg ? -v : v);
        return;
    }
    case ValueClass::Date: case ValueClass::DateTime: {
        if (t.empty()) {
            if (f.kind() == kDateTime) set_datetime(f, rec, std::nullopt);
            else set_date(f, rec, std::nullopt);
            return;
        }
        DateTime d;
        int n = std::sscanf(std::string(t).c_str(), "%d.%d.%d %d:%d:%d.%d", &d.day, &d.month, &d.year, &d.hour, &d.minute,
                            &d.second, &d.tenth);
        // Day, month and year must all be read; the time parts are optional.
        if (n < 3) throw bad();
        // Two-digit years: 00-49 are this century's, 50-99 the last one's.
        if (t.size() >= 8 && t[6] != ' ' && (t.size() == 8 || t[8] == ' ') && d.year >= 0 && d.year < 100)
            d.year += d.year < 50 ? 2000 : 1900;
        // The century rule applies only to the exact DD.MM.YY layout, so "5.3.24" keeps year 24.
        if (f.kind() == kDateTime) set_datetime(f, rec, d);
        else set_date(f, rec, CivilDate{d.year, d.month, d.day});
        return;
    }
    case ValueClass::Month: {
        int m = 0, y = 0;
        // The text gives the month first, then the year, as in "04.2000".
        if (std::sscanf(std::string(t).c_str(), "%d.%d", &m, &y) != 2) throw bad();
        set_month(f, rec, y, m);
        return;
    }
    // Fields kept outside the record are not parsed from text and are left unchanged.
    case ValueClass::Outside: return;
    case ValueClass::VarText: set_var_text(s, f, rec, text); return;
    case ValueClass::Text: set_text(f, rec, text); return;
    }
}

}  // namespace tarvo::rel
