#pragma once
// The parameter file of "Tisk" and "Tiskové preview": the answers of the
// table-output tool `opt` that print the grid's visible columns.
#include <string>
#include <vector>

#include "output/grid/grid_column.h"
#include "relations/structure/relation_structure.h"

namespace tarvo::grid {

struct PrintRequest {
    std::string relation;       // the relation name line
    std::string title;          // the grid title
    // The column conditions as the engine reads them (date parts expanded),
    // in column order; empty entries are left out.
    std::vector<std::string> conditions;
    // Conditions outside the columns (the selection the grid was opened
    // with, the Tarvo condition): each put before the column conditions.
    std::vector<std::string> other_conditions;
    bool negated = false;       // the global negation
    bool preview = false;       // "Tiskové preview": tt:2:-1
    bool marked = false;        // records are marked: et:1
    bool deleted_too = false;   // the grid's option `vm`: vm:1
};

// The width of the printed line: the visible columns of field kind 21 or
// lower, one blank between two.
int printed_width(const std::vector<GridColumn>& columns, const rel::RelationStructure& s);

// The file's text, one answer a line: the option line, the relation, the
// column line, "En", a heading per printed column cut to its width, the
// title and the condition line.
std::string print_parameters(const PrintRequest& r, const std::vector<GridColumn>& columns,
                             const rel::RelationStructure& s);

}  // namespace tarvo::grid
