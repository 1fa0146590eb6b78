/*
 * Holds the field descriptors of a relation structure and converts them to and from two stored
 * forms: a full image with a 256-byte header and a compact form with a 38-byte header. Both write
 * the same descriptor area: one fixed-size descriptor per field, then trailing blocks for computed
 * fields and for fields with text lists. A descriptor reaches its block through aux, a word
 * distance from that descriptor. from_stored chooses the reader from the header, while
 * finish_layout, validate and validate_extents derive and check the layout values the headers
 * store.
 */
#include "relations/structure/relation_structure.h"

#include <algorithm>
#include <cctype>

#include "host/messages/tarvo_error.h"
#include "relations/structure/le_bytes.h"

namespace tarvo::rel {

namespace {

// In bytes; the full image's descriptors start right after this header.
constexpr int kImageHeader = 256;
constexpr int kCompactHeader = 38;
// A computed block opens with 20 header words, then the expression text, then the compiled words.
constexpr int kBlockHeaderWords = 20;

// Drops trailing spaces and NULs, the padding written into fixed-size name and text slots.
std::string trim_right(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
    return std::string(s.substr(0, n));
}

std::uint8_t fold(char c) { return static_cast<std::uint8_t>(std::toupper(static_cast<unsigned char>(c))); }

// Size in words of a field's trailing block.
int block_words(const FieldDescriptor& f) {
    // Computed: 20 header words, the expression rounded up to words, and one word per compiled
    // item, so 11 characters and 5 compiled words take 20+6+5 = 31. Text lists: two header words
    // plus every text at an even width, so 3 texts of width 5 take 2 + 3*6/2 = 11.
    if (f.kind() == kComputed) {
        int text_words = (static_cast<int>(f.expression.size()) + 1) / 2;
        return kBlockHeaderWords + text_words + static_cast<int>(f.compiled.size());
    }
    if (f.has_block()) {
        int w = (f.text_width + 1) & ~1;
        return 2 + static_cast<int>(f.texts.size()) * w / 2;
    }
    return 0;
}

void write_block(const FieldDescriptor& f, std::uint8_t* p) {
    if (f.kind() == kComputed) {
        int len = static_cast<int>(f.expression.size());
        int text_words = (len + 1) / 2;
        // Header words in order: header size, expression length, word index of the compiled code,
        // compiled count, subtype. read_block uses the second, third and fourth.
        put16(p, kBlockHeaderWords);
        put16(p + 2, static_cast<std::uint32_t>(len));
        put16(p + 4, static_cast<std::uint32_t>(kBlockHeaderWords + text_words));
        put16(p + 6, static_cast<std::uint32_t>(f.compiled.size()));
        put16(p + 8, static_cast<std::uint32_t>(f.subtype()));
        std::memcpy(p + 2 * kBlockHeaderWords, f.expression.data(), f.expression.size());
        std::uint8_t* c = p + 2 * (kBlockHeaderWords + text_words);
        for (std::size_t i = 0; i < f.compiled.size(); ++i) put16(c + 2 * i, f.compiled[i]);
        return;
    }
    int w = (f.text_width + 1) & ~1;
    put16(p, static_cast<std::uint32_t>(f.texts.size()));
    put16(p + 2, static_cast<std::uint32_t>(w));
    std::uint8_t* t = p + 4;
    for (const auto& s : f.texts) {
        std::memset(t, ' ', w);
        std::memcpy(t, s.data(), std::min<std::size_t>(s.size(), w));
        // A leading '@' in a text slot is stored as a space.
        if (w > 0 && t[0] == '@') t[0] = ' ';
        t += w;
    }
}

// Every read is first bounded by end, or error 181. The compiled code is found at the word index
// stored in the header, not at one computed from the text length.
void read_block(FieldDescriptor& f, const std::uint8_t* p, const std::uint8_t* end) {
    auto need = [&](std::size_t n) {
        if (p + n > end) throw TarvoError(181, "trailing block of " + f.name + " beyond the structure");
    };
    if (f.kind() == kComputed) {
        need(2 * kBlockHeaderWords);
        int len = get16(p + 2);
        int at = get16(p + 4);
        int size = get16(p + 6);
        need(2 * static_cast<std::size_t>(at + size));
        need(2 * static_cast<std::size_t>(kBlockHeaderWords) + len);
        f.expression.assign(reinterpret_cast<const char*>(p + 2 * kBlockHeaderWords), len);
        f.compiled.resize(size);
        for (int i = 0; i < size; ++i) f.compiled[i] = get16(p + 2 * (at + i));
        return;
    }
    need(4);
    int count = get16(p);
    int w = get16(p + 2);
    // count texts of w bytes follow the 4-byte header; each is trimmed of its padding.
    need(4 + static_cast<std::size_t>(count) * w);
    f.text_width = static_cast<std::uint16_t>(w);
    f.texts.clear();
    for (int i = 0; i < count; ++i) f.texts.push_back(trim_right({reinterpret_cast<const char*>(p + 4 + i * w), static_cast<std::size_t>(w)}));
}

// Writes descriptors and blocks starting at `base`; `compact` selects the stored order.
void write_fields(const RelationStructure& s, std::uint8_t* base, bool compact) {
    const int dw = s.descriptor_words();
    const int n = static_cast<int>(s.fields.size());
    // Blocks follow the last descriptor. block_at counts words from the first descriptor, and aux
    // stores the distance from the owning descriptor: with 3 descriptors of 12 words, a first
    // block owned by field 2 sits at 36 and gets aux 36 - 24 = 12.
    int block_at = n * dw;  // words from the first descriptor
    for (int i = 0; i < n; ++i) {
        const FieldDescriptor& f = s.fields[i];
        std::uint8_t* p = base + 2 * i * dw;
        std::uint32_t aux = f.aux;
        int bw = block_words(f);
        if (bw > 0) aux = static_cast<std::uint32_t>(block_at - i * dw);
        put16(p, f.type_word);
        put16(p + 2, static_cast<std::uint16_t>(f.position));
        put16(p + 4, f.width_word);
        // Both orders fill bytes 6..15; the compact one puts aux first and flags last.
        if (compact) {
            put32(p + 6, aux);
            put16(p + 10, f.fill);
            put16(p + 12, static_cast<std::uint16_t>(f.display));
            put16(p + 14, f.flags);
        } else {
            put16(p + 6, f.flags);
            put32(p + 8, aux);
            put16(p + 12, f.fill);
            put16(p + 14, static_cast<std::uint16_t>(f.display));
        }
        // The name is space-padded to 2*name_words bytes. The occurs word follows only when
        // kFlagOccurs is set, which matches the descriptor size.
        std::memset(p + 16, ' ', 2 * s.name_words);
        std::memcpy(p + 16, f.name.data(), std::min<std::size_t>(f.name.size(), 2 * s.name_words));
        if (s.flags & kFlagOccurs) put16(p + 16 + 2 * s.name_words, f.occurs);
        if (bw > 0) {
            write_block(f, base + 2 * block_at);
            block_at += bw;
        }
    }
}

void read_fields(RelationStructure& s, const std::uint8_t* base, const std::uint8_t* end, int count, bool compact) {
    const int dw = s.descriptor_words();
    // The whole descriptor area must lie before end, or error 181.
    if (base + 2 * static_cast<std::size_t>(dw) * count > end) throw TarvoError(181, "field descriptors beyond the structure");
    s.fields.clear();
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* p = base + 2 * i * dw;
        FieldDescriptor f;
        f.type_word = get16(p);
        f.position = static_cast<std::int16_t>(get16(p + 2));
        f.width_word = get16(p + 4);
        if (compact) {
            f.aux = get32(p + 6);
            f.fill = get16(p + 10);
            f.display = static_cast<std::int16_t>(get16(p + 12));
            f.flags = get16(p + 14);
        } else {
            f.flags = get16(p + 6);
            f.aux = get32(p + 8);
            f.fill = get16(p + 12);
            f.display = static_cast<std::int16_t>(get16(p + 14));
        }
        f.name = trim_right({reinterpret_cast<const char*>(p + 16), static_cast<std::size_t>(2 * s.name_words)});
        if (s.flags & kFlagOccurs) f.occurs = get16(p + 16 + 2 * s.name_words);
        // Blocks are read only for computed fields and for enumerations whose display and aux are
        // both nonzero. An enumeration whose block holds no texts gets aux 0.
        if (f.kind() == kComputed || (f.kind() == kEnum && f.display != 0 && f.aux != 0)) {
            read_block(f, p + 2 * static_cast<std::size_t>(f.aux), end);
            if (f.kind() == kEnum && f.texts.empty()) f.aux = 0;
        }
        s.fields.push_back(std::move(f));
    }
}

}  // namespace

