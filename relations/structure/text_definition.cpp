/*
 * Converts a relation definition between its line-based text form and a RelationStructure.
 * parse_text_definition splits the text into lines and reads the header line into record size,
 * name width, flags and organisation. It then reads one field line of seven numbers at a time
 * until '$', checking each with check_field_numbers, and takes the trailing enumeration texts and
 * computed expressions in field order. Last, it adds system fields and calls finish_layout and
 * validate. write_text_definition emits the same layout and undoes the parser's kind rewrites, so
 * its output reads back as the same fields.
 */
#include "relations/structure/text_definition.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "host/messages/tarvo_error.h"

namespace tarvo::rel {

namespace {

// Cuts text at each '\n'. A final newline yields no empty last line, because the loop stops once
// `at` passes the end, but an empty line in the middle is kept as an empty view.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        // Trailing '\r' and 0x1A bytes are removed, so lines ending in "\r\n" parse like those
        // ending in "\n".
        std::string_view line = text.substr(at, end - at);
        while (!line.empty() && (line.back() == '\r' || line.back() == 0x1A)) line.remove_suffix(1);
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads an optionally signed integer at `at`; false when there is none.
bool read_int(std::string_view s, std::size_t& at, long& out) {
    // Works on a copy of the index, so a failed read leaves `at` unmoved, and a lone sign with no
    // digit after it fails. Example: "-25x" gives -25 and leaves `at` on 'x'.
    std::size_t i = at;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) { neg = s[i] == '-'; ++i; }
    if (i >= s.size() || !is_digit(s[i])) return false;
    long v = 0;
    while (i < s.size() && is_digit(s[i])) {
        v = v * 10 + (s[i] - '0');
        // Values above 1000000000 are refused, which keeps v * 10 within the range of long for the
        // next digit.
        if (v > 1000000000L) return false;
        ++i;
    }
    out = neg ? -v : v;
    at = i;
    return true;
}

void skip_blanks(std::string_view s, std::size_t& at) {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t')) ++at;
}

// Accepts '"', '@', the single byte 0xAC or the two-byte sequence 0xC2 0xAC as an opening quote
// and reports its length. s[at] is read unchecked, so callers must pass at < s.size().
bool is_quote(std::string_view s, std::size_t at, std::size_t& len) {
    unsigned char c = static_cast<unsigned char>(s[at]);
    if (c == '"' || c == '@' || c == 0xAC) { len = 1; return true; }
    if (c == 0xC2 && at + 1 < s.size() && static_cast<unsigned char>(s[at + 1]) == 0xAC) { len = 2; return true; }
    return false;
}

// Reads a count, then that many texts from one line. A missing or negative count throws error 12
// naming the field. A line that ends early gives fewer texts than the count, e.g. `3 "a b" c`
// yields {"a b", "c"}.
std::vector<std::string> parse_texts(std::string_view line, const std::string& field) {
    std::size_t at = 0;
    long count = 0;
    skip_blanks(line, at);
    if (!read_int(line, at, count) || count < 0) throw TarvoError(12, "texts of " + field);
    std::vector<std::string> texts;
    for (long i = 0; i < count; ++i) {
        skip_blanks(line, at);
        if (at >= line.size()) break;
        std::size_t qlen = 0;
        if (is_quote(line, at, qlen)) {
            std::string_view q = line.substr(at, qlen);
            at += qlen;
            // The closing quote must be the same byte sequence as the opening one; without one,
            // the text runs to the end of the line.
            std::size_t end = line.find(q, at);
            if (end == std::string_view::npos) end = line.size();
            texts.emplace_back(line.substr(at, end - at));
            // min keeps `at` at the line end when the closing quote was missing, since end + qlen
            // would then lie past it.
            at = std::min(line.size(), end + qlen);
        } else {
            // An unquoted text ends at the next space; a tab does not end it.
            std::size_t end = line.find(' ', at);
            if (end == std::string_view::npos) end = line.size();
            texts.emplace_back(line.substr(at, end - at));
            at = end;
        }
    }
    return texts;
}


// The numbers of a field line that no record can hold: a position outside
// the record (or one the 16-bit word would wrap), a negative offset, a
// width of zero or one the width word cannot keep. Left alone they would lay
// fields over one another or over the status word.
void check_field_numbers(int kind, int subtype, const long* nums, long record_words, std::string_view line) {
    // The third number packs two values: its last two decimal digits are the offset and the rest
    // is a decimal count. For example, 205 gives offset 5 and decimals 2, split the same way by
    // set_type and set_width in the parser. Only the offset part is checked here.
    const long position = nums[1], offset = nums[2] % 100, width = nums[3];
    const Layout layout = layout_of(kind, subtype);
    // Positions count words from 1, so they must lie in 1..record_words, and 0x7FF (2047) is the
    // largest width accepted.
    if (position < 1 || position > record_words || nums[2] < 0 || width < 0 || width > 0x7FF)
        throw TarvoError(118, std::string(line) + ": field lies outside the record");
    // The remaining checks follow the layout that layout_of reports. A bit field needs a nonzero
    // width and an offset of 0..15 within its word. A byte field needs an offset of 0 or 1, and
    // only kVarChars may have width 0.
    if (layout == Layout::Bits) {
        if (width == 0) throw TarvoError(242, std::string(line));
        if (offset > 15) throw TarvoError(118, std::string(line) + ": bit field does not fit its word");
    } else if (layout == Layout::Bytes) {
        if (width == 0 && kind != kVarChars) throw TarvoError(118, std::string(line) + ": width 0");
        if (offset > 1) throw TarvoError(118, std::string(line) + ": byte offset");
    } else if (layout == Layout::Words) {
        // Among word-laid kinds, only these must carry a nonzero width; decimal fields count here
        // only with subtype 0.
        const bool sized = (kind == kDecimal && subtype == 0) || kind == kDigits || kind == kRadix40 || kind == kComputed ||
                           kind == kNumber || kind == kFixed18 || kind == kDateTime || kind == kCounter12;
        if (sized && width == 0) throw TarvoError(118, std::string(line) + ": width 0");
    }
}

}  // namespace

