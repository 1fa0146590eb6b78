#pragma once
// Loading and saving the structure files of virtual relations (.vir) and of
// forms (.rvf) by the name a command is answered with.
#include <string>
#include <string_view>

#include "relations/files/relation_context.h"
#include "relations/structure/structure_file.h"

namespace tarvo::rel {

// `answer` is "<structure file>[ <relation reference>]": the file (".vir" or
// ".rvf" added when the name has no extension), found as given or on the
// search path, error 44 when there is none; a reference after the name
// takes the place of the file's primary relation.
StructureFile load_structure_file(std::string_view answer, StructureFileKind kind, const RelationContext& ctx);

// Writes the file through a temporary file and a rename (error 48).
void save_structure_file(const std::string& name, const StructureFile& file, StructureFileKind kind,
                         const RelationContext& ctx);

}  // namespace tarvo::rel
