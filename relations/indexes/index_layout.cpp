/*
 * Describes how an index entry is built from a base record and how its compared key is encoded, so
 * that memcmp over key bytes gives index order. A layout is made either from a base structure and
 * key list, laying key parts, an optional check word and a trailing area out in 16-bit words, or
 * from a stored index structure and key table, which key_table writes in the same form. A layout
 * read from the table must be bound to a base structure by name before entries are filled.
 * fill_entry copies each part from the record, after evaluating computed fields when a key uses
 * them. encode_part turns each stored part into fixed-width compared bytes, complemented when the
 * part is descending.
 */
#include "relations/indexes/index_layout.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "host/messages/tarvo_error.h"
#include "language/expr/collation.h"
#include "relations/computed/computed_fields.h"
#include "relations/codecs/field_codec.h"
#include "relations/structure/le_bytes.h"

namespace tarvo::rel {

namespace {

constexpr std::size_t kValueWidth = kKeyValueBytes;
// The key table holds, per part, 8 head bytes (mode, descending flag, start and length as 16-bit
// values) and 34 description bytes (24 name bytes, then type word, width word, word count and
// position).
constexpr std::size_t kHeadBytes = 8, kDescriptionBytes = 34, kNameBytes = 24;

// In these modes the compared bytes are collation weights followed by the folded text; other text
// modes compare only the text, folded or not.
bool collated(int mode) { return mode == kModeCollation || mode == kModeCaseless || mode == kModePlain; }
bool numeric_text(int mode) { return mode == kModeNumericText || mode == kModeNumericText2; }

// The fold table of a mode, or null when bytes are compared unchanged.
const std::uint8_t* fold_of(int mode) {
    switch (mode) {
    case kModeCaseless: case kModeRawCaseless: return expr::kFoldCase.data();
    case kModePlain: case kModePlainRaw: return expr::kFoldPlain.data();
    default: return nullptr;
    }
}

// A text part of an entry: `n` bytes of `from`, blanks for the rest and for
// zero bytes. A loop of its own: the library's copy and fill cost more than
// the few bytes of a key.
void put_text(std::uint8_t* at, std::size_t width, const std::uint8_t* from, std::size_t n) {
    for (std::size_t j = 0; j < width; ++j) {
        const std::uint8_t c = j < n ? from[j] : std::uint8_t{' '};
        at[j] = c == 0 ? std::uint8_t{' '} : c;
    }
}

// A present flag byte comes first, then the value with its sign bit flipped, most significant byte
// first, so memcmp orders signed values: -1 gives 7F FF ... FF and 0 gives 80 00 ... 00. An absent
// value is all zero and sorts before every present one.
void put_value(std::uint8_t* out, bool present, std::int64_t v) {
    out[0] = present ? 1 : 0;
    std::uint64_t u = present ? static_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << 63) : 0;
    for (int i = 0; i < 8; ++i) out[1 + i] = static_cast<std::uint8_t>(u >> (56 - 8 * i));
}

// The number a text starts with (blanks, sign, digits, a decimal point),
// scaled by 10^6; absent when it has no digits.
bool text_number(const std::uint8_t* t, std::size_t n, std::int64_t& v) {
    std::size_t i = 0;
    while (i < n && t[i] == ' ') ++i;
    bool neg = false;
    if (i < n && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
    std::int64_t whole = 0, frac = 0;
    int fd = 0;
    bool digits = false;
    while (i < n && t[i] >= '0' && t[i] <= '9') {
        // Whole digits stop being taken once the value reaches 10^12; later ones are passed over.
        if (whole < 1000000000000LL) whole = whole * 10 + (t[i] - '0');
        digits = true;
        ++i;
    }
    if (i < n && (t[i] == '.' || t[i] == ',')) {
        ++i;
        while (i < n && t[i] >= '0' && t[i] <= '9') {
            // Only six fraction digits count, and either '.' or ',' separates them.
            if (fd < 6) frac = frac * 10 + (t[i] - '0'), ++fd;
            digits = true;
            ++i;
        }
    }
    while (fd < 6) frac *= 10, ++fd;
    // The fraction is padded to six digits: "  -12,5x" gives 12 and 500000, so v = -12500000.
    v = whole * 1000000 + frac;
    if (neg) v = -v;
    return digits;
}

// Counts the 16-bit words a non-text part copies, from the start of the word at the field's
// position through its last byte. A field whose first byte is 2 * position + 1, with 3 bytes,
// needs (1 + 3 + 1) / 2 = 2 words; a digits field gets one more, and the count is never below 1.
int words_of(const FieldDescriptor& f) {
    int lead = f.first_byte() - 2 * f.position;
    int bytes = lead + f.byte_count();
    int w = (bytes + 1) / 2;
    if (f.kind() == kDigits) ++w;  // a digit offset may push the last digit a word further
    return std::max(1, w);
}

FieldDescriptor plain_field(const std::string& name, int position, int kind, int width) {
    FieldDescriptor f;
    f.name = name;
    f.position = static_cast<std::int16_t>(position);
    f.set_type(kind, 0, 0);
    f.set_width(width, 0);
    f.display = static_cast<std::int16_t>(width);
    return f;
}

}  // namespace

IndexLayout IndexLayout::make(const RelationStructure& base, const KeyList& keys, bool container, bool with_ksum) {
    IndexLayout l;
    l.container_ = container;
    l.ksum_ = with_ksum;
    l.parts_ = keys.parts;
    RelationStructure& s = l.structure_;
    s.flags = kFlagIndex;
    s.name_words = base.name_words;
    s.organisation = static_cast<std::uint16_t>(base.organisation & 0x200);
    int pos = 0;
    for (const KeyPart& k : keys.parts) {
        const FieldDescriptor& bf = base.fields[k.field];
        Part p;
        p.base_field = k.field;
        p.text = is_text_key_kind(bf);
        p.bytes = bf.kind() != kVarChars && layout_of(bf.kind(), bf.subtype()) == Layout::Bytes;
        if (p.text) {
            // An explicit key length wins. Otherwise var-char and non-byte fields use their text
            // width and byte-stored fields their byte count, and the width is never below 1.
            int width = k.length ? k.length : (bf.kind() == kVarChars || layout_of(bf.kind(), bf.subtype()) != Layout::Bytes ? bf.width() : bf.byte_count());
            width = std::max(1, width);
            // A text part becomes a plain character field on a word boundary; a width of 5 takes 3
            // words.
            s.fields.push_back(plain_field(bf.name, pos, kChars, width));
            p.words = (width + 1) / 2;
        } else {
            // Other parts keep the base descriptor, moved to the entry position, and take the
            // words that words_of counts.
            FieldDescriptor f = bf;
            f.position = static_cast<std::int16_t>(pos);
            s.fields.push_back(f);
            p.words = words_of(bf);
        }
        p.entry_field = static_cast<int>(s.fields.size()) - 1;
        pos += p.words;
        l.layout_.push_back(p);
    }
    // The check word follows the parts and takes one word; ksum_byte_ is its byte offset.
    if (with_ksum) {
        s.fields.push_back(plain_field("ksum", pos, kBits, 16));
        l.ksum_byte_ = 2 * pos;
        pos += 1;
    }
    // The trailing area holds 12 bytes for a container (back link, next link, record number), else
    // 4 bytes for the record number. One text part of width 5 in a container makes 3 + 6 = 9
    // words, or 18 bytes.
    s.fields.push_back(plain_field("index", pos, kChars, container ? 12 : 4));
    pos += container ? 6 : 2;
    s.user_fields = static_cast<int>(s.fields.size());
    s.record_words = static_cast<std::uint32_t>(pos);
    s.record_bytes = static_cast<std::uint32_t>(2 * pos);
    s.finish_layout();
    l.entry_length_ = s.record_bytes;
    l.finish();
    l.attach_computed(base);
    return l;
}

// State for evaluating computed fields: the evaluator built on a copy of the base structure, and a
// record buffer that the mutex guards.
struct IndexLayout::Computed {
    RelationStructure base;  // outlives `fields`, which points into it
    std::unique_ptr<computed::ComputedFields> fields;
    std::mutex mutex;
    std::vector<std::uint8_t> record;
};

void IndexLayout::attach_computed(const RelationStructure& base) {
    // Dropped first, so a layout whose keys use no computed field builds entries straight from the
    // record. Unbound parts (negative field) and fields past the base count do not count.
    computed_.reset();
    bool any = false;
    for (const KeyPart& k : parts_)
        any = any || (k.field >= 0 && k.field < static_cast<int>(base.fields.size()) && base.fields[k.field].kind() == kComputed);
    if (!any) return;
    auto c = std::make_shared<Computed>();
    c->base = base;
    c->fields = std::make_unique<computed::ComputedFields>(c->base);
    computed_ = std::move(c);
}

// The record with its computed fields evaluated; the caller holds the mutex.
const std::uint8_t* IndexLayout::computed_record(const RelationStructure& base, const std::uint8_t* rec) const {
    // Works on a copy, so the caller's record is left unchanged. The result stays valid only until
    // the next call.
    std::vector<std::uint8_t>& buf = computed_->record;
    buf.assign(rec, rec + base.record_bytes);
    computed_->fields->evaluate(buf.data());
    return buf.data();
}

void IndexLayout::finish() {
    key_bytes_ = 0;
    for (std::size_t i = 0; i < layout_.size(); ++i) {
        Part& p = layout_[i];
        const FieldDescriptor& f = structure_.fields[p.entry_field];
        int mode = parts_[i].mode;
        // A value part takes kValueWidth, the room that put_value writes into. A text of width 5
        // takes 5 bytes raw, 10 collated (a weight and a folded byte per character), and
        // kValueWidth plus 10 as numeric text. key_bytes_ is the sum over all parts.
        if (!p.text) p.key_width = kValueWidth;
        else if (numeric_text(mode)) p.key_width = kValueWidth + 2 * static_cast<std::size_t>(f.width());
        else if (collated(mode)) p.key_width = 2 * static_cast<std::size_t>(f.width());
        else p.key_width = static_cast<std::size_t>(f.width());
        key_bytes_ += p.key_width;
    }
}

// Counts the compared bytes of the first `parts` parts, for a search on a leading part of the key.
// A count past the number of parts stops at all of them.
std::size_t IndexLayout::prefix_bytes(std::size_t parts) const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < parts && i < layout_.size(); ++i) n += layout_[i].key_width;
    return n;
}

