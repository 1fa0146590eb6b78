/*
 * Reads and writes the header of dBase tables and maps it to and from this program's relation
 * structures. parse_dbase_header walks the field descriptors, placing each field in the stored
 * record and in a text layout where binary fields take the width of their text, and works out
 * which kind of memo file goes with the table. dbase_structure turns such a header into a
 * RelationStructure over the text layout, with a final field for the deletion mark. dbase_layout
 * goes the other way, giving each field of a relation a dBase type, name and length with no binary
 * fields, and header_bytes writes that header in its 32-byte descriptor form.
 */
#include "relations/foreign/dbase_header.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "host/messages/tarvo_error.h"
#include "platform/codepages/code_page.h"
#include "relations/structure/le_bytes.h"

namespace tarvo::foreign {

namespace {

// Every fault found in a header is raised with this one error number.
constexpr int kErrHeader = 43;
constexpr std::size_t kNameLength = 11;  // bytes 0-10 of a field descriptor

// Width of a binary field's text in the text layout.
int text_width(char type, int length) {
    // A 4-byte integer needs up to 11 characters with its sign, a 4-byte memo block number up to
    // 10 digits; all other types keep their stored length.
    switch (type) {
    case 'I': case '+': return 11;
    case 'B': case 'O': case 'Y': return 20;
    case 'T': return 14;  // YYYYMMDDhhmmss
    case 'M': case 'G': case 'P': case 'W': return length == 4 ? 10 : length;
    default: return length;
    }
}

// Tells whether a field is stored as binary bytes rather than text; memo-like types are binary
// only as 4-byte block numbers, otherwise they hold 10 text digits.
bool binary_type(char type, int length, int version) {
    switch (type) {
    case 'I': case '+': case 'O': case 'Y': return true;
    case 'B': return length == 8 && version == 0x30;  // a double in Visual FoxPro, a memo in dBase IV
    case 'T': return length == 8;
    case 'M': case 'G': case 'P': case 'W': return length == 4;
    default: return false;
    }
}

// The memo kind comes from the version byte and, for versions 0x30 to 0x32, from bit 0x02 of the
// flags byte; 0 leaves the choice to the parser.
int memo_type_of(int version, int flags_byte) {
    switch (version) {
    case 0x83: return 1;
    case 0x8B: case 0x8E: case 0xCB: return 2;
    case 0xF5: case 0xFB: return 4;
    case 0x30: case 0x31: case 0x32: return (flags_byte & 0x02) ? 4 : 0;
    case 0x04: return 2;
    default: return 0;
    }
}

}  // namespace

bool DbaseHeader::has_memos() const {
    return std::any_of(fields.begin(), fields.end(), [](const DbaseField& f) { return f.memo; });
}

// The header length sits in the first 32 bytes, so a caller can learn how much to read before the
// full header is parsed.
int header_length_of(const std::uint8_t* first32) { return rel::get16(first32 + 8); }

DbaseHeader parse_dbase_header(const std::uint8_t* data, std::size_t size, const std::string& name) {
    auto bad = [&](const std::string& what) -> TarvoError { return TarvoError(kErrHeader, name + ": " + what); };
    if (size < 32) throw bad("no dBase header");
    DbaseHeader h;
    h.version = data[0];
    // The year byte counts from 1900.
    h.year = 1900 + data[1];
    h.month = data[2];
    h.day = data[3];
    h.count = rel::get32(data + 4);
    h.header_length = rel::get16(data + 8);
    h.record_length = rel::get16(data + 10);
    h.language = data[29];
    // Version 4 with year byte 105 selects the long descriptor form: descriptors start at byte 68,
    // take 48 bytes each and have 32-byte names.
    h.long_descriptors = data[0] == 4 && data[1] == 105;
    if (h.long_descriptors) h.year = 2000 + data[1] % 100;
    const int first = h.long_descriptors ? 68 : 32;
    const int step = h.long_descriptors ? 48 : 32;
    // The header must reach past the first descriptor position and lie within the bytes given.
    if (h.header_length < first + 1 || static_cast<std::size_t>(h.header_length) > size) throw bad("header length " + std::to_string(h.header_length));
    if (h.record_length < 1) throw bad("record length 0");
    int at = first, offset = 1, text_offset = 1;
    // Descriptors run until the 0x0D terminator or the end of the header, whichever comes first.
    while (at < h.header_length && data[at] != 0x0D) {
        // A descriptor that would cross the header's end means the terminator is missing.
        if (at + step > h.header_length) throw bad("field descriptors do not end");
        const std::uint8_t* d = data + at;
        DbaseField f;
        const int name_bytes = h.long_descriptors ? 32 : 11;
        // A name ends at its first zero byte or at the name field's end.
        for (int i = 0; i < name_bytes && d[i]; ++i) f.name += static_cast<char>(d[i]);
        f.type = static_cast<char>(std::toupper(d[h.long_descriptors ? 32 : 11]));
        f.length = d[h.long_descriptors ? 33 : 16];
        f.decimals = d[h.long_descriptors ? 34 : 17];
        // Long character fields keep the high byte of their length in the decimals.
        if (f.type == 'C' && !h.long_descriptors && f.decimals && h.version != 0x30) {
            // The joined length is used only when it still fits the record: length 44 with
            // decimals 1 becomes 300 if the fields so far plus 300 fit; otherwise both bytes are
            // kept as read.
            if (offset + f.length + 256 * f.decimals < h.record_length + 1) {
                f.length += 256 * f.decimals;
                f.decimals = 0;
            }
        }
        if (f.length < 1) throw bad("field " + f.name + " of length 0");
        if (f.decimals > 31) f.decimals = 31;
        // Offsets start at 1 because byte 0 of each record is the deletion mark.
        f.offset = offset;
        offset += f.length;
        f.binary = binary_type(f.type, f.length, h.version);
        f.memo = f.type == 'M' || f.type == 'G' || f.type == 'P' || f.type == 'W' || (f.type == 'B' && !f.binary);
        f.text_length = f.binary ? text_width(f.type, f.length) : f.length;
        // Any binary field makes the text layout differ from the stored one.
        if (f.binary) h.same_layout = false;
        f.text_offset = text_offset;
        text_offset += f.text_length;
        h.fields.push_back(f);
        at += step;
        // More than 2046 descriptors is refused.
        if (h.fields.size() > 2046) throw bad("too many fields");
    }
    if (h.fields.empty()) throw bad("no fields");
    if (offset > h.record_length) throw bad("fields longer than the record");
    // Bytes of the record after the last field are carried over to the text layout: a 50-byte
    // record whose fields end at offset 41 adds 9 bytes after the last text field.
    h.text_length = text_offset + (h.record_length - offset);
    if (h.text_length > 0xFFFF) throw bad("record too long");
    h.memo_type = memo_type_of(h.version, data[28]);
    // Version 0xF5 with a year byte of 100 or more gets memo kind 5 instead of 4.
    if (h.memo_type == 4 && data[1] >= 100 && h.version == 0xF5) h.memo_type = 5;
    // A table of another program that has memo fields but says nothing of a
    // memo file: its memos are in the dBase III form.
    if (h.memo_type == 0 && h.has_memos()) h.memo_type = h.version == 0x30 ? 4 : 1;
    return h;
}

// Maps a table's language byte to a code page, -1 when the byte is not one of these.
int page_of_language(int language_byte) {
    switch (language_byte) {
    case 0x64: case 0x87: return kPageIbm852;
    case 0x68: return kPageKamenicky;
    case 0x97: return kPageMacCe;
    case 0xC8: return kPageWin1250;
    default: return -1;
    }
}

// The reverse mapping, giving 0 for a page with no language byte.
int language_of_page(int page) {
    switch (page) {
    case kPageIbm852: return 0x64;
    case kPageKamenicky: return 0x68;
    case kPageMacCe: return 0x97;
    case kPageWin1250: return 0xC8;
    default: return 0;
    }
}

int table_page(const DbaseHeader& h) {
    // A table with an unknown language byte is read as Windows-1250.
    int p = page_of_language(h.language);
    return p >= 0 ? p : kPageWin1250;
}

// Field names become uppercase ASCII letters, digits and underscores; a digit is kept only after
// the first character, so "2x-y" becomes "_X_Y".
std::string field_name(const std::string& stored, int page, int internal) {
    std::string out;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(stored[i]);
        if (c > 127) {
            // A letter with diacritics: its plain letter where one exists.
            int in = convert_char(c, page, internal);
            int plain = base_letter(in);
            c = plain < 128 && std::isalpha(plain) ? static_cast<unsigned char>(plain) : '_';
        }
        if (std::isalpha(c)) out += static_cast<char>(std::toupper(c));
        else if (std::isdigit(c) && i > 0) out += static_cast<char>(c);
        else out += '_';
    }
    return out;
}

