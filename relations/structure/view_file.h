#pragma once
// View files (.rvs): a relation reference on the first line, then the
// field names wanted, in order, each optionally followed by one separator
// character, ended by the word "en".
#include <string>
#include <string_view>
#include <vector>

#include "relations/structure/relation_structure.h"

namespace tarvo::rel {

struct ViewField {
    std::string name;
    char separator = ' ';
};

struct ViewFile {
    std::string reference;
    std::vector<ViewField> fields;
};

ViewFile parse_view_file(std::string_view text);
// The structure with the listed fields first, in the listed order, and the
// number of fields set to the number listed (system fields follow them).
// A name the relation does not have: error 69 with " v RVS".
RelationStructure apply_view(const RelationStructure& s, const ViewFile& view);

}  // namespace tarvo::rel