IndexLayout IndexLayout::from_index(const RelationStructure& index, const std::uint8_t* table, std::size_t size) {
    IndexLayout l;
    l.structure_ = index;
    // A layout with entry length 0, which IndexFile takes as damaged, comes back when the table is
    // short, names no part, or names more parts than there are fields before the pointer field.
    if (size < 4 || index.fields.empty()) return l;
    std::size_t parts = get16(table + 2);
    if (parts == 0 || parts + 1 > index.fields.size() || size < 4 + parts * (kHeadBytes + kDescriptionBytes)) return l;
    const FieldDescriptor& pointer = index.fields.back();
    // The pointer field's width tells a container (12) from a plain index.
    l.container_ = pointer.width() == 12;
    // A check word is recognised by the name of the field right after the parts.
    l.ksum_ = index.fields.size() >= parts + 2 && same_name(index.fields[parts].name, "ksum", false);
    if (l.ksum_) l.ksum_byte_ = 2 * index.fields[parts].position;
    for (std::size_t i = 0; i < parts; ++i) {
        const std::uint8_t* head = table + 4 + i * kHeadBytes;
        const std::uint8_t* desc = table + 4 + parts * kHeadBytes + i * kDescriptionBytes;
        KeyPart k;
        k.mode = get16(head);
        k.descending = get16(head + 2) != 0;
        k.start = get16(head + 4);
        k.length = get16(head + 6);
        std::string name(reinterpret_cast<const char*>(desc), kNameBytes);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
        k.name = name;
        Part p;
        p.entry_field = static_cast<int>(i);
        const FieldDescriptor& f = index.fields[i];
        // A character field counts as text when the type word stored with it differs from the
        // field's own, or when its kind is a text key kind.
        p.text = f.kind() == kChars && get16(desc + kNameBytes) != f.type_word;
        p.text = p.text || (f.kind() == kChars && is_text_key_kind(f));
        p.words = get16(desc + kNameBytes + 4);
        // Parts carry only names here; bind() looks up their base fields.
        l.parts_.push_back(k);
        l.layout_.push_back(p);
    }
    l.entry_length_ = index.record_bytes;
    // An entry shorter than its trailing area also leaves entry length 0.
    if (l.entry_length_ < (l.container_ ? 12u : 4u)) {
        l.entry_length_ = 0;
        return l;
    }
    l.finish();
    return l;
}

