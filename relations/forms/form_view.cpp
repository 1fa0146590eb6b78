/*
 * Turns the text of a form view file into a Form by looking at each line's first character. A line
 * can be geometry, a bracketed field list, a `?` write condition, or a field name with its own
 * switches; any other line throws error 64. form_field_indexes maps the parsed names onto a
 * relation structure's field positions. save_form_cache and load_form_cache write a Form as a
 * little-endian binary image, guarded by 32-bit FNV-1a sums of the structure, the form text and
 * the body. The loader accepts the image only while all three still match; the Reader's sticky
 * `ok` flag turns any short read into a plain false.
 */
#include "relations/forms/form_view.h"

#include <cstring>

#include "host/messages/tarvo_error.h"

namespace tarvo::forms {
namespace {

constexpr std::uint32_t kCacheMagic = 0x43465654;  // "TVFC"
// load_form_cache compares this word exactly, so changing it makes every existing parameter file
// fail the header check and be written anew.
constexpr std::uint16_t kCacheVersion = 2;

// Newline is not included because lines are split on it before trimming; `\r` is included so that
// CRLF files trim to the same lines.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool digit(char c) { return c >= '0' && c <= '9'; }
// Or-ing 0x20 folds A–Z onto a–z, so both cases pass the letter test. Bytes from 0xC0 up are taken
// as name characters, so accented letters of a single-byte code page fit into names.
bool name_char(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u | 0x20) >= 'a' && (u | 0x20) <= 'z' ? true : digit(c) || c == '_' || c == '#' || u >= 0xC0;
}

// Error 64 carries the offending line, or a short reason, as its text.
[[noreturn]] void malformed(std::string_view line) { throw TarvoError(kErrorFormLoad, std::string(line)); }

// Steps through the table two characters at a time, comparing pairs. The caller must pass at least
// two characters.
bool allowed_switch(std::string_view code) {
    for (std::size_t i = 0; i + 1 < kFieldSwitches.size(); i += 2)
        if (kFieldSwitches[i] == code[0] && kFieldSwitches[i + 1] == code[1]) return true;
    return false;
}

// Geometry: numbers (a `#` after one takes it times 10), pairs in braces.
bool read_geometry(std::string_view line, std::vector<int>& out) {
    std::size_t p = 0;
    std::vector<int> got;
    while (p < line.size()) {
        if (blank(line[p]) || line[p] == ',') { ++p; continue; }
        if (line[p] == '{') {
            std::size_t e = line.find('}', p);
            if (e == std::string_view::npos) return false;
            std::string_view inner = line.substr(p + 1, e - p - 1);
            std::size_t comma = inner.find(',');
            if (comma == std::string_view::npos) return false;
            for (std::string_view part : {inner.substr(0, comma), inner.substr(comma + 1)}) {
                part = trim(part);
                if (part.empty()) return false;
                long n = 0;
                for (char c : part) {
                    if (!digit(c)) return false;
                    n = n * 10 + (c - '0');
                    if (n > 100000) return false;  // as a plain number: no screen is that large
                }
                got.push_back(static_cast<int>(n));
            }
            p = e + 1;
            continue;
        }
        if (!digit(line[p])) return false;
        long n = 0;
        while (p < line.size() && digit(line[p])) {
            n = n * 10 + (line[p] - '0');
            if (n > 100000) return false;
            ++p;
        }
        // The `#` multiplies after the 100000 check, so "8#" gives 80.
        if (p < line.size() && line[p] == '#') { n *= 10; ++p; }
        // A number must be followed by a blank, a comma or `{`; this rejects "12a".
        if (p < line.size() && !blank(line[p]) && line[p] != ',' && line[p] != '{') return false;
        got.push_back(static_cast<int>(n));
    }
    out.insert(out.end(), got.begin(), got.end());
    return true;
}

std::string upper_name(std::string_view s) {
    std::string out;
    for (char c : s) out += upper(c);
    return out;
}

// A bracketed list of fields, each with an optional repeat count in braces.
void read_bracketed(std::string_view line, Form& form) {
    // The line cannot be empty here because it starts with `[`; "[A B" fails this check.
    if (line.back() != ']') malformed(line);
    std::string_view inner = line.substr(1, line.size() - 2);
    std::size_t p = 0;
    while (p < inner.size()) {
        if (blank(inner[p]) || inner[p] == ',') { ++p; continue; }
        std::size_t s = p;
        while (p < inner.size() && name_char(inner[p])) ++p;
        if (p == s) malformed(line);
        std::string name = upper_name(inner.substr(s, p - s));
        int repeat = 1;
        if (p < inner.size() && inner[p] == '{') {
            std::size_t e = inner.find('}', p);
            if (e == std::string_view::npos || e == p + 1) malformed(line);
            repeat = 0;
            for (std::size_t k = p + 1; k < e; ++k) {
                if (!digit(inner[k]) || repeat > 99) malformed(line);
                repeat = repeat * 10 + (inner[k] - '0');
            }
            p = e + 1;
        }
        for (int k = 0; k < std::max(repeat, 1); ++k) form.fields.push_back({name, {}});
    }
}

// One 32-bit FNV-1a pass. Passing the previous `h` back in chains several buffers into a single
// sum.
std::uint32_t fnv(std::uint32_t h, const void* data, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 16777619u;
    return h;
}

// Any change to the record length, or to a field's name, type, position, width or display, changes
// the sum, so an added field invalidates the cache.
std::uint32_t structure_sum(const rel::RelationStructure& s) {
    std::uint32_t h = 2166136261u;
    h = fnv(h, &s.record_words, sizeof s.record_words);
    for (const rel::FieldDescriptor& f : s.fields) {
        h = fnv(h, f.name.data(), f.name.size());
        std::uint16_t words[4] = {f.type_word, static_cast<std::uint16_t>(f.position), f.width_word,
                                  static_cast<std::uint16_t>(f.display)};
        h = fnv(h, words, sizeof words);
    }
    return h;
}

std::uint32_t text_sum(std::string_view text) { return fnv(2166136261u, text.data(), text.size()); }

// Writes least significant byte first, which is the order Reader::u32 reads back.
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put_text(std::string& out, std::string_view s) {
    put32(out, static_cast<std::uint32_t>(s.size()));
    out += s;
}

// After the first read past the end, `ok` stays false and later reads return 0 or an empty string.
// Callers check `ok` once after a group of reads.
struct Reader {
    std::string_view bytes;
    std::size_t at = 0;
    bool ok = true;
    std::uint32_t u32() {
        if (at + 4 > bytes.size()) { ok = false; return 0; }
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
        at += 4;
        return v;
    }
    std::string text() {
        std::uint32_t n = u32();
        // Comparing against the remaining size, rather than computing `at + n`, cannot overflow
        // for a huge corrupt length.
        if (!ok || n > bytes.size() - at) { ok = false; return {}; }
        std::string s(bytes.substr(at, n));
        at += n;
        return s;
    }
};

}  // namespace

