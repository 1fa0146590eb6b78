/*
 * Turns records into fixed-width text lines laid out by a view and back, and reads and writes the
 * two-line prologue of .rdv files. Formatting and parsing walk the viewed user fields in the same
 * order with the same widths, so parse_view_line reads back what format_view_line wrote. line_of
 * moves a position held by the caller, so read_rdv_prologue leaves `pos` where next_record_line
 * starts.
 */
#include "relations/codecs/view_layout.h"

#include <cstdlib>

#include "host/messages/tarvo_error.h"
#include "relations/codecs/field_codec.h"

namespace tarvo::rel {

namespace {

// Display may be negative; only its magnitude is the width.
int width_of(const FieldDescriptor& f) { return std::abs(static_cast<int>(f.display)); }

bool right_aligned(const FieldDescriptor& f) { return value_class(f) == ValueClass::Number; }

std::string_view line_of(std::string_view text, std::size_t& pos) {
    std::size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(pos, eol - pos);
    // pos moves past the newline, or stays at the end on the last line, so later calls stop there;
    // a trailing CR is dropped, so "ab\r\ncd" gives "ab" and then "cd".
    pos = eol < text.size() ? eol + 1 : eol;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

std::string format_view_line(const RelationStructure& viewed, const ViewFile& view, const std::uint8_t* rec) {
    std::string out;
    for (int i = 0; i < viewed.user_fields; ++i) {
        const FieldDescriptor& f = viewed.fields[i];
        std::string v = format_field(viewed, f, rec);
        std::size_t w = static_cast<std::size_t>(width_of(f));
        // A ten-character date in a narrower column loses its century: "29.02.2024" becomes
        // "29.02.24".
        if (value_class(f) == ValueClass::Date && w < 10 && v.size() == 10) v.erase(6, 2);  // dd.mm.rr
        if (v.size() > w) v.resize(w);
        std::string pad(w - v.size(), ' ');
        out += right_aligned(f) ? pad + v : v + pad;
        // Fields beyond the view's list get a blank separator.
        out += i < static_cast<int>(view.fields.size()) ? view.fields[i].separator : ' ';
    }
    return out;
}

void parse_view_line(const RelationStructure& viewed, const ViewFile& view, std::string_view line, std::uint8_t* rec) {
    std::size_t at = 0;
    for (int i = 0; i < viewed.user_fields; ++i) {
        const FieldDescriptor& f = viewed.fields[i];
        std::size_t w = static_cast<std::size_t>(width_of(f));
        std::string_view part = at < line.size() ? line.substr(at, w) : std::string_view{};
        parse_field(viewed, f, rec, part);
        // Each field is followed by a one-character separator, which is skipped without being
        // checked; once `at` passes the end of a short line, each remaining field is parsed from
        // an empty part.
        at += w + 1;
    }
    (void)view;
}

std::string write_rdv_prologue(const RdvPrologue& p) { return p.view_name + "*\n" + p.reference + "\n"; }

RdvPrologue read_rdv_prologue(std::string_view text, std::size_t& pos) {
    RdvPrologue p;
    std::string_view first = line_of(text, pos);
    while (!first.empty() && first.back() == ' ') first.remove_suffix(1);
    if (first.empty() || first.back() != '*') throw TarvoError(181, "view name with '*' expected");
    first.remove_suffix(1);
    p.view_name = std::string(first);
    p.reference = std::string(line_of(text, pos));
    return p;
}

bool next_record_line(std::string_view text, std::size_t& pos, std::string_view& line) {
    while (pos < text.size()) {
        line = line_of(text, pos);
        if (line.find_first_not_of(" \t") != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace tarvo::rel