std::vector<std::uint8_t> IndexLayout::key_table() const {
    std::size_t e = parts_.size();
    // Writes the table that from_index reads: entry length and part count, then the heads, then
    // the descriptions. Names are padded with blanks and cut at 24 bytes, and the two spare
    // description bytes stay 0.
    std::vector<std::uint8_t> t(4 + e * (kHeadBytes + kDescriptionBytes), 0);
    put16(t.data(), entry_length_);
    put16(t.data() + 2, static_cast<std::uint32_t>(e));
    for (std::size_t i = 0; i < e; ++i) {
        std::uint8_t* head = t.data() + 4 + i * kHeadBytes;
        std::uint8_t* desc = t.data() + 4 + e * kHeadBytes + i * kDescriptionBytes;
        put16(head, static_cast<std::uint32_t>(parts_[i].mode));
        put16(head + 2, parts_[i].descending ? 1 : 0);
        put16(head + 4, static_cast<std::uint32_t>(parts_[i].start));
        put16(head + 6, static_cast<std::uint32_t>(parts_[i].length));
        std::memset(desc, ' ', kNameBytes);
        std::memcpy(desc, parts_[i].name.data(), std::min(parts_[i].name.size(), kNameBytes));
        const FieldDescriptor& f = structure_.fields[layout_[i].entry_field];
        put16(desc + kNameBytes, f.type_word);
        put16(desc + kNameBytes + 2, f.width_word);
        put16(desc + kNameBytes + 4, static_cast<std::uint32_t>(layout_[i].words));
        put16(desc + kNameBytes + 6, static_cast<std::uint32_t>(f.position));
    }
    return t;
}

