#pragma once
// Definition sources (.rsd): one relation, or several after a first line
// "datbas". A relation line gives the name, optionally followed by '&'
// (case-sensitive names), '!' (stored as an image) and /N/d; the field
// lines give name, two-letter code, length and decimals ("CENA dd 8 2" or
// "CENA dd:8:2"). Blank lines and lines starting with ';' are skipped.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "relations/structure/definition_options.h"
#include "relations/structure/relation_structure.h"

namespace tarvo::rel {

struct SourceRelation {
    std::string name;
    RelationStructure structure;
};

// Errors as for inline definitions (76, 89, 118, 181, 242).
std::vector<SourceRelation> compile_definition_source(std::string_view text, const DefinitionOptions& options);

}  // namespace tarvo::rel
