#pragma once
// A data source's table as a relation. Opening runs the SELECT (the table's
// or the form's own SQL) and fetches the rows in blocks into a relation file
// of the station, which every operation and relation variable then reads
// like any other. Closed after writing, the relation's changes go back to
// the table in one transaction (table_write_back.h). A command that fails
// leaves the table as it was.
#include <memory>
#include <string>
#include <vector>

#include "platform/odbc/odbc_api.h"
#include "relations/files/open_relation.h"
#include "relations/odbc/data_source_form.h"

namespace tarvo::odbc_rel {

// The rows fetched from the driver at a time.
inline constexpr std::size_t kFetchRows = 512;

// Connects (356 when the driver manager or a handle cannot be had, 357 naming
// the source when the connection fails; never the password).
std::shared_ptr<odbc::Connection> connect(const std::string& source, const std::string& user, const std::string& password);

// The opener registered with the relation layer.
std::unique_ptr<rel::RelationFile> open_data_source_relation(const rel::RelationRef& ref, rel::RelationContext& ctx,
                                                             rel::OpenIntent intent, const rel::RelationStructure* base);

// Registers the opener (once; idempotent).
void install_data_source_relations();

}  // namespace tarvo::odbc_rel
