/*
 * Builds relation structures from the two-letter-code notation. parse_inline_definition reads the
 * leading option characters, then a comma-separated list of items. Each item is either
 * NAME(code:b:c), which make_field turns into a descriptor, or a bare NAME copied from a base
 * structure. Placer then gives every field its word and offset in the order listed. After placing,
 * the parser puts the system fields before the check word and the text, object and file-reference
 * places after it, and records the variable-text area before finish_layout and validate run.
 * display_code and describe_field go the other way and name a stored descriptor for display.
 */
#include "relations/structure/inline_definition.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "host/messages/tarvo_error.h"

namespace tarvo::rel {

namespace {

// Counts decimal digits; any value below 10, negatives included, answers 1.
int digits_of(long v) {
    int n = 1;
    while (v >= 10) { v /= 10; ++n; }
    return n;
}

// Words of a c2 number by its total digits.
int c2_words(int digits) { return digits <= 4 ? 1 : digits <= 9 ? 2 : digits <= 14 ? 3 : 4; }

// Throws 118 unless 1 <= digits <= limit; every caller here passes 18.
void check_digits(std::string_view name, int digits, int limit) {
    if (digits < 1 || digits > limit) throw TarvoError(118, std::string(name));
}

}  // namespace

// b and c mean different things by code: a largest value for bit fields, a byte length for
// character kinds, integer and decimal digits for number kinds, or only a display width for dates.
// Flags start at 0x20 for every field, and unknown code numbers are error 76.
FieldDescriptor make_field(std::string_view name, int code, int b, int c, bool negative_display) {
    FieldDescriptor f;
    f.name = std::string(name);
    f.code = code;
    f.flags = 0x20;
    // The width is the bit count of the largest value b, so b = 100 gives 7 bits. Zero or negative
    // b is error 242 and b above 65535 is 118, which keeps the width within one 16-bit word.
    auto bits_field = [&](int kind, int sub) {
        if (b <= 0) throw TarvoError(242, std::string(name));
        if (b > 65535) throw TarvoError(118, std::string(name));
        f.set_type(kind, sub, 0);
        f.set_width(bits_for(static_cast<std::uint32_t>(b)), 0);
    };
    // The width counts four-digit words over integer and decimal digits together: b = 8, c = 2
    // gives (10+3)/4 = 3 words and a display of 10+2 = 12.
    auto decimal = [&](int kind, int sub) {
        if (c < 0 || c > 31 || b < 0) throw TarvoError(118, std::string(name));
        check_digits(name, b + c, 18);
        f.set_type(kind, sub, 0);
        f.set_width((b + c + 3) / 4, c);
        f.display = static_cast<std::int16_t>(b + c + 2);
    };
    // The length must be 1..2047, and the display equals it.
    auto bytes = [&](int kind, int sub) {
        if (b < 1 || b > 2047) throw TarvoError(118, std::string(name));
        f.set_type(kind, sub, 0);
        f.set_width(b, 0);
        f.display = static_cast<std::int16_t>(b);
    };
    switch (code) {
    case 1:  // cc
        bits_field(kBits, 0);
        f.set_width(f.width(), std::max(c, 0));
        // The display is b's digit count capped at 6, plus one when c > 0: b = 1000, c = 2 gives
        // 4+1 = 5.
        f.display = static_cast<std::int16_t>(std::min(digits_of(b), 6) + (c > 0 ? 1 : 0));
        break;
    case 2: {  // re
        // c chooses the subtype: 1..31 gives subtype 2 with c decimals; -3 (unless b is 15) gives
        // subtype 5 with length 1; -4 gives subtype 6 with length 4; any other negative c gives 1
        // - c, so -1 gives 2 and -3 with b = 15 gives 4. bytes still checks b, and set_width then
        // overrides the length.
        int sub = 0, dec = 0, len = b;
        if (c >= 1 && c <= 31) { sub = 2; dec = c; }
        else if (c == -3 && b != 15) { sub = 5; len = 1; }
        else if (c == -4) { sub = 6; len = 4; }
        else if (c < 0) sub = 1 - c;
        bytes(kChars, sub);
        f.set_width(len, dec);
        f.fill = 0;
        break;
    }
    // The width is always 12 bits, whatever b is. b only sets the display, with 5 when b is not
    // positive.
    case 3:  // mr
        f.set_type(kMonth, 0, 0);
        f.set_width(12, 0);
        f.display = static_cast<std::int16_t>(b > 0 ? b : 5);
        break;
    case 4: decimal(kDecimal, 0); break;
    case 5:  // bc
        if (b < 1 || c < 0 || c > b) throw TarvoError(118, std::string(name));
        check_digits(name, b, 18);
        f.set_type(kDigits, 0, 0);
        f.set_width(b, c);
        f.display = static_cast<std::int16_t>(b + (c > 0 ? 1 : 0));
        break;
    case 6: bytes(kChars, 0); f.fill = ' '; break;  // rj
    case 7: decimal(kComputed, 0); break;           // vc
    case 8: bytes(kComputed, 1); break;             // vr
    case 9:                                         // kn
        bits_field(kEnum, 0);
        f.display = static_cast<std::int16_t>(std::max(c, 0));
        break;
    case 10:
        f.set_type(kDate, 0, 0);
        f.set_width(1, 0);
        f.display = static_cast<std::int16_t>(b > 0 ? b : 8);
        break;
    case 11: case 28:  // pz, sl
        if (b < 1 || b > 2047) throw TarvoError(118, std::string(name));
        f.set_type(kRadix40, 0, 0);
        // Rounds the length up to a multiple of three: b = 7 stores width 9, while the display
        // keeps 7.
        f.set_width((b + 2) / 3 * 3, 0);
        f.display = static_cast<std::int16_t>(b);
        break;
    case 12:  // c2
        // The total digits must be 1..19, and c2_words turns them into words: 12 digits give 3.
        if (c < 0 || b < 0 || b + c >= 20 || b + c < 1) throw TarvoError(118, std::string(name));
        f.set_type(kNumber, 0, 0);
        f.set_width(c2_words(b + c), c);
        f.display = static_cast<std::int16_t>(b + c + 2);
        break;
    case 13: bytes(kTextSep, 0); f.fill = ':'; break;
    case 14:
        f.set_type(kDate2, 0, 0);
        f.set_width(1, 0);
        f.display = 8;
        break;
    case 15:
        f.set_type(kMonth1900, 0, 0);
        f.set_width(12, 0);
        f.display = 5;
        break;
    // Same as code 4 except that aux is 1; display_code reads this to tell the two codes apart
    // when no code is stored.
    case 16: decimal(kDecimal, 0); f.aux = 1; break;
    case 17:
        if (c < 0 || c > 18) throw TarvoError(118, std::string(name));
        f.set_type(kFixed18, 0, 0);
        f.set_width(4, c);
        f.display = 18;
        break;
    case 18:
        f.set_type(kDateTime, 0, 0);
        f.set_width(3, 0);
        f.display = 21;
        break;
    case 19:
        if (c < 0 || c > 12) throw TarvoError(118, std::string(name));
        f.set_type(kCounter12, 0, 0);
        f.set_width(3, c);
        f.display = 12;
        break;
    case 20:
        f.set_type(kBits, 1, 0);
        f.set_width(12, 0);
        f.display = 4;
        break;
    case 21:
        if (b < 1 || b > 255) throw TarvoError(118, std::string(name));
        f.set_type(kVarChars, 0, 0);
        f.set_width(b, 0);
        f.display = static_cast<std::int16_t>(b);
        break;
    case 22: case 23: case 24:
        // Kind numbers 22..24 equal these code numbers, so the code is used as the kind; width 0
        // because these are kept outside the fixed part.
        f.set_type(code, 0, 0);
        f.set_width(0, 0);
        f.display = static_cast<std::int16_t>(std::max(b, 0));
        break;
    case 25:
        f.set_type(kMemo, c == 1 ? 1 : 0, 0);
        f.set_width(4, 0);
        f.display = 10;
        break;
    // These kind numbers also equal their codes.
    case 26: case 29: case 30: case 31: bytes(code, 0); break;
    case 27:
        bytes(kCharsSep, 0);
        // A positive c is the fill character's code; otherwise the fill is a space.
        f.fill = static_cast<std::uint16_t>(c > 0 ? c : ' ');
        break;
    case 32:
        f.set_type(kDate2, 1, 0);
        f.set_width(2, 0);
        f.display = 10;
        break;
    case 33: bytes(kComputed, 2); break;
    case 34: bytes(kComputed, 3); break;
    case 35: bytes(kComputed, 4); break;
    default:
        throw TarvoError(76, std::string(name));
    }
    // Keeps the display's size and makes its sign negative, so a display that is already negative
    // stays negative.
    if (negative_display) f.display = static_cast<std::int16_t>(-std::abs(f.display));
    return f;
}

// A stored code wins. Otherwise the code is rebuilt from kind and subtype, with fill and aux
// telling apart codes that share a kind. Computed subtypes 2..4 map to 33..35, and any other kind
// answers its own number.
int display_code(const FieldDescriptor& f) {
    if (f.code) return f.code;
    int k = f.kind(), s = f.subtype();
    switch (k) {
    case kBits: return s == 1 ? 20 : 1;
    case kChars: return f.fill == ' ' ? 6 : 2;
    case kDecimal: return f.aux == 1 ? 16 : 4;
    case kComputed: return s == 0 ? 7 : s == 1 ? 8 : 32 + s - 1;
    case kDate2: return s == 1 ? 32 : 14;
    default: return k;
    }
}

std::string describe_field(const FieldDescriptor& f) {
    char buf[64];
    // %.2s reads at most two characters because the view points into the packed string, with no
    // terminator after the pair.
    std::snprintf(buf, sizeof buf, "(%.2s:%05d:%03d[%04d/%02d])", code_letters(display_code(f)).data(),
                  f.width(), f.decimals(), f.position, f.offset());
    return buf;
}

namespace {

// Walks one byte cursor through the fields in order, starting after the status word. Bit fields
// share one word until its 16 bits are used. Byte-laid fields start at the next byte, even an odd
// one. Word-laid fields and new bit words first round the cursor up to even.
struct Placer {
    int next_byte = 2;  // after the status word
    int bit_word = -1;  // word with free bits for bit fields
    int bits_used = 0;