rel::RelationStructure dbase_structure(const DbaseHeader& h, int internal) {
    rel::RelationStructure s;
    // The internal code page is kept in the top four bits of the flags next to the dBase flag.
    s.flags = static_cast<std::uint16_t>(rel::kFlagDbase | ((internal & 0xF) << 12));
    s.record_bytes = static_cast<std::uint32_t>(h.text_length);
    // Words round up: a 41-byte text record takes 21 words.
    s.record_words = (s.record_bytes + 1) / 2;
    std::size_t longest = 2;
    const int page = table_page(h);
    for (const DbaseField& d : h.fields) {
        rel::FieldDescriptor f;
        f.name = field_name(d.name, page, internal);
        longest = std::max(longest, f.name.size());
        const int at = d.text_offset;
        // Position counts in 2-byte words; whether the field starts on an odd byte goes to
        // set_type instead.
        f.position = static_cast<std::int16_t>(at / 2);
        // Subtypes 1 to 9 follow the letters "CNDFLITBY" that dbase_layout uses to give a field
        // its dBase type back.
        int subtype = 1, display = d.text_length, decimals = 0;
        switch (d.type) {
        case 'N': subtype = 2; decimals = d.decimals; break;
        case 'F': subtype = 4; decimals = d.decimals; break;
        case 'D': subtype = 3; break;
        case 'L': subtype = 5; break;
        case 'I': case '+': subtype = 6; display = 11; break;
        case 'T': case '@': subtype = 7; break;
        case 'B': case 'O': subtype = 8; decimals = d.decimals; display = 16; break;
        // A currency field with no decimals stored gets 4.
        case 'Y': subtype = 9; decimals = d.decimals ? d.decimals : 4; display = 16; break;
        default: break;
        }
        if (d.memo) {
            // Memo subtype 0 marks an 'M' field, 1 any other memo type.
            f.set_type(rel::kMemo, d.type == 'M' ? 0 : 1, at & 1);
            f.set_width(d.text_length, 0);
            f.display = 0;
        } else {
            f.set_type(rel::kChars, subtype, at & 1);
            f.set_width(d.text_length, decimals);
            // 'O' and 'B' share subtype 8, so an 'O' field is told apart by bit 0x2000 of its
            // width word.
            if (d.type == 'O') f.width_word |= 0x2000;
            f.display = static_cast<std::int16_t>(display);
            if (d.type == 'C') f.fill = ':';
        }
        s.fields.push_back(f);
    }
    // The deletion mark as a field: bit 1 of the first byte.
    rel::FieldDescriptor vm;
    vm.name = "vm";
    vm.set_type(rel::kBits, 0, 14);
    vm.set_width(1, 0);
    vm.display = 1;
    s.fields.push_back(vm);
    // The deletion mark counts as a user field; dbase_layout skips it by its name "vm" when the
    // structure carries the dBase flag.
    s.user_fields = static_cast<int>(s.fields.size());
    // Names take at least 6 words, and more when the longest name needs them: a 13-character name
    // gives 7.
    s.name_words = static_cast<std::uint16_t>(std::max<std::size_t>(6, (longest + 1) / 2));
    s.finish_layout();
    s.validate_extents();
    return s;
}