// Trailing spaces and NULs are ignored, so a padded stored name equals its plain form. Without
// case sensitivity, letters are compared upper-cased.
bool same_name(std::string_view a, std::string_view b, bool case_sensitive) {
    auto ta = trim_right(a), tb = trim_right(b);
    if (ta.size() != tb.size()) return false;
    for (std::size_t i = 0; i < ta.size(); ++i) {
        if (case_sensitive ? ta[i] != tb[i] : fold(ta[i]) != fold(tb[i])) return false;
    }
    return true;
}

// Levels go in the low five bits and the pointer code from bit 5, zeroed when lv is 0; bits above
// 0xFF, such as 0x200, are kept. lv 4, pc 2 gives 0x44 in the low byte.
void RelationStructure::set_organisation(int lv, int pc) {
    organisation = static_cast<std::uint16_t>((organisation & ~0xFFu) | (lv & 0x1F) | ((lv ? pc : 0) << 5));
}

// First match in field order; -1 when there is none.
int RelationStructure::index_of(std::string_view n) const {
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (same_name(fields[i].name, n, case_sensitive())) return static_cast<int>(i);
    return -1;
}

const FieldDescriptor* RelationStructure::find(std::string_view n) const {
    int i = index_of(n);
    return i < 0 ? nullptr : &fields[i];
}

