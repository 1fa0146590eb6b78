#pragma once
// The text form of a definition file (.rdf): a first line with the record
// length and options, one line of seven numbers per field, '$', then the
// texts of enumeration fields and the expressions of computed fields.
#include <string>
#include <string_view>

#include "relations/structure/definition_options.h"
#include "relations/structure/relation_structure.h"

namespace tarvo::rel {

// Errors: 12 (field line too long), 13 (no '$'), 118 (field does not fit).
RelationStructure parse_text_definition(std::string_view text, const DefinitionOptions& options);
// Writes the text form that parse_text_definition reads back to the same structure.
std::string write_text_definition(const RelationStructure& s);

}  // namespace tarvo::rel
