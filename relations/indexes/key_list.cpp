/*
 * Turns a key-list text into KeyParts checked against a relation structure, and packs a compiled
 * list into the words of a key description. compile_key_list reads the text with one cursor, part
 * by part: a name, an optional range, modifiers, then a separator that either goes on or ends the
 * list. key_description_words looks up each part's descriptor again through the stored field
 * index, so it needs the structure the list was compiled against.
 */
#include "relations/indexes/key_list.h"

#include <cctype>

#include "host/messages/tarvo_error.h"
#include "relations/codecs/field_codec.h"

namespace tarvo::rel {

namespace {

// Field names: letters (the internal set's too), digits and a few marks.
bool ends_name(char c) {
    auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up count as name characters, so names in the internal code page are read
    // whole; whitespace, ':', modifiers and separators end a name.
    return !(std::isalnum(u) || u >= 0x80 || c == '_' || c == '$' || c == '@' || c == '%');
}

// A part range may only cut a text stored byte by byte.
bool takes_range(const FieldDescriptor& f) {
    return value_class(f) == ValueClass::Text && layout_of(f.kind(), f.subtype()) == Layout::Bytes;
}

}  // namespace

bool is_text_key_kind(const FieldDescriptor& f) {
    auto c = value_class(f);
    return c == ValueClass::Text || c == ValueClass::VarText;
}

KeyList compile_key_list(const RelationStructure& s, std::string_view text, bool for_index) {
    KeyList out;
    std::size_t i = 0, n = text.size();
    auto skip = [&] {
        while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    };
    skip();
    // A leading '!' means no keys: the list stays empty, and anything but whitespace after it is
    // error 82.
    if (i < n && text[i] == '!') {
        ++i;
        skip();
        if (i == n) return out;
        throw TarvoError(82, std::string(text));
    }
    while (true) {
        skip();
        if (i == n) break;
        std::size_t begin = i;
        while (i < n && !ends_name(text[i])) ++i;
        std::string name(text.substr(begin, i - begin));
        if (name.empty()) throw TarvoError(82, std::string(text));
        int index = s.index_of(name);
        if (index < 0) throw TarvoError(69, name);
        const FieldDescriptor& f = s.fields[index];
        KeyPart part;
        part.field = index;
        part.name = f.name;
        int kind = f.kind();
        if (kind >= kText && kind <= kFileRef) throw TarvoError(for_index ? 200 : 203, name);
        if (for_index && kind > kVarChars) throw TarvoError(200, name);
        // Optional ":start:length" or ":length".
        if (i < n && text[i] == ':') {
            int numbers[2] = {0, 0}, count = 0;
            while (i < n && text[i] == ':' && count < 2) {
                ++i;
                std::size_t d = i;
                long v = 0;
                while (i < n && std::isdigit(static_cast<unsigned char>(text[i])) && v < 100000) v = v * 10 + (text[i++] - '0');
                if (i == d) throw TarvoError(82, std::string(text));
                numbers[count++] = static_cast<int>(v);
            }
            if (!takes_range(f)) throw TarvoError(115, name);
            // ":5" means start 1, length 5; ":3:4" on a 10-byte field passes as 2 + 4 = 6 ≤ 10,
            // and part.start holds the 0-based 2.
            int start = count == 2 ? numbers[0] : 1;
            int length = count == 2 ? numbers[1] : numbers[0];
            if (start < 1 || length < 1 || start - 1 + length > f.byte_count()) throw TarvoError(115, name);
            part.start = start - 1;
            part.length = length;
        }
        // Modifiers: #, &, + in any order, then ~, then -.
        bool plus = false;
        while (i < n && (text[i] == '#' || text[i] == '&' || text[i] == '+')) {
            if (text[i] == '#') part.mode = kModeRaw;
            if (text[i] == '&') part.mode = kModePlain;
            if (text[i] == '+') {
                part.mode = kModeNumericText;
                plus = true;
            }
            ++i;
        }
        if (i < n && text[i] == '~') {
            // '~' raises the mode chosen so far by 4: '#' 3 becomes 7, '+' 2 becomes 6, '&' 8
            // becomes 12; with no earlier modifier the default collation becomes caseless.
            part.mode = part.mode == kModeCollation ? kModeCaseless : part.mode + 4;
            ++i;
        }
        if (i < n && text[i] == '-') {
            part.descending = true;
            ++i;
        }
        if (plus && !is_text_key_kind(f)) throw TarvoError(15, name);
        out.parts.push_back(part);
        skip();
        if (i == n) break;
        char c = text[i++];
        if (c == ',' || c == '\\') continue;
        // '.' or '!' ends the list, and any text after it is not read.
        if (c == '.' || c == '!') break;
        throw TarvoError(82, std::string(text));
    }
    return out;
}

std::vector<std::uint16_t> key_description_words(const RelationStructure& s, const KeyList& keys) {
    std::vector<std::uint16_t> w;
    w.push_back(static_cast<std::uint16_t>(keys.parts.size()));
    for (const KeyPart& p : keys.parts) {
        const FieldDescriptor& f = s.fields[p.field];
        int mode = p.descending ? -p.mode : p.mode;
        // With a part range the position moves by whole words: first byte 1 and start 2 give (2 +
        // 1) / 2 = 1 word, and the offset below is (1 + 2) & 1 = 1; without a range the field's
        // own position, width and offset are used.
        w.push_back(static_cast<std::uint16_t>(f.position + (p.start + (f.first_byte() & 1)) / 2 * (p.length ? 1 : 0)));
        w.push_back(0);
        w.push_back(static_cast<std::uint16_t>((f.kind() & 0x1F) | ((f.subtype() & 7) << 5) | ((mode & 0xFF) << 8)));
        w.push_back(static_cast<std::uint16_t>(p.length ? p.length : f.width()));
        w.push_back(static_cast<std::uint16_t>(p.length ? ((f.first_byte() + p.start) & 1) : f.offset()));
    }
    return w;
}

}  // namespace tarvo::rel
