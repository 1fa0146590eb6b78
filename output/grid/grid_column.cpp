/*
 * Maps each field kind to how the grid treats it and builds column data from a relation structure:
 * shown widths, the name a column uses in conditions and sort keys, its tip lines and the default
 * column set. field_kind_info and shown_width feed default_columns and column_tip, and pixel
 * widths come from pixel_width_for with the cell width `c`. column_name and column_tip return
 * empty results when a column's field index lies outside the structure's field list.
 */
#include "output/grid/grid_column.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/codepages/code_page.h"

namespace tarvo::grid {

// Kinds not listed take the default: no class name, min, max and sum statistics, and values
// written as they are. Only kinds 2 and 21 set sort_plus, and only kinds 3, 15, 10, 14 and 18 set
// date_parts.
FieldKindInfo field_kind_info(int kind) {
    switch (kind) {
    case 2: case 21: return {"Textový", Statistics::CountsOnly, true, '~', '~', true, false};
    case 11: return {"Textový", Statistics::CountsOnly, true, '~', '~', false, false};
    case 22: return {"Memo", Statistics::CountsOnly, true, '~', '~', false, false};
    case 23: case 24: case 26: case 27: case 28: case 29: case 30: case 31:
        return {"", Statistics::CountsOnly, false, 0, 0, false, false};
    case 25: return {"Memo", Statistics::CountsOnly, false, 0, 0, false, false};
    case 9: return {"Knihovní", Statistics::CountsOnly, false, '~', '~', false, false};
    case 3: case 15: return {"Období", Statistics::MinMax, false, 0, 0, false, true};
    case 10: case 14: return {"Datumový", Statistics::MinMax, false, 0, 0, false, true};
    case 18: return {"Datum a čas", Statistics::MinMax, false, '{', '}', false, true};
    case 4: case 16: return {"Numerický", Statistics::MinMaxSum, false, 0, 0, false, false};
    case 1: case 5: return {"Numerický nezáporný", Statistics::MinMaxSum, false, 0, 0, false, false};
    case 6: case 12: return {"Textový", Statistics::MinMaxSum, false, 0, 0, false, false};
    default: return {"", Statistics::MinMaxSum, false, 0, 0, false, false};
    }
}

// Numeric kinds use the display width with its sign dropped. Without one, they use the field width
// plus one when there are decimals, plus one more: width 8 with decimals gives 10, without gives
// 9. Other kinds use a positive display width, else the field width, and never less than 1.
int shown_width(const rel::FieldDescriptor& f) {
    switch (f.kind()) {
    case 22: return 40;
    case 23: return 23;
    case 10: case 14: return 10;
    case 3: case 15: return 7;
    case 18: return 21;
    case 4: case 5: case 12: case 16: case 17: case 1:
        if (f.display != 0) return std::abs(static_cast<int>(f.display));
        return f.width() + (f.decimals() ? 1 : 0) + 1;
    default: break;
    }
    int w = f.display > 0 ? f.display : f.width();
    return std::max(w, 1);
}

std::string column_name(const rel::RelationStructure& s, const GridColumn& c) {
    if (c.field < 0 || c.field >= static_cast<int>(s.fields.size())) return {};
    std::string name = s.fields[static_cast<std::size_t>(c.field)].name;
    // The element number is not zero-padded here: element 3 gives "NAME[3]", while default_columns
    // heads it "NAME[001]".
    if (c.element > 0) name += "[" + std::to_string(c.element) + "]";
    return name;
}

std::vector<std::string> column_tip(const rel::RelationStructure& s, const GridColumn& c, bool negated) {
    std::vector<std::string> lines;
    if (c.field < 0 || c.field >= static_cast<int>(s.fields.size())) return lines;
    const rel::FieldDescriptor& f = s.fields[static_cast<std::size_t>(c.field)];
    lines.push_back(from_utf8("Interní jméno: ") + f.name);
    const char* type = field_kind_info(f.kind()).class_name;
    // Kinds whose class name is empty get no type line.
    if (*type) lines.push_back(from_utf8("Typ údaje: ") + from_utf8(type));
    if (!c.condition.empty()) lines.push_back(from_utf8("Podmínka : ") + c.condition);
    if (c.sort_priority() > 0) lines.push_back(from_utf8("Třídění  : ") + from_utf8(c.descending() ? "Sestupně" : "Vzestupně"));
    if (negated) lines.push_back("Globalni negace nastavena");
    return lines;
}

std::vector<GridColumn> default_columns(const rel::RelationStructure& s, int c, int max_chars) {
    std::vector<GridColumn> out;
    for (std::size_t i = 0; i < s.fields.size(); ++i) {
        const rel::FieldDescriptor& f = s.fields[i];
        if (f.name.empty() || f.name[0] == '#') continue;
        GridColumn col;
        col.field = static_cast<int>(i);
        col.heading = f.name;
        if (f.occurs > 1) {
            col.element = 1;
            col.heading += "[001]";
        }
        col.char_width = std::min(shown_width(f), std::max(max_chars, 1));
        // This is set after the cut to max_chars, so a kind 23 column is 24 characters wide even
        // when max_chars is smaller.
        if (f.kind() == 23) col.char_width = 24;
        col.pixel_width = pixel_width_for(col.char_width, c);
        out.push_back(std::move(col));
    }
    return out;
}

}  // namespace tarvo::grid