// Cuts the list back to user_fields first, so calling again replaces the system fields instead of
// adding more. With L = record_words, the four fields fill words L-11 through L-2 and leave word
// L-1 free. A set journal flag keeps the system-field flag off.
void RelationStructure::add_system_fields() {
    const int L = static_cast<int>(record_words);
    auto add = [&](const char* nm, int kind, int subtype, int pos, int width, int display) {
        FieldDescriptor f;
        f.name = nm;
        f.set_type(kind, subtype, 0);
        f.position = static_cast<std::int16_t>(pos);
        f.set_width(width, 0);
        f.display = static_cast<std::int16_t>(display);
        fields.push_back(std::move(f));
    };
    fields.resize(user_fields);
    add("#cv", kDecimal, 1, L - 11, 2, 9);
    add("#dv", kDateTime, 0, L - 9, 3, 21);
    add("#dz", kDateTime, 0, L - 6, 3, 21);
    add("#au", kRadix40, 0, L - 3, 6, 6);
    if (!(flags & kFlagJournal)) flags |= kFlagSystemFields;
}

// rv_pos is the place of the first variable text and rv_end that place plus the count of such
// fields, occurs included. fixed_bytes is the record less the variable texts rounded to even
// bytes: widths 5 and 6 in a 40-byte record leave 40 - 12 = 28.
void RelationStructure::finish_layout() {
    int rv_total = 0, rv_count = 0;
    rv_pos = 0;
    big_pos = 0;
    big_count = 0;
    for (const auto& f : fields) {
        if (f.kind() == kVarChars) {
            if (rv_count == 0) rv_pos = static_cast<std::uint16_t>(f.position);
            rv_total += f.width();
            rv_count += f.occurs ? f.occurs : 1;
        }
        if (f.kind() == kText || f.kind() == kObject || f.kind() == kFileRef) {
            if (big_count == 0) big_pos = static_cast<std::uint16_t>(f.position);
            ++big_count;
        }
    }
    rv_end = static_cast<std::uint16_t>(rv_count ? rv_pos + rv_count : 0);
    fixed_bytes = record_bytes - static_cast<std::uint32_t>((rv_total + 1) & ~1);
    // Places of texts, objects and file references kept outside follow the
    // fixed part when they were laid out after every other field.
    if (big_count > 0) {
        int last_end = 0;
        for (const auto& f : fields) {
            int k = f.kind();
            if (k == kText || k == kObject || k == kFileRef) continue;
            last_end = std::max(last_end, f.first_byte() + f.byte_count());
        }
        // fixed_bytes shrinks to the first outside place only when that place starts at least two
        // bytes after every other field ends and not beyond the current fixed_bytes.
        if (2 * big_pos >= last_end + 2 && 2u * big_pos <= fixed_bytes) fixed_bytes = 2u * big_pos;
    }
}