void IndexLayout::bind(const RelationStructure& base) {
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        // A name missing from the base structure is error 69, reported with that name. Each part
        // then takes its text and byte-storage flags from the base field, and the computed-field
        // state is rebuilt for this base.
        int idx = base.index_of(parts_[i].name);
        if (idx < 0) throw TarvoError(69, parts_[i].name);
        parts_[i].field = idx;
        layout_[i].base_field = idx;
        layout_[i].text = is_text_key_kind(base.fields[idx]);
        layout_[i].bytes = base.fields[idx].kind() != kVarChars &&
                           layout_of(base.fields[idx].kind(), base.fields[idx].subtype()) == Layout::Bytes;
    }
    attach_computed(base);
}

void IndexLayout::make_entry(const RelationStructure& base, const std::uint8_t* rec, std::uint32_t number,
                             std::uint8_t* entry) const {
    // With computed keys, the entry is built from an evaluated copy, one caller at a time under
    // the shared mutex.
    if (!computed_) return fill_entry(base, rec, number, entry);
    std::lock_guard<std::mutex> hold(computed_->mutex);
    fill_entry(base, computed_record(base, rec), number, entry);
}

std::string IndexLayout::key_as_stored(const RelationStructure& base, const std::uint8_t* rec) const {
    std::vector<std::uint8_t> e(entry_length_);
    // Gives the compared key bytes without a record number, filled straight from `rec` with no
    // computed field evaluated.
    fill_entry(base, rec, 0, e.data());
    std::string k(key_bytes_, '\0');
    entry_key(e.data(), reinterpret_cast<std::uint8_t*>(k.data()));
    return k;
}

