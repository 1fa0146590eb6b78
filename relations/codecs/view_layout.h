#pragma once
// Records as text lines in the layout of a view, and the .rdv files made of
// them: first line the view name followed by '*', second line the relation
// reference, then one line per record. Each field takes its display
// width (numbers to the right) followed by its separator.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "relations/structure/relation_structure.h"
#include "relations/structure/view_file.h"

namespace tarvo::rel {

// `viewed` is the structure after apply_view: its user fields are the view's.
std::string format_view_line(const RelationStructure& viewed, const ViewFile& view, const std::uint8_t* rec);
// Fills the view's fields of `rec` from a line (error 118 for a bad value).
void parse_view_line(const RelationStructure& viewed, const ViewFile& view, std::string_view line, std::uint8_t* rec);

struct RdvPrologue {
    std::string view_name;
    std::string reference;
};
std::string write_rdv_prologue(const RdvPrologue& p);
// Reads the two first lines; `pos` is left at the first record line. Error
// 181 when the first line does not end with '*'.
RdvPrologue read_rdv_prologue(std::string_view text, std::size_t& pos);
// The next record line from `pos` on (its CR dropped), lines of blanks and
// tabs passed over; false at the end of the text.
bool next_record_line(std::string_view text, std::size_t& pos, std::string_view& line);

}  // namespace tarvo::rel