// Outside fields need their 8 bytes inside the record. Other fields must lie within record_bytes,
// bit fields within one word, and variable areas must start within the record. Unlike validate,
// this does not test the status and check words.
void RelationStructure::validate_extents() const {
    for (const auto& f : fields) {
        int kind = f.kind();
        if (kind == kText || kind == kObject || kind == kFileRef) {
            if (f.position < 0 || 2 * f.position + 8 > static_cast<int>(record_bytes))
                throw TarvoError(118, f.name + ": field lies outside the record");
            continue;
        }
        if (layout_of(kind, f.subtype()) == Layout::Bits && (f.width() < 1 || f.width() > 16 || f.offset() + f.width() > 16))
            throw TarvoError(118, f.name + ": bit field does not fit its word");
        if (f.first_byte() < 0 || f.first_byte() + f.byte_count() > static_cast<int>(record_bytes))
            throw TarvoError(118, f.name + ": field lies outside the record");
        if (kind == kVarChars && (f.aux >> 16) > record_bytes) throw TarvoError(118, f.name + ": variable area outside the record");
    }
}

void RelationStructure::validate() const {
    // A record under 2 bytes is refused only when checked().
    if (record_bytes < 2 && checked()) throw TarvoError(118, "record length " + std::to_string(record_bytes));
    const int check_byte = 2 * check_word_index();
    for (const auto& f : fields) {
        int kind = f.kind();
        if (kind == kText || kind == kObject || kind == kFileRef) continue;
        int first = f.first_byte();
        int count = f.byte_count();
        if (layout_of(kind, f.subtype()) == Layout::Bits) {
            int bits = f.width();
            if (bits < 1 || bits > 16 || f.offset() + bits > 16)
                throw TarvoError(118, f.name + ": bit field does not fit its word");
        }
        if (first < 0 || first + count > static_cast<int>(record_bytes))
            throw TarvoError(118, f.name + ": field lies outside the record");
        // Unchecked structures and zero-byte fields skip the status and check word tests. The
        // check word test is an overlap of ranges: with the check word at byte 38, a 4-byte field
        // at 36 overlaps it and a 2-byte one does not.
        if (!checked() || count == 0) continue;
        if (first < 2) throw TarvoError(118, f.name + ": field overlaps the status word");
        if (first < check_byte + 2 && first + count > check_byte)
            throw TarvoError(118, f.name + ": field overlaps the check word");
    }
}

// In bytes: the header, every descriptor, and every trailing block.
std::uint32_t RelationStructure::image_size() const {
    std::size_t words = kImageHeader / 2 + fields.size() * descriptor_words();
    for (const auto& f : fields) words += block_words(f);
    return static_cast<std::uint32_t>(2 * words);
}