// The first line is always taken as the relation, even when it is empty or starts with `;`.
// Looping while `p <= size` still reads a last line that has no newline. A trailing newline only
// adds an empty line, which is skipped.
Form parse_form(std::string_view text) {
    Form form;
    bool first = true;
    std::size_t p = 0;
    while (p <= text.size()) {
        std::size_t e = text.find('\n', p);
        if (e == std::string_view::npos) e = text.size();
        std::string_view line = trim(text.substr(p, e - p));
        p = e + 1;
        if (first) {
            first = false;
            form.relation = std::string(line);
            continue;
        }
        if (line.empty() || line.front() == ';') continue;
        // Only exact "en" or "EN" ends the form; every line after it is ignored.
        if (line == "en" || line == "EN") break;
        // The `?` lines are joined with single spaces into one condition, and each is also kept as
        // written.
        if (line.front() == '?') {
            if (!form.write_condition.empty()) form.write_condition += ' ';
            form.write_condition += trim(line.substr(1));
            form.write_condition_lines.emplace_back(trim(line.substr(1)));
            continue;
        }
        if (line.front() == '[') { read_bracketed(line, form); continue; }
        // Because of this test, a field name cannot start with a digit or `{`.
        if (digit(line.front()) || line.front() == '{') {
            if (!read_geometry(line, form.geometry)) malformed(line);
            continue;
        }
        std::size_t n = 0;
        while (n < line.size() && name_char(line[n])) ++n;
        if (n == 0) malformed(line);
        FormField f{upper_name(line.substr(0, n)), {}};
        std::string_view rest = trim(line.substr(n));
        // The field's switch list: letter pairs of its table, with `:` values.
        std::size_t q = 0;
        while (q < rest.size()) {
            if (blank(rest[q]) || rest[q] == ',') { ++q; continue; }
            if (q + 1 >= rest.size() || !allowed_switch(rest.substr(q, 2))) malformed(line);
            std::size_t end = q + 2;
            if (end < rest.size() && rest[end] == ':')
                while (end < rest.size() && !blank(rest[end]) && rest[end] != ',') ++end;
            if (!f.switches.empty()) f.switches += ' ';
            f.switches += rest.substr(q, end - q);
            q = end;
        }
        form.fields.push_back(std::move(f));
    }
    // This 999 limit is the same bound load_form_cache enforces on the field count.
    if (form.fields.size() > 999) malformed("too many fields");
    return form;
}

