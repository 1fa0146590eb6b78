#pragma once
// Installs the foreign-table layer into a relation context: dBase tables
// then open wherever a relation does (operations, relation variables,
// sum()), and an own structure whose data file is named ".dbf" is kept as a
// dBase table.
#include "relations/files/relation_context.h"

namespace tarvo::foreign {

void install_foreign_tables(rel::RelationContext& ctx);

}  // namespace tarvo::foreign