std::vector<std::uint8_t> RelationStructure::to_image() const {
    std::vector<std::uint8_t> out(image_size(), 0);
    std::uint8_t* h = out.data();
    // 128 marks an image, but from_stored also needs bit 0 of the flags' low byte at offset 4 to
    // route it here.
    put16(h + 0, 128);
    put16(h + 2, static_cast<std::uint32_t>(descriptor_words()));
    put16(h + 4, flags);
    put16(h + 6, kept6);
    put32(h + 8, kept8);
    put16(h + 12, static_cast<std::uint32_t>(user_fields));
    put32(h + 16, record_words);
    put32(h + 20, record_bytes);
    put32(h + 24, static_cast<std::uint32_t>(out.size()));
    std::memset(h + 28, ' ', 20);
    // The name is space-padded to 20 bytes; longer names are cut.
    std::memcpy(h + 28, name.data(), std::min<std::size_t>(name.size(), 20));
    put16(h + 52, rv_pos);
    put16(h + 54, rv_end);
    put32(h + 56, fixed_bytes);
    put16(h + 60, big_pos);
    put16(h + 62, big_count);
    put16(h + 64, organisation);
    put16(h + 66, relation_number);
    write_fields(*this, h + kImageHeader, false);
    return out;
}

// name_words is the descriptor size less 8 words and the occurs word; sizes under 9 words are
// refused. Reads stop at the smaller of the stored total and size. Four descriptors beyond the
// user fields are read when has_system_fields().
RelationStructure RelationStructure::from_image(const std::uint8_t* data, std::size_t size) {
    if (size < kImageHeader || get16(data) != 128) throw TarvoError(181, "not a structure image");
    RelationStructure s;
    const std::uint8_t* h = data;
    s.flags = get16(h + 4);
    s.kept6 = get16(h + 6);
    s.kept8 = get32(h + 8);
    int dw = get16(h + 2);
    s.name_words = static_cast<std::uint16_t>(dw - 8 - ((s.flags & kFlagOccurs) ? 1 : 0));
    if (dw < 9 || s.name_words < 1) throw TarvoError(181, "bad descriptor size");
    s.user_fields = get16(h + 12);
    s.record_words = get32(h + 16);
    s.record_bytes = get32(h + 20);
    std::size_t total = std::min<std::size_t>(get32(h + 24), size);
    s.name = trim_right({reinterpret_cast<const char*>(h + 28), 20});
    s.rv_pos = get16(h + 52);
    s.rv_end = get16(h + 54);
    s.fixed_bytes = get32(h + 56);
    s.big_pos = get16(h + 60);
    s.big_count = get16(h + 62);
    s.organisation = get16(h + 64);
    s.relation_number = get16(h + 66);
    int count = s.user_fields + (s.has_system_fields() ? 4 : 0);
    read_fields(s, h + kImageHeader, data + total, count, false);
    return s;
}

