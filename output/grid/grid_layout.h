#pragma once
// The grid's layout file (".grd"): the relation, the selection, the window
// line (flags, place, two attributes, the title and the whole-grid
// condition), the colour line, and one line per column, visible columns
// first. A layout read and written again gives the same bytes.
#include <optional>
#include <string>
#include <vector>

#include "output/grid/grid_column.h"
#include "relations/structure/relation_structure.h"

namespace tarvo::grid {

// The window-flag codes, numbered by position (shared with the window statements).
inline constexpr const char* kWindowFlagCodes = "nadovlvpuppmr1r2roshrww1w2";

struct GridLayout {
    std::string relation;
    std::string selection = ".se()";
    std::vector<std::string> window_flags;  // two-letter codes as read
    int left = 0, top = 0, width = 0, height = 0;  // tenths of a pixel; height as written
    std::string attribute1 = "07000", attribute2 = "17000";
    std::string title;           // internal page, no '"'
    std::string grid_condition;  // the whole-grid condition; empty: none
    std::string colours = "{<070>,<017>,<007>,<160>,<070>,<07000>,<030>,<074>}";
    std::vector<GridColumn> columns;  // visible first
    int fixed = 0;                    // the last fixed column (1-based), 0: none
};

// The text of the layout file; `c` is the cell width in pixels.
std::string write_layout(const GridLayout& layout, const rel::RelationStructure& s, int c);

// Reads a layout's text over the relation's structure. Columns naming fields
// the structure has not are passed over. nullopt: not a layout.
std::optional<GridLayout> read_layout(const std::string& text, const rel::RelationStructure& s, int c);

// The window line alone, as option `uo` hands it over; false when it is not one.
bool read_window_line(const std::string& line, GridLayout& layout);

// Writes the file through a temporary file of the station and a rename.
void save_layout_file(const std::string& path, const std::string& text);

}  // namespace tarvo::grid
