/*
 * Writes a procedure form into a fixed-size little-endian record and reads it back with checks.
 * encode_state zero-fills a kStateFileBytes buffer and then writes, in order: the mark and
 * version, the record table's header, the procedure name, one 40-byte entry per field, the end
 * line in the entry after the last field, the run state, the colours and the last results. The
 * checksum, taken over the whole buffer with its own word zeroed, is written last. decode_state
 * refuses a record whose size, mark, version or checksum differ before reading anything else, then
 * rebuilds the form value by value and rejects any value outside the ranges it checks. The table's
 * records, images and condition, the pending values and the references are not written, so a
 * decoded form has them empty.
 */
#include "relations/procforms/form_state.h"

#include <cstring>

namespace tarvo::procforms {

namespace {

constexpr char kMark[4] = {'T', 'P', 'F', 'S'};
constexpr std::uint32_t kVersion = 1;
// The checksum word follows the mark (bytes 0-3) and the version (bytes 4-7).
constexpr std::size_t kChecksumAt = 8;
// Worked layout: the field table runs from 72 for 4000 bytes, the run state starts at 4072, the
// colours at 4104 and the results at 4110; 4110 + 16 = 4126, which is kStateFileBytes.
constexpr std::size_t kTableAt = 72, kRunAt = kTableAt + kTableBytes, kColoursAt = kRunAt + 32,
                      kResultsAt = kColoursAt + 6;
// The table's variable name takes bytes 12-23, and the procedure name fills bytes 44-71 up to the
// field table.
constexpr std::size_t kNameBytes = 12, kProcedureAt = 44, kProcedureBytes = 28;

// Low byte first: 0x01020304 is stored as 04 03 02 01. The caller must keep at + 4 within the
// buffer, because operator[] does no bounds check.
void put32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put16(std::string& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}
std::uint32_t get32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<unsigned char>(b[at + i])) << (8 * i);
    return v;
}
// Reading the same four bytes as signed lets negative values such as -1 round-trip through
// 0xFFFFFFFF.
std::int32_t geti(const std::string& b, std::size_t at) { return static_cast<std::int32_t>(get32(b, at)); }
std::uint16_t get16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}
// Text longer than the width is cut off, and shorter text is NUL-padded; text exactly as long as
// the width has no terminator in the record.
void put_text(std::string& b, std::size_t at, std::size_t width, const std::string& text) {
    for (std::size_t i = 0; i < width; ++i) b[at + i] = i < text.size() ? text[i] : '\0';
}
// The text ends at the first NUL; a text that fills the whole width comes back whole, because
// c_str adds the terminator after the substring.
std::string get_text(const std::string& b, std::size_t at, std::size_t width) {
    std::string t = b.substr(at, width);
    t.resize(std::strlen(t.c_str()));
    return t;
}

// FNV-1a of the record with the checksum itself as zeros.
std::uint32_t checksum(std::string bytes) {
    // The record is taken by value, so zeroing the checksum here leaves the caller's bytes
    // untouched; decode_state compares the stored word with this recomputation.
    put32(bytes, kChecksumAt, 0);
    std::uint32_t h = 2166136261u;
    for (char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h;
}

}  // namespace

std::string encode_state(const ProcedureForm& form, const std::string& procedure) {
    // Zero fill means unused entries, an absent table and short texts all read back as zeros or
    // empty strings.
    std::string b(kStateFileBytes, '\0');
    std::memcpy(b.data(), kMark, 4);
    put32(b, 4, kVersion);
    // Without a table the header stays zero, and its empty variable name tells decode_state to
    // build no table.
    if (form.table) {
        const RecordTable& t = *form.table;
        put_text(b, 12, kNameBytes, t.variable);
        put32(b, 24, static_cast<std::uint32_t>(t.band_width));
        put32(b, 28, static_cast<std::uint32_t>(t.heading));
        put32(b, 32, static_cast<std::uint32_t>(t.bands));
        put32(b, 36, static_cast<std::uint32_t>(t.current));
        put32(b, 40, static_cast<std::uint32_t>(t.filled));
    }
    put_text(b, kProcedureAt, kProcedureBytes, procedure);
    // Field i starts at 72 + 40·i, so field 2 starts at 152: eight words at offsets 0-31, the
    // length word at 32-33 and the six label bytes at 34-39.
    for (std::size_t i = 0; i < form.fields.size(); ++i) {
        const FieldEntry& f = form.fields[i];
        const std::size_t at = kTableAt + i * kEntryBytes;
        const std::int32_t words[8] = {f.column, f.row, f.hpos, f.vpos, f.entry_line, f.own_line, f.input_width,
                                       f.shown_length};
        for (int w = 0; w < 8; ++w) put32(b, at + 4 * w, static_cast<std::uint32_t>(words[w]));
        put16(b, at + 32, f.length_word);
        std::memcpy(b.data() + at + 34, f.label.data(), 6);
    }
    // The entry after the last field holds the line at which the form ends.
    const std::size_t end_at = kTableAt + form.fields.size() * kEntryBytes;
    // The end line goes into the slots where a field keeps its entry_line and own_line;
    // decode_state reads only the first of them.
    put32(b, end_at + 16, static_cast<std::uint32_t>(form.end_line));
    put32(b, end_at + 20, static_cast<std::uint32_t>(form.end_line));
    // The fifth word packs four flags into bits 0-3; for example, draw together with registered
    // gives 1 | 4 = 5.
    const std::int32_t run[8] = {static_cast<std::int32_t>(form.fields.size()), form.current, form.target,
                                 form.first_row,
                                 (form.draw ? 1 : 0) | (form.waiting_switch ? 2 : 0) | (form.registered ? 4 : 0) |
                                     (form.active ? 8 : 0),
                                 form.pass, form.bi_line, form.bp_line};
    for (int w = 0; w < 8; ++w) put32(b, kRunAt + 4 * w, static_cast<std::uint32_t>(run[w]));
    for (int c = 0; c < 5; ++c) b[kColoursAt + c] = static_cast<char>(form.colours[c]);
    b[kColoursAt + 5] = form.colours_set ? 1 : 0;
    put32(b, kResultsAt, static_cast<std::uint32_t>(form.last.key));
    put32(b, kResultsAt + 4, static_cast<std::uint32_t>(form.last.length));
    put32(b, kResultsAt + 8, static_cast<std::uint32_t>(form.last.field));
    put32(b, kResultsAt + 12, form.last.flags);
    // The checksum is written after every other byte, so it covers the final contents of the
    // record.
    put32(b, kChecksumAt, checksum(b));
    return b;
}