namespace {

// Makes an 11-character dBase name: non-alphanumeric or non-ASCII characters become '_', and a
// name that is empty or starts with a digit gets an "F" in front.
std::string dbase_name(const std::string& name, std::vector<std::string>& taken) {
    std::string out;
    for (char ch : name) {
        unsigned char c = static_cast<unsigned char>(ch);
        out += std::isalnum(c) && c < 128 ? static_cast<char>(std::toupper(c)) : '_';
    }
    if (out.empty() || std::isdigit(static_cast<unsigned char>(out[0]))) out = "F" + out;
    out = out.substr(0, kNameLength);
    // Names cut to eleven characters stay apart.
    const std::string base = out;
    // A clash is settled by a number replacing the name's end: a second "CUSTOMERNAM" becomes
    // "CUSTOMERNA1", a tenth "CUSTOMERN10".
    for (int n = 1; std::find(taken.begin(), taken.end(), out) != taken.end(); ++n) {
        std::string tail = std::to_string(n);
        out = base.substr(0, std::min(base.size(), kNameLength - tail.size())) + tail;
    }
    taken.push_back(out);
    return out;
}

}  // namespace

// Builds the header for writing a relation as a dBase table: fields in order, each stored as text,
// so stored and text offsets are the same; the record count is not set.
DbaseHeader dbase_layout(const rel::RelationStructure& own) {
    DbaseHeader h;
    std::vector<std::string> taken;
    int offset = 1;
    const bool from_dbase = own.flags & rel::kFlagDbase;
    for (int i = 0; i < own.user_fields; ++i) {
        const rel::FieldDescriptor& f = own.fields[static_cast<std::size_t>(i)];
        // The deletion-mark field added by dbase_structure is not written back as a column.
        if (from_dbase && f.kind() == rel::kBits && f.name == "vm") continue;  // the deletion mark
        DbaseField d;
        d.name = dbase_name(f.name, taken);
        const int display = std::abs(f.display);
        // Fields read from a dBase table keep their type through their subtype, closing the round
        // trip with dbase_structure.
        if (f.kind() == rel::kChars && f.subtype() >= 1 && f.subtype() <= 9) {
            // A field that says how its text is read keeps its dBase type.
            static constexpr char kLetters[] = "CNDFLITBY";
            d.type = kLetters[f.subtype() - 1];
            // Character-style lengths are held to 1 through 254.
            d.length = std::clamp(f.width(), 1, 254);
            d.decimals = d.type == 'N' || d.type == 'F' || d.type == 'B' || d.type == 'Y' ? f.decimals() : 0;
            // Binary kinds of other programs are written as the text they read as.
            if (d.type == 'I' || d.type == 'B' || d.type == 'Y') d.type = 'N';
            if (d.type == 'T') d.type = 'C';
            d.offset = d.text_offset = offset;
            d.text_length = d.length;
            offset += d.length;
            h.fields.push_back(d);
            continue;
        }
        switch (f.kind()) {
        case rel::kBits: case rel::kDecimal: case rel::kDigits: case rel::kEnum: case rel::kNumber:
        case rel::kFixed18: case rel::kCounter12:
            d.type = 'N';
            d.decimals = f.decimals();
            // Two characters are added when the display width leaves room for no more than the
            // decimals and a point, and the result is kept between decimals + 2 and 19: display 3
            // with 2 decimals gives 5, display 7 with 2 decimals stays 7.
            d.length = std::clamp(display + (f.decimals() && display <= f.decimals() + 1 ? 2 : 0), d.decimals + 2, 19);
            if (f.kind() == rel::kBits && f.subtype() == 1) d.length = 4, d.decimals = 0;
            break;
        case rel::kComputed:
            if (f.subtype() == 0) {
                d.type = 'N';
                d.decimals = f.decimals();
                d.length = std::clamp(display, d.decimals + 2, 19);
            } else {
                d.type = 'C';
                d.length = std::clamp(f.width(), 1, 254);
            }
            break;
        case rel::kDate: case rel::kDate2:
            d.type = 'D';
            d.length = 8;
            break;
        case rel::kDateTime:
            d.type = 'C';
            d.length = 15;  // YYYYMMDDhhmmss and the tenth
            break;
        case rel::kMonth: case rel::kMonth1900:
            d.type = 'C';
            d.length = 7;  // mm.rrrr
            break;
        case rel::kText: case rel::kMemo:
            d.type = f.kind() == rel::kMemo && f.subtype() == 1 ? 'G' : 'M';
            d.length = 10;
            break;
        case rel::kObject: case rel::kFileRef:
            d.type = 'G';
            d.length = 10;
            break;
        case rel::kVarChars:
            d.type = 'C';
            d.length = std::clamp(f.width(), 1, 254);
            break;
        default:
            d.type = 'C';
            // Any other kind becomes a character field wide enough for both its display width and
            // its stored bytes.
            d.length = std::clamp(std::max(display, f.byte_count()), 1, 254);
            break;
        }
        d.offset = d.text_offset = offset;
        d.text_length = d.length;
        d.memo = d.type == 'M' || d.type == 'G';
        offset += d.length;
        h.fields.push_back(d);
    }
    // The record length includes the one byte of the deletion mark the offsets started after.
    h.record_length = h.text_length = offset;
    // The header is the 32-byte prefix, a 32-byte descriptor per field and the 0x0D terminator.
    h.header_length = 32 + 32 * static_cast<int>(h.fields.size()) + 1;
    h.memo_type = h.has_memos() ? 1 : 0;
    // Tables with memo fields get version 0x83 and memo kind 1, others version 0x03.
    h.version = h.memo_type ? 0x83 : 0x03;
    // The written table always declares the Windows-1250 language byte.
    h.language = language_of_page(kPageWin1250);
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    // The header is stamped with today's local date.
    localtime_r(&t, &tm);
    h.year = tm.tm_year + 1900, h.month = tm.tm_mon + 1, h.day = tm.tm_mday;
    return h;
}

