#pragma once
// `cob`: the text definition (.rdf) of a foreign file, written beside it
// under the same name. For a dBase table it is read from the header (types
// C, D, N, L and M as kinds 2/1, 2/3, 2/2, 2/5 and 25, and the deletion
// field `vm`); a foreign-file description (.rsc) gives the layout of a file
// of fixed-length foreign records in two-letter codes.
#include <string>

#include "relations/files/relation_context.h"

namespace tarvo::foreign {

// Writes NAME.rdf for `name` (".dbf" or ".rsc", found on the search path)
// through a temporary file and a rename; returns its path. Errors: 44 (the
// file cannot be opened), 43 (dBase header), 104 (a description line that
// cannot be read).
std::string write_foreign_definition(const std::string& name, const rel::RelationContext& ctx);

// The text definition of a dBase table.
std::string dbase_definition_text(const std::string& path, const rel::RelationContext& ctx);

}  // namespace tarvo::foreign