std::vector<std::uint8_t> RelationStructure::to_compact() const {
    // The compact header keeps 16-bit sizes and an 8-byte name. Byte 0 is 19 with flag bits 6..7,
    // and byte 1 holds the flags' high byte.
    std::size_t size = image_size() - kImageHeader + kCompactHeader;
    std::vector<std::uint8_t> out(size, 0);
    std::uint8_t* h = out.data();
    h[0] = static_cast<std::uint8_t>(19 | (flags & 0xC0));
    h[1] = static_cast<std::uint8_t>(((flags >> 8) & 0x0F) | ((flags >> 8) & 0xF0));
    put16(h + 2, static_cast<std::uint32_t>(descriptor_words()));
    put16(h + 4, kept6);
    put32(h + 6, kept8);
    put16(h + 10, static_cast<std::uint32_t>(user_fields));
    put16(h + 12, record_words);
    put16(h + 14, record_bytes);
    put16(h + 16, image_size());
    std::memset(h + 18, ' ', 8);
    std::memcpy(h + 18, name.data(), std::min<std::size_t>(name.size(), 8));
    put16(h + 26, rv_pos);
    put16(h + 28, rv_end);
    put16(h + 30, fixed_bytes & 0xFFFF);
    put16(h + 32, big_pos);
    put16(h + 34, big_count);
    int lv = levels(), pc = pointer_code();
    // Pointer code 2 is written as 0; from_compact turns it back into 2 whenever the levels are
    // nonzero.
    h[36] = static_cast<std::uint8_t>(lv | (pc == 2 ? 0 : pc << 5));
    // Byte 37 holds the system-field flag in bit 7 and case sensitivity in bit 6; from_compact
    // turns bit 6 into organisation bit 0x200.
    h[37] = static_cast<std::uint8_t>(((flags & kFlagSystemFields) ? 0x80 : 0) | (case_sensitive() ? 0x40 : 0));
    write_fields(*this, h + kCompactHeader, true);
    return out;
}

RelationStructure RelationStructure::from_compact(const std::uint8_t* data, std::size_t size) {
    // Only the low six bits of byte 0 identify the form.
    if (size < kCompactHeader || (data[0] & 0x3F) != 19) throw TarvoError(181, "not a stored structure");
    RelationStructure s;
    const std::uint8_t* h = data;
    s.flags = static_cast<std::uint16_t>((h[0] & 0xC0) | ((h[1] & 0x0F) << 8) | ((h[1] & 0xF0) << 8) |
                                         ((h[37] & 0x80) ? kFlagSystemFields : 0));
    int dw = get16(h + 2);
    s.name_words = static_cast<std::uint16_t>(dw - 8 - ((s.flags & kFlagOccurs) ? 1 : 0));
    if (dw < 9 || s.name_words < 1) throw TarvoError(181, "bad descriptor size");
    s.kept6 = get16(h + 4);
    s.kept8 = get32(h + 6);
    s.user_fields = get16(h + 10);
    s.record_words = get16(h + 12);
    s.record_bytes = get16(h + 14);
    s.name = trim_right({reinterpret_cast<const char*>(h + 18), 8});
    s.rv_pos = get16(h + 26);
    s.rv_end = get16(h + 28);
    s.fixed_bytes = get16(h + 30);
    s.big_pos = get16(h + 32);
    s.big_count = get16(h + 34);
    int lv = h[36] & 0x1F, pc = h[36] >> 5;
    if (lv && pc == 0) pc = 2;
    s.organisation = static_cast<std::uint16_t>(lv | (pc << 5) | ((h[37] & 0x40) ? 0x200 : 0));
    const std::uint8_t* end = data + size;
    const std::uint8_t* base = h + kCompactHeader;
    int count = s.user_fields;
    // The system fields count only when the descriptor right after the user fields is named #cv,
    // so a flagged structure stored without them still reads.
    if (s.has_system_fields()) {
        // Read the system fields only when they are really stored.
        std::size_t after_user = kCompactHeader + 2 * static_cast<std::size_t>(dw) * s.user_fields;
        bool present = size > after_user && size >= after_user + 2 * static_cast<std::size_t>(dw) &&
                       same_name({reinterpret_cast<const char*>(data + after_user + 16), 3}, "#cv", true);
        if (present) count += 4;
    }
    read_fields(s, base, end, count, true);
    return s;
}

RelationStructure RelationStructure::from_stored(const std::uint8_t* data, std::size_t size) {
    // An image begins with 128 and has bit 0 of byte 4 set; anything else goes to the compact
    // reader, which throws 181 unless byte 0 marks it.
    if (size >= 6 && get16(data) == 128 && (data[4] & 1)) return from_image(data, size);
    return from_compact(data, size);
}

}  // namespace tarvo::rel