// Throws error 13 for text with no lines or with no line ending the field list, and error 12 for
// an unreadable header or field line.
RelationStructure parse_text_definition(std::string_view text, const DefinitionOptions& options) {
    auto lines = split_lines(text);
    if (lines.empty()) throw TarvoError(13, "empty definition");
    RelationStructure s;
    std::string_view first = lines[0];
    std::size_t at = 0;
    // L is the record length in words and W the name length in words; W stays 1 when the header
    // has nothing after the length.
    long L = 0, W = 1;
    skip_blanks(first, at);
    // L counts two-byte words (record_bytes becomes 2 * L), limited to 1..32767.
    if (!read_int(first, at, L) || L < 1 || L > 32767) throw TarvoError(12, "record length");
    bool odd = false;
    // Suffix marks on the length: '#' makes the relation foreign, and '.' leaves the last byte
    // unused, so "10." gives record_bytes 19.
    while (at < first.size() && (first[at] == '#' || first[at] == '.')) {
        if (first[at] == '#') s.flags |= kFlagForeign;
        else odd = true;
        ++at;
    }
    skip_blanks(first, at);
    bool journal = false, counter = false;
    if (at < first.size()) {
        if (!read_int(first, at, W) || W < 1 || W > 64) throw TarvoError(12, "name words");
        // Option characters are read until the first unknown one, which ends the header without
        // error; blanks between them are skipped.
        for (; at < first.size(); ++at) {
            char c = first[at];
            if (c == '!') s.flags |= kFlagOccurs;
            else if (c == '+') journal = true;
            else if (c == '~') counter = true;
            else if (c == '&') s.organisation |= 0x200;
            else if (c == '/') {
                // '/' takes an optional digit 1..9 as the number of levels (default 4) and an
                // optional "/3" that sets pointer code 3 instead of 2. For "/2/3", `at` ends on
                // the '3' and the loop's ++at steps past it.
                int lv = (at + 1 < first.size() && first[at + 1] >= '1' && first[at + 1] <= '9') ? first[at + 1] - '0' : 4;
                int pc = 2;
                if (at + 1 < first.size()) ++at;
                if (at + 2 < first.size() && first[at + 1] == '/' && first[at + 2] == '3') { pc = 3; at += 2; }
                s.set_organisation(lv, pc);
            } else if (c == ' ' || c == '\t') {
            } else {
                break;
            }
        }
    }
    // Journal and counter relations need names of at least two words. Journal wins when both '+'
    // and '~' appear, so only kFlagJournal is set.
    if (journal || counter) W = std::max(W, 2L);
    if (journal) s.flags |= kFlagJournal;
    else if (counter) s.flags |= kFlagSystemFields;
    s.name_words = static_cast<std::uint16_t>(W);
    s.record_words = static_cast<std::uint32_t>(L);
    s.record_bytes = static_cast<std::uint32_t>(2 * L - (odd ? 1 : 0));
    // The low four bits of the option's code page go into bits 12..15 of the flags.
    s.flags = static_cast<std::uint16_t>(s.flags | ((options.code_page & 0xF) << 12));

    std::size_t li = 1;
    bool ended = false;
    // li survives the loop, so the trailing text lines start right after the line that ended the
    // field list.
    for (; li < lines.size(); ++li) {
        std::string_view line = lines[li];
        // Only a '$' in the first column ends the list.
        if (!line.empty() && line[0] == '$') { ended = true; ++li; break; }
        std::size_t p = 0;
        skip_blanks(line, p);
        // Blank lines between fields are skipped.
        if (p >= line.size()) continue;
        std::size_t name_end = line.find_first_of(" \t", p);
        // A name must be followed by a blank; a line holding only a name is error 12.
        if (name_end == std::string_view::npos) throw TarvoError(12, std::string(line));
        std::string_view name = line.substr(p, name_end - p);
        FieldDescriptor f;
        std::size_t br = name.find('[');
        if (br != std::string_view::npos) {
            // Without the header's '!', a bracketed name ends the field list as '$' does. That
            // line itself is consumed, and trailing texts start on the next one.
            if (!(s.flags & kFlagOccurs)) { ended = true; ++li; break; }
            std::size_t q = br + 1;
            long n = 0;
            // The count must be 0..65535 and directly followed by ']'. "A[3]" gives occurs 3 and
            // name "A"; anything after the ']' is dropped from the name.
            if (!read_int(name, q, n) || q >= name.size() || name[q] != ']' || n < 0 || n > 65535)
                throw TarvoError(12, std::string(line));
            f.occurs = static_cast<std::uint16_t>(n);
            name = name.substr(0, br);
        }
        // Names are cut to two characters per name word, so with W = 3 a name keeps at most six
        // characters.
        f.name = std::string(name.substr(0, 2 * s.name_words));
        p = name_end;
        long nums[7] = {};
        long sub = 0;
        // Exactly seven numbers are required, and only the first, the kind, may carry "/subtype",
        // as in "5/2".
        for (int k = 0; k < 7; ++k) {
            skip_blanks(line, p);
            if (!read_int(line, p, nums[k])) throw TarvoError(12, std::string(line));
            if (k == 0 && p < line.size() && line[p] == '/') {
                ++p;
                if (!read_int(line, p, sub)) throw TarvoError(12, std::string(line));
            }
        }
        skip_blanks(line, p);
        if (p < line.size()) throw TarvoError(12, std::string(line));
        long kind = nums[0];
        // Kinds 32 and 16 are shorthands: 32 becomes kDate2 with subtype 1, and 16 becomes
        // kDecimal with aux 1. write_text_definition turns them back into 32 and 16, the latter
        // only with subtype 0.
        if (kind == 32) { kind = kDate2; sub = 1; }
        if (kind == 16) { kind = kDecimal; f.aux = 1; }
        if (kind < 1 || kind > 31) throw TarvoError(76, std::string(line));
        // Checked against the header's L, before any system words are added.
        check_field_numbers(static_cast<int>(kind), static_cast<int>(sub), nums, L, line);
        f.set_type(static_cast<int>(kind), static_cast<int>(sub), static_cast<int>(nums[2] % 100));
        // Positions are written from 1 but kept from 0.
        f.position = static_cast<std::int16_t>(nums[1] - 1);
        f.set_width(static_cast<int>(nums[3]), static_cast<int>(nums[2] / 100));
        f.fill = static_cast<std::uint16_t>(nums[4]);
        f.display = static_cast<std::int16_t>(nums[5]);
        f.flags = static_cast<std::uint16_t>(nums[6]);
        // A kCounter12 field keeps its zero-based position plus 100 in aux, so a written position
        // of 4 gives aux 103.
        if (kind == kCounter12) f.aux = static_cast<std::uint32_t>(f.position + 100);
        s.fields.push_back(std::move(f));
    }
    if (!ended) throw TarvoError(13, "field list not ended by $");
    // user_fields counts only the fields read from the text, before system fields are appended,
    // and only these are written back.
    s.user_fields = static_cast<int>(s.fields.size());

    // Trailing texts: enumeration texts, then the computed expressions.
    for (auto& f : s.fields) {
        // Each enumeration field with a nonzero display takes one text line, in field order. If
        // lines run out, the remaining fields keep no texts.
        if (f.kind() != kEnum || f.display == 0) continue;
        if (li >= lines.size()) break;
        f.texts = parse_texts(lines[li++], f.name);
        std::size_t w = 0;
        for (auto& t : f.texts) w = std::max(w, t.size());
        // The text width is the longest text rounded up to an even byte count: 5 gives 6, and 4
        // stays 4.
        f.text_width = static_cast<std::uint16_t>((w + 1) & ~std::size_t{1});
    }
    for (auto& f : s.fields) {
        // Computed fields then take one whole line each as their expression, after all enumeration
        // lines.
        if (f.kind() != kComputed) continue;
        if (li >= lines.size()) break;
        f.expression = std::string(lines[li++]);
    }

    // With the default on, a relation that is neither foreign nor already given system fields
    // grows by 10 words (20 bytes) and gets names of at least two words.
    if (options.system_fields_default && !s.has_system_fields() && !(s.flags & kFlagForeign)) {
        s.record_words += 10;
        s.record_bytes += 20;
        s.name_words = std::max<std::uint16_t>(s.name_words, 2);
        s.flags |= kFlagSystemFields;
    }
    // System fields are appended after user_fields was fixed, and finish_layout must run before
    // validate checks the result.
    if (s.has_system_fields()) s.add_system_fields();
    s.finish_layout();
    s.validate();
    return s;
}