// Repeated names give repeated indexes. The index is the found descriptor's offset within
// `s.fields`. With no form fields, the first `user_fields` positions are returned, capped by the
// descriptor count.
std::vector<int> form_field_indexes(const Form& form, const rel::RelationStructure& s) {
    std::vector<int> out;
    if (form.fields.empty()) {
        for (int i = 0; i < s.user_fields && i < static_cast<int>(s.fields.size()); ++i) out.push_back(i);
        return out;
    }
    for (const FormField& f : form.fields) {
        const rel::FieldDescriptor* d = s.find(f.name);
        if (!d) throw TarvoError(kErrorFormLoad, f.name);
        out.push_back(static_cast<int>(d - s.fields.data()));
    }
    return out;
}

// The header is seven words: magic, version, record length in bytes, structure sum, form text sum,
// body size and body sum. The body follows, holding the relation, the write condition, the fields,
// the geometry and the condition lines, each list preceded by its count.
std::string save_form_cache(const Form& form, const rel::RelationStructure& s, std::string_view form_text) {
    std::string body;
    put_text(body, form.relation);
    put_text(body, form.write_condition);
    put32(body, static_cast<std::uint32_t>(form.fields.size()));
    for (const FormField& f : form.fields) {
        put_text(body, f.name);
        put_text(body, f.switches);
    }
    put32(body, static_cast<std::uint32_t>(form.geometry.size()));
    for (int g : form.geometry) put32(body, static_cast<std::uint32_t>(g));
    put32(body, static_cast<std::uint32_t>(form.write_condition_lines.size()));
    for (const std::string& c : form.write_condition_lines) put_text(body, c);
    std::string out;
    put32(out, kCacheMagic);
    put32(out, kCacheVersion);
    put32(out, s.record_words * 2);
    put32(out, structure_sum(s));
    put32(out, text_sum(form_text));
    put32(out, static_cast<std::uint32_t>(body.size()));
    put32(out, text_sum(body));
    return out + body;
}

// `out` is assigned only after everything has passed, so on false it keeps its old value. The
// counts are bounded before any loop, so a corrupt count cannot drive a huge allocation.
bool load_form_cache(std::string_view bytes, const rel::RelationStructure& s, std::string_view form_text, Form& out) {
    Reader r{bytes};
    if (r.u32() != kCacheMagic || r.u32() != kCacheVersion) return false;
    if (r.u32() != s.record_words * 2 || r.u32() != structure_sum(s) || r.u32() != text_sum(form_text)) return false;
    std::uint32_t size = r.u32();
    std::uint32_t sum = r.u32();
    // The size check catches a truncated file, and the sum over the remaining bytes catches any
    // changed body byte.
    if (!r.ok || size != bytes.size() - r.at || text_sum(bytes.substr(r.at)) != sum) return false;
    Form f;
    f.relation = r.text();
    f.write_condition = r.text();
    std::uint32_t n = r.u32();
    if (!r.ok || n > 999) return false;
    for (std::uint32_t i = 0; i < n && r.ok; ++i) {
        FormField ff;
        ff.name = r.text();
        ff.switches = r.text();
        f.fields.push_back(std::move(ff));
    }
    std::uint32_t g = r.u32();
    if (!r.ok || g > 1000) return false;
    for (std::uint32_t i = 0; i < g && r.ok; ++i) f.geometry.push_back(static_cast<int>(r.u32()));
    std::uint32_t c = r.u32();
    if (!r.ok || c > 1000) return false;
    for (std::uint32_t i = 0; i < c && r.ok; ++i) f.write_condition_lines.push_back(r.text());
    // Leftover bytes after the last field also reject the file.
    if (!r.ok || r.at != bytes.size()) return false;
    out = std::move(f);
    return true;
}

}  // namespace tarvo::forms