std::optional<ProcedureForm> decode_state(const std::string& b, const std::string& procedure) {
    // The size is checked first, so the other checks and the checksum only ever read a record of
    // full length.
    if (b.size() != kStateFileBytes || std::memcmp(b.data(), kMark, 4) != 0 || get32(b, 4) != kVersion ||
        get32(b, kChecksumAt) != checksum(b))
        return std::nullopt;
    (void)procedure;  // another procedure may load the form: its lines are checked by the caller
    ProcedureForm form;
    const std::int32_t count = geti(b, kRunAt);
    // The count is bounded before any entry is indexed: at most 99 entries plus the end entry, all
    // within the 100 entries of the table.
    if (count < 0 || count > kMaxFields) return std::nullopt;
    form.current = geti(b, kRunAt + 4);
    form.target = geti(b, kRunAt + 8);
    form.first_row = geti(b, kRunAt + 12);
    const std::int32_t modes = geti(b, kRunAt + 16);
    form.pass = geti(b, kRunAt + 20);
    form.bi_line = geti(b, kRunAt + 24);
    form.bp_line = geti(b, kRunAt + 28);
    // current and target are 1-based with 0 meaning none, so each may equal count. Only bits 0-3
    // of the flags word may be set.
    if (form.current < 0 || form.current > count || form.target < 0 || form.target > count || form.pass < 0 ||
        form.pass > kMaxFields || form.first_row < 0 || form.bi_line < 0 || form.bp_line < 0 || (modes & ~15) != 0)
        return std::nullopt;
    form.draw = modes & 1;
    form.waiting_switch = modes & 2;
    form.registered = modes & 4;
    // The stored active bit (8) is ignored; a decoded form always counts as having a field table.
    form.active = true;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::size_t at = kTableAt + static_cast<std::size_t>(i) * kEntryBytes;
        FieldEntry f;
        f.column = geti(b, at);
        f.row = geti(b, at + 4);
        f.hpos = geti(b, at + 8);
        f.vpos = geti(b, at + 12);
        f.entry_line = geti(b, at + 16);
        f.own_line = geti(b, at + 20);
        f.input_width = geti(b, at + 24);
        f.shown_length = geti(b, at + 28);
        f.length_word = get16(b, at + 32);
        std::memcpy(f.label.data(), b.data() + at + 34, 6);
        const bool ordered = i == 0 || f.own_line > form.fields.back().own_line;
        if (f.column < 0 || f.column > 1000 || f.row < 0 || f.row > 1000 || f.entry_line < 1 ||
            f.entry_line > f.own_line || !ordered || f.input_width < 0 || f.input_width > 1000 ||
            f.shown_length < 0 || f.shown_length > 1000)
            return std::nullopt;
        // Any label byte below 32 refuses the record, so a NUL in a label fails, while the default
        // blanks pass.
        for (char c : f.label)
            if (static_cast<unsigned char>(c) < 32) return std::nullopt;
        form.fields.push_back(f);
    }
    form.end_line = geti(b, kTableAt + static_cast<std::size_t>(count) * kEntryBytes + 16);
    if (form.end_line < 0 || (count > 0 && form.end_line != 0 && form.end_line <= form.fields.back().own_line))
        return std::nullopt;
    const std::string variable = get_text(b, 12, kNameBytes);
    if (!variable.empty()) {
        RecordTable t;
        t.variable = variable;
        t.band_width = geti(b, 24);
        t.heading = geti(b, 28);
        t.bands = geti(b, 32);
        t.current = geti(b, 36);
        t.filled = geti(b, 40);
        // get_text can return up to 12 characters, so names of 11 or 12 characters are refused
        // here. The current band must lie below bands, and filled may equal bands.
        if (variable.size() > 10 || t.band_width < 1 || t.bands < 1 || t.bands > 1000 || t.current < 0 ||
            t.current >= t.bands || t.filled < 0 || t.filled > t.bands)
            return std::nullopt;
        form.table = std::move(t);
    }
    for (int c = 0; c < 5; ++c) form.colours[c] = static_cast<std::uint8_t>(b[kColoursAt + c]);
    form.colours_set = b[kColoursAt + 5] != 0;
    form.last.key = geti(b, kResultsAt);
    form.last.length = geti(b, kResultsAt + 4);
    form.last.field = geti(b, kResultsAt + 8);
    form.last.flags = get32(b, kResultsAt + 12);
    // The last field may equal count, or be 0 after a single field; only the four result flags may
    // be set.
    if (form.last.field < 0 || form.last.field > count || (form.last.flags & ~15u) != 0) return std::nullopt;
    return form;
}

}  // namespace tarvo::procforms