    void place(FieldDescriptor& f) {
        Layout lay = layout_of(f.kind(), f.subtype());
        if (lay == Layout::Outside) return;
        if (lay == Layout::Bits) {
            int n = f.width();
            // A field joins the open bit word when it still fits: with 10 bits used, a 6-bit field
            // fits and a 7-bit one opens a new word.
            if (bit_word >= 0 && bits_used + n <= 16) {
                f.set_type(f.kind(), f.subtype(), bits_used);
                f.position = static_cast<std::int16_t>(bit_word);
                bits_used += n;
                return;
            }
            // A new bit word takes the next even byte pair. Later byte fields go after this word,
            // while later bit fields may still fill it.
            next_byte = (next_byte + 1) & ~1;
            bit_word = next_byte / 2;
            bits_used = n;
            f.set_type(f.kind(), f.subtype(), 0);
            f.position = static_cast<std::int16_t>(bit_word);
            next_byte += 2;
            return;
        }
        if (lay == Layout::Bytes) {
            f.position = static_cast<std::int16_t>(next_byte / 2);
            // An odd cursor passes 1 as the third set_type argument, so a byte field can start in
            // the second byte of a word.
            f.set_type(f.kind(), f.subtype(), next_byte & 1);
            next_byte += f.byte_count();
            return;
        }
        next_byte = (next_byte + 1) & ~1;
        f.set_type(f.kind(), f.subtype(), 0);
        f.position = static_cast<std::int16_t>(next_byte / 2);
        next_byte += f.byte_count();
    }
};

// Names end at a parenthesis, comma, blank, slash, line end or NUL; a slash after a name starts
// its new name.
bool name_char(char c) {
    return c != '(' && c != ')' && c != ',' && c != ' ' && c != '\t' && c != '/' && c != '\r' && c != '\n' && c != 0;
}

}  // namespace

// Options come first and end at the first character that is not an option. Error 181 messages
// carry the index reached in the text.
RelationStructure parse_inline_definition(std::string_view text, const DefinitionOptions& options,
                                          const RelationStructure* base, std::size_t* consumed) {
    RelationStructure s;
    s.name_words = static_cast<std::uint16_t>(options.name_words());
    s.flags = static_cast<std::uint16_t>((options.code_page & 0xF) << 12);
    std::size_t at = 0;
    bool journal = false, counter = false;
    auto bad = [&](const std::string& what) -> TarvoError {
        return TarvoError(181, what + " at " + std::to_string(at));
    };
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    // Options.
    for (;;) {
        while (at < text.size() && blank(text[at])) ++at;
        if (at >= text.size()) throw bad("no closing parenthesis");
        char c = text[at];
        if (c == '+') journal = true;
        else if (c == '~') counter = true;
        else if (c == '#') s.flags |= kFlagDbase;
        else if (c == '&') s.organisation |= 0x200;
        else if (c == '/') {
            // '/' alone sets 4 levels with pointer code 2, '/6' sets 6 levels, and '//3' or '/6/3'
            // set pointer code 3. A second slash not followed by 2 or 3 is read as a fresh '/'
            // option on the next pass.
            int lv = 4, pc = 2;
            if (at + 1 < text.size() && text[at + 1] >= '1' && text[at + 1] <= '9') { lv = text[at + 1] - '0'; ++at; }
            if (at + 2 < text.size() && text[at + 1] == '/' && (text[at + 2] == '2' || text[at + 2] == '3')) {
                pc = text[at + 2] - '0';
                at += 2;
            }
            s.set_organisation(lv, pc);
        } else break;
        ++at;
    }
    // Items.
    bool closed = false;
    // Commas and blanks between items are skipped alike, so empty items vanish. The loop ends only
    // at ')' or at the end of the text, which is error 181.
    while (at < text.size()) {
        while (at < text.size() && (blank(text[at]) || text[at] == ',')) ++at;
        if (at >= text.size()) break;
        if (text[at] == ')') { ++at; closed = true; break; }
        std::size_t start = at;
        while (at < text.size() && name_char(text[at])) ++at;
        std::string name(text.substr(start, at - start));
        if (name.empty()) throw bad("field name expected");
        std::string new_name;
        if (at < text.size() && text[at] == '/') {
            std::size_t ns = ++at;
            while (at < text.size() && name_char(text[at])) ++at;
            new_name = std::string(text.substr(ns, at - ns));
            if (new_name.empty()) throw bad("new name expected");
        }
        FieldDescriptor f;
        // A parenthesised reference is a two-letter code, an optional '*' for a negative display,
        // and up to two numbers each led by ':', as in dd:8:2. Anything left over is error 181.
        if (at < text.size() && text[at] == '(') {
            ++at;
            std::size_t close = text.find(')', at);
            if (close == std::string_view::npos) throw bad("unclosed field");
            std::string_view ref = text.substr(at, close - at);
            at = close + 1;
            std::string_view code = ref.substr(0, std::min<std::size_t>(2, ref.size()));
            std::size_t p = code.size();
            bool neg = false;
            if (p < ref.size() && ref[p] == '*') { neg = true; ++p; }
            long nums[2] = {0, 0};
            for (int k = 0; k < 2 && p < ref.size(); ++k) {
                if (ref[p] != ':') throw bad("':' expected");
                ++p;
                bool minus = false;
                if (p < ref.size() && ref[p] == '-') { minus = true; ++p; }
                std::size_t d0 = p;
                long v = 0;
                while (p < ref.size() && ref[p] >= '0' && ref[p] <= '9' && v < 1000000) v = v * 10 + (ref[p++] - '0');
                if (p == d0) throw bad("number expected");
                nums[k] = minus ? -v : v;
            }
            if (p != ref.size()) throw bad("unreadable field");
            int code_no = code_number(code);
            if (code_no == 0) throw TarvoError(76, std::string(code));
            f = make_field(new_name.empty() ? name : new_name, code_no, static_cast<int>(nums[0]), static_cast<int>(nums[1]), neg);
        } else {
            // A bare name copies the whole descriptor from base, old place included, but Placer
            // below places it anew. With no base or no such name it is error 181.
            const FieldDescriptor* from = base ? base->find(name) : nullptr;
            if (!from) throw TarvoError(181, name);
            f = *from;
            if (!new_name.empty()) f.name = new_name;
        }
        // Names are cut to the name area (2 bytes per name word) before the duplicate check, so
        // names that differ only past that length clash with error 89.
        if (f.name.size() > 2u * s.name_words) f.name.resize(2u * s.name_words);
        for (const auto& g : s.fields)
            if (same_name(g.name, f.name, s.case_sensitive())) throw TarvoError(89, f.name);
        s.fields.push_back(std::move(f));
    }
    if (!closed) throw bad("no closing parenthesis");
    if (consumed) *consumed = at;
    // '+' wins over '~': a journal structure gets the journal flag instead of the system-field
    // flag here.
    if (journal) s.flags |= kFlagJournal;
    else if (counter || options.system_fields_default) s.flags |= kFlagSystemFields;
    // At least two name words, so a system-field name such as "#cv" fits whole.
    if (s.has_system_fields()) s.name_words = std::max<std::uint16_t>(s.name_words, 2);

    Placer placer;
    for (auto& f : s.fields) placer.place(f);
    // Rounds the fixed part up to words: a cursor at byte 13 gives 7 words.
    int words = (placer.next_byte + 1) / 2;
    // Variable-length texts: their length bytes sit in the fixed part, the
    // texts in the area after the check word.
    int rv_total = 0;
    for (auto& f : s.fields)
        if (f.kind() == kVarChars) rv_total += f.width();
    // Ten words for the four system fields (2+3+3+2 words), which add_system_fields puts just
    // before the check word.
    if (s.has_system_fields()) words += 10;
    words += 1;  // check word
    int big = 0;
    for (auto& f : s.fields) {
        int k = f.kind();
        if (k == kText || k == kObject || k == kFileRef) {
            // Each outside field gets four words after the check word: with 20 words so far, two
            // such fields sit at 20 and 24.
            f.position = static_cast<std::int16_t>(words + 4 * big);
            ++big;
        }
    }
    // The variable texts start after those places. aux packs the length byte's first_byte into the
    // low half and the start of this area, in bytes, into the high half.
    int var_base = 2 * (words + 4 * big);
    for (auto& f : s.fields)
        if (f.kind() == kVarChars) f.aux = static_cast<std::uint32_t>(f.first_byte()) | (static_cast<std::uint32_t>(var_base) << 16);
    s.user_fields = static_cast<int>(s.fields.size());
    // Adds the variable texts rounded up to words: widths 5 and 6 add 6 words.
    s.record_words = static_cast<std::uint32_t>(words + 4 * big + (rv_total + 1) / 2);
    s.record_bytes = 2 * s.record_words;
    // add_system_fields places from record_words, so record_words is lowered to the fixed words
    // for the call and then put back.
    if (s.has_system_fields()) {
        // System fields sit just before the check word, not after the outside places.
        std::uint32_t keep = s.record_words;
        s.record_words = static_cast<std::uint32_t>(words);
        s.add_system_fields();
        s.record_words = keep;
    }
    for (auto& f : s.fields)
        if (f.kind() == kCounter12) f.aux = static_cast<std::uint32_t>(f.position + 100);
    s.finish_layout();
    // Replaces the fixed_bytes that finish_layout derived with the placed words, which include the
    // system fields and the check word.
    s.fixed_bytes = static_cast<std::uint32_t>(2 * words);
    s.validate();
    return s;
}

}  // namespace tarvo::rel