std::vector<std::uint8_t> header_bytes(const DbaseHeader& h) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(h.header_length), 0);
    out[0] = static_cast<std::uint8_t>(h.version);
    // The year is stored as its distance from 1900, cut to one byte.
    out[1] = static_cast<std::uint8_t>((h.year - 1900) & 0xFF);
    out[2] = static_cast<std::uint8_t>(h.month);
    out[3] = static_cast<std::uint8_t>(h.day);
    rel::put32(out.data() + 4, h.count);
    rel::put16(out.data() + 8, static_cast<std::uint32_t>(h.header_length));
    rel::put16(out.data() + 10, static_cast<std::uint32_t>(h.record_length));
    out[29] = static_cast<std::uint8_t>(h.language);
    std::size_t at = 32;
    for (const DbaseField& f : h.fields) {
        // Names longer than 11 characters are cut; shorter ones are padded with the buffer's
        // zeros.
        for (std::size_t i = 0; i < f.name.size() && i < kNameLength; ++i) out[at + i] = static_cast<std::uint8_t>(f.name[i]);
        out[at + 11] = static_cast<std::uint8_t>(f.type);
        out[at + 16] = static_cast<std::uint8_t>(f.length & 0xFF);
        // A character field's high length byte goes into the decimals byte, the inverse of the
        // parser's joining: length 300 is written as 44 and 1.
        out[at + 17] = static_cast<std::uint8_t>(f.type == 'C' ? f.length >> 8 : f.decimals);
        at += 32;
    }
    // The parser's descriptor loop stops at this terminator.
    out[at] = 0x0D;
    return out;
}

}  // namespace tarvo::foreign
