/*
 * Fills the two foreign-opening hooks of a relation context with lambdas that capture nothing.
 * dBase tables open through open_foreign, either created from an own structure or opened read-only
 * or writable. Fixed-length records open through open_foreign_records.
 */
#include "relations/foreign/foreign_tables.h"

#include "host/messages/tarvo_error.h"
#include "relations/files/relation_file.h"
#include "relations/foreign/dbase_table.h"
#include "relations/foreign/fixed_records.h"

namespace tarvo::foreign {

void install_foreign_tables(rel::RelationContext& ctx) {
    ctx.open_foreign = [](const rel::RelationContext& at, const std::string& path, rel::ForeignOpen how,
                          const rel::RelationStructure* own) {
        if (how == rel::ForeignOpen::Create) {
            // Creating needs a structure to lay the table out from; without one, the result is
            // error 44.
            if (!own) throw TarvoError(44, path + ": no structure for a new table");
            return create_dbase(path, *own, at);
        }
        return open_dbase(path, how == rel::ForeignOpen::Write, at);
    };
    ctx.open_foreign_records = [](const rel::RelationContext& at, const std::string& path, rel::ForeignOpen how,
                                  const rel::RelationStructure& s, const std::string& flags) {
        return open_fixed_records(path, s, line_end_of(flags), how != rel::ForeignOpen::Read, how == rel::ForeignOpen::Create, at);
    };
}

}  // namespace tarvo::foreign
