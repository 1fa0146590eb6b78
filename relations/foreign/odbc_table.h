#pragma once
// A table of an ODBC data source read as a relation: the form
//   {{[source;user;password]\table}}   or   {{[source;user;password]\table ¬SQL¬}}
// runs "SELECT * FROM table" (or the SQL given) and hands the rows over as
// records in the dBase text layout: one field per result column, typed by a
// letter (C text, N number, D date, L logical), and the deletion field `vm`.
// Rows are fetched in blocks of bound row arrays. The password is used to
// connect and appears in no message.
#include <memory>
#include <string>

#include "relations/files/relation_context.h"
#include "relations/files/relation_file.h"

namespace tarvo::foreign {

struct OdbcForm {
    std::string source, user, password, table, sql;
};

// Reads the text of a `{{...}}` form (error 44 when it is not one; 352 for
// SQL over 49,999 characters).
OdbcForm parse_odbc_form(const std::string& text);

// Connects, runs the query and fetches every row (356: no environment or
// connection handle; 357: the connection to the source fails, naming it;
// 44: the query fails, naming the source and table).
std::unique_ptr<rel::RelationFile> open_odbc_table(const std::string& text, const rel::RelationContext& ctx);

// The table of the form to write: its rows removed first unless `append`,
// then every record added through one prepared INSERT, all in one
// transaction committed when the relation is closed (rolled back when it is
// closed by an error). The form must name a table (no SQL). Errors as above.
std::unique_ptr<rel::RelationFile> open_odbc_target(const std::string& text, bool append, const rel::RelationContext& ctx);

}  // namespace tarvo::foreign
