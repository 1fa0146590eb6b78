#pragma once
// Opening a relation by its reference in one step: resolve the
// definition, then open its data file, or create it when the command writes.
#include <memory>
#include <string_view>

#include "relations/files/relation_file.h"
#include "relations/files/relation_reference.h"

namespace tarvo::rel {

enum class OpenIntent {
    Read,     // the data file must exist (44 otherwise)
    Write,    // an existing data file is opened, a missing one created
    Replace,  // a new empty data file replaces any existing one
    Update,   // the data file must exist (44 otherwise) and is written in place
};

struct OpenedRelation {
    ResolvedRelation resolved;
    std::unique_ptr<RelationFile> file;
    // When `file` is an index relation: its base relation (the data file of
    // the same name with extension .rda, its own structure), whose records
    // the index's entries give in key order. Null otherwise.
    std::unique_ptr<RelationFile> base;
};

// The data file's record length must match the definition's (176), except
// for structures stored whole. Dbase and XML sources are not opened here
// (the foreign-table layers take `resolved`); `file` is then null. An index
// relation is opened with its base (44 naming the base when it is missing);
// the base takes the reference's name and, when writing, the intent.
OpenedRelation open_relation(const RelationRef& ref, RelationContext& ctx, OpenIntent intent);
OpenedRelation open_relation(std::string_view text, RelationContext& ctx, OpenIntent intent);

// The layer that reads a data source's table `{{[source;user;password]\table}}`
// into a relation and writes it back when the relation is closed. `base` is
// the structure an operation's target would take (null otherwise).
using DataSourceOpener = std::unique_ptr<RelationFile> (*)(const RelationRef& ref, RelationContext& ctx,
                                                           OpenIntent intent, const RelationStructure* base);
void register_data_source_opener(DataSourceOpener opener);
// Whether the reference is the data-source form "{{...".
bool names_data_source(const RelationRef& ref);
// Opens it through the registered layer (68 when none is registered).
std::unique_ptr<RelationFile> open_data_source(const RelationRef& ref, RelationContext& ctx, OpenIntent intent,
                                               const RelationStructure* base = nullptr);

}  // namespace tarvo::rel