void IndexLayout::fill_entry(const RelationStructure& base, const std::uint8_t* rec, std::uint32_t number,
                             std::uint8_t* entry) const {
    // The entry is zeroed first, so padding bytes left by word rounding stay 0.
    std::memset(entry, 0, entry_length_);
    for (std::size_t i = 0; i < layout_.size(); ++i) {
        const Part& p = layout_[i];
        const KeyPart& k = parts_[i];
        const FieldDescriptor& bf = base.fields[p.base_field];
        const FieldDescriptor& ef = structure_.fields[p.entry_field];
        std::uint8_t* at = entry + 2 * ef.position;
        if (p.text) {
            std::size_t width = static_cast<std::size_t>(ef.width());
            // Var-char texts come through get_var_text, byte-stored ones straight from the record
            // from the key's start offset on, and others through get_text. put_text pads each one
            // to the part width.
            if (bf.kind() == kVarChars) {
                std::string t = get_var_text(base, bf, rec);
                put_text(at, width, reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
            } else if (p.bytes) {
                put_text(at, width, rec + bf.first_byte() + k.start, bf.byte_count() - k.start);
            } else {
                std::string t = get_text(bf, rec);
                put_text(at, width, reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
            }
        } else {
            // Non-text parts copy whole words from the field's word position, cut at the record's
            // end.
            std::size_t bytes = 2 * static_cast<std::size_t>(p.words);
            std::size_t from = 2 * static_cast<std::size_t>(bf.position);
            if (from + bytes > base.record_bytes) bytes = base.record_bytes > from ? base.record_bytes - from : 0;
            std::memcpy(at, rec + from, bytes);
        }
    }
    if (ksum_ && ksum_byte_ >= 0) {
        int ci = base.check_word_index();
        // The check word is copied only when the base has one at a positive word index inside the
        // record.
        if (ci > 0 && 2u * ci + 2 <= base.record_bytes) std::memcpy(entry + ksum_byte_, rec + 2 * ci, 2);
    }
    // Both links start as chain ends; IndexFile::insert sets them.
    if (container_) {
        set_back(entry, kNoLink);
        set_next(entry, kNoLink);
    }
    set_record_number(entry, number);
}

namespace {

// The compared bytes of a text part `t` of `n` characters (as the entry holds it).
// A text compared by its number (`+`) orders by the number it starts with and
// then, texts of one number or of none, by the collation (`+~` ignoring case):
// names without digits still come in alphabetical order.
void encode_text(const KeyPart& k, const std::uint8_t* t, std::size_t n, std::uint8_t* out) {
    int mode = k.mode;
    if (numeric_text(mode)) {
        std::int64_t v = 0;
        bool present = text_number(t, n, v);
        put_value(out, present, v);
        out += kValueWidth;
        // After the value, the text itself is compared as in the collation mode, or the caseless
        // mode for the second numeric mode.
        mode = mode == kModeNumericText ? kModeCollation : kModeCaseless;
    }
    const std::uint8_t* fold = fold_of(mode);
    std::uint8_t* o = out;
    if (collated(mode)) {
        for (std::size_t i = 0; i < n; ++i) {
            std::uint8_t c = fold ? fold[t[i]] : t[i];
            std::uint8_t d = i + 1 < n ? (fold ? fold[t[i + 1]] : t[i + 1]) : 0;
            // "ch" in any case takes one weight and a zero byte, so the weights still fill one
            // byte per character and the part keeps its width.
            if ((c == 'c' || c == 'C') && (d == 'h' || d == 'H')) {
                *o++ = expr::kWeightCh;
                *o++ = 0;
                ++i;
                continue;
            }
            *o++ = expr::kCollationWeight[c];
        }
    }
    // The folded text follows the weights, so texts with equal weights order by their bytes.
    // Without collation, the folded text is the whole compared part.
    for (std::size_t i = 0; i < n; ++i) *o++ = fold ? fold[t[i]] : t[i];
}

}  // namespace

void IndexLayout::encode_part(const Part& p, const KeyPart& k, const std::uint8_t* entry, std::uint8_t* out) const {
    const FieldDescriptor& f = structure_.fields[p.entry_field];
    if (p.text) {
        encode_text(k, entry + 2 * f.position, static_cast<std::size_t>(f.width()), out);
    } else {
        std::int64_t v = 0;
        bool present = true;
        // Values become integers that order as their meaning does: dates as yyyymmdd, months as
        // yyyymm, and date-times as yyyymmddhhmm followed by seconds and tenths in three more
        // digits. A month always counts as present; any other class is absent.
        switch (value_class(f)) {
        case ValueClass::Number: {
            auto x = get_number(f, entry);
            present = x.has_value();
            v = x.value_or(0);
            break;
        }
        case ValueClass::Date: {
            auto d = get_date(f, entry);
            present = d.has_value();
            if (d) v = d->year * 10000LL + d->month * 100 + d->day;
            break;
        }
        case ValueClass::Month: {
            CivilDate d = get_month(f, entry);
            v = d.year * 100LL + d.month;
            break;
        }
        case ValueClass::DateTime: {
            auto d = get_datetime(f, entry);
            present = d.has_value();
            if (d)
                v = ((((d->year * 100LL + d->month) * 100 + d->day) * 100 + d->hour) * 100 + d->minute) * 1000 +
                    d->second * 10 + d->tenth;
            break;
        }
        default:
            present = false;
        }
        put_value(out, present, v);
    }
    // A descending part inverts every compared byte, which reverses memcmp order within the part,
    // absent values included.
    if (k.descending)
        for (std::size_t i = 0; i < p.key_width; ++i) out[i] = static_cast<std::uint8_t>(~out[i]);
}

void IndexLayout::entry_key(const std::uint8_t* entry, std::uint8_t* out) const {
    for (std::size_t i = 0; i < layout_.size(); ++i) {
        encode_part(layout_[i], parts_[i], entry, out);
        // Parts are placed one after another at their fixed widths, in key order.
        out += layout_[i].key_width;
    }
}

void IndexLayout::record_key(const RelationStructure& base, const std::uint8_t* rec, std::uint8_t* out) const {
    // A sort keys every record. Texts stored as bytes are encoded straight
    // from the record (each through the blank-filled text the entry would
    // hold); other keys through an entry made on the stack.
    std::uint8_t room[256];
    // The direct path needs no computed key and every part a byte-stored text of at most 256
    // bytes, the size of `room`.
    bool direct = !computed_;
    for (std::size_t i = 0; i < layout_.size() && direct; ++i)
        direct = layout_[i].text && layout_[i].bytes && structure_.fields[layout_[i].entry_field].width() <= static_cast<int>(sizeof room);
    if (direct) {
        for (std::size_t i = 0; i < layout_.size(); ++i) {
            const Part& p = layout_[i];
            const KeyPart& k = parts_[i];
            const FieldDescriptor& bf = base.fields[p.base_field];
            const std::size_t width = static_cast<std::size_t>(structure_.fields[p.entry_field].width());
            // room holds one part's padded text, which encode_text then writes into out.
            put_text(room, width, rec + bf.first_byte() + k.start, bf.byte_count() - k.start);
            encode_text(k, room, width, out);
            if (k.descending)
                for (std::size_t j = 0; j < p.key_width; ++j) out[j] = static_cast<std::uint8_t>(~out[j]);
            out += p.key_width;
        }
        return;
    }
    // Otherwise the entry is built in room, or on the heap when it is longer than 256 bytes, with
    // record number 0, and its key is taken as for stored entries.
    std::vector<std::uint8_t> large;
    std::uint8_t* e = room;
    if (entry_length_ > sizeof room) {
        large.resize(entry_length_);
        e = large.data();
    }
    make_entry(base, rec, 0, e);
    entry_key(e, out);
}

std::string IndexLayout::key_of(const RelationStructure& base, const std::uint8_t* rec) const {
    std::string k(key_bytes_, '\0');
    record_key(base, rec, reinterpret_cast<std::uint8_t*>(k.data()));
    return k;
}

// The top bit of the record number marks a deleted entry. record_number reports 0 for it, while
// stored_number keeps the number, so the entry keeps its sort position.
constexpr std::uint32_t kDeletedEntry = 0x80000000u;
std::uint32_t IndexLayout::record_number(const std::uint8_t* e) const {
    std::uint32_t r = get32(e + entry_length_ - 4);
    return (r & kDeletedEntry) ? 0 : r;
}
std::uint32_t IndexLayout::stored_number(const std::uint8_t* e) const { return get32(e + entry_length_ - 4) & ~kDeletedEntry; }
void IndexLayout::mark_deleted(std::uint8_t* e) const { put32(e + entry_length_ - 4, get32(e + entry_length_ - 4) | kDeletedEntry); }
void IndexLayout::set_record_number(std::uint8_t* e, std::uint32_t n) const { put32(e + entry_length_ - 4, n); }
// The links sit 12 and 8 bytes before the end, ahead of the record number; only container entries
// have them.
std::int32_t IndexLayout::back(const std::uint8_t* e) const { return static_cast<std::int32_t>(get32(e + entry_length_ - 12)); }
std::int32_t IndexLayout::next(const std::uint8_t* e) const { return static_cast<std::int32_t>(get32(e + entry_length_ - 8)); }
void IndexLayout::set_back(std::uint8_t* e, std::int32_t v) const { put32(e + entry_length_ - 12, static_cast<std::uint32_t>(v)); }
void IndexLayout::set_next(std::uint8_t* e, std::int32_t v) const { put32(e + entry_length_ - 8, static_cast<std::uint32_t>(v)); }

}  // namespace tarvo::rel