// The header repeats the parser's form: the length with '#' and '.', the name width, then '!', '+'
// or '~', '&', and "/levels" with "/3" for pointer code 3.
std::string write_text_definition(const RelationStructure& s) {
    std::string out = std::to_string(s.record_words);
    if (s.flags & kFlagForeign) out += '#';
    // '.' is written when the byte count is one short of the full words, the case the parser's '.'
    // produces.
    if (s.record_bytes + 1 == 2 * s.record_words) out += '.';
    out += ' ' + std::to_string(s.name_words);
    if (s.flags & kFlagOccurs) out += '!';
    if (s.flags & kFlagJournal) out += '+';
    else if (s.flags & kFlagSystemFields) out += '~';
    if (s.case_sensitive()) out += '&';
    if (s.levels()) {
        out += '/' + std::to_string(s.levels());
        if (s.pointer_code() == 3) out += "/3";
    }
    out += '\n';
    for (int i = 0; i < s.user_fields; ++i) {
        const FieldDescriptor& f = s.fields[i];
        int kind = f.kind(), sub = f.subtype();
        // Reverses the parser's rewrites of kinds 32 and 16.
        if (kind == kDate2 && sub == 1) { kind = 32; sub = 0; }
        if (kind == kDecimal && sub == 0 && f.aux == 1) kind = 16;
        out += f.name;
        if (s.flags & kFlagOccurs) out += '[' + std::to_string(f.occurs) + ']';
        out += ' ' + std::to_string(kind);
        if (sub) out += '/' + std::to_string(sub);
        // The third number packs decimals * 100 + offset, the reverse of the parser's split.
        out += ' ' + std::to_string(f.position + 1) + ' ' + std::to_string(f.decimals() * 100 + f.offset()) + ' ' +
               std::to_string(f.width()) + ' ' + std::to_string(f.fill) + ' ' + std::to_string(f.display) + ' ' +
               std::to_string(f.flags) + '\n';
    }
    out += "$\n";
    // Trailing lines follow the parser's order: all enumeration texts, each quoted with '"', then
    // the computed expressions.
    for (int i = 0; i < s.user_fields; ++i) {
        const FieldDescriptor& f = s.fields[i];
        if (f.kind() != kEnum || f.display == 0) continue;
        out += std::to_string(f.texts.size());
        for (auto& t : f.texts) out += " \"" + t + '"';
        out += '\n';
    }
    for (int i = 0; i < s.user_fields; ++i)
        if (s.fields[i].kind() == kComputed) out += s.fields[i].expression + '\n';
    return out;
}

}  // namespace tarvo::rel
