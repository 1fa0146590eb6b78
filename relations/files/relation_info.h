#pragma once
// The information display of a file: a relation (counts, record length,
// file type, stamps, structure), a container (its sub-files and their
// fields), a dBase table, or any other file as its text. Lines are in the
// internal code page.
#include <string>
#include <vector>

#include "relations/files/relation_context.h"

namespace tarvo::rel {

std::vector<std::string> relation_information(const std::string& name, const RelationContext& ctx);

}  // namespace tarvo::rel
