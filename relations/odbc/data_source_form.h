#pragma once
// The relation form of a data source's table:
//   {{[source;user;password]\table ¬SQL¬}}
// and the SQL the engine writes for it. Table names become quoted
// identifiers; values never enter a statement's text (they are parameters).
#include <string>
#include <string_view>

namespace tarvo::odbc_rel {

inline constexpr std::size_t kLongestStatement = 49999;
inline constexpr int kStatementTooLong = 352;
inline constexpr int kNoEnvironment = 356;
inline constexpr int kConnectFailed = 357;

struct DataSourceForm {
    std::string source;
    std::string user;
    std::string password;
    std::string table;  // as written (may be "schema.table")
    std::string sql;    // the SQL between '¬' characters; empty: all of the table
};

// Reads the form (the text from "{{" on). 44 naming the source when there
// is no source or neither a table nor SQL; 352 for SQL over 49,999 characters.
DataSourceForm parse_data_source_form(std::string_view text);

// "a.b" as "a"."b" with `quote` doubled inside each part; a name that is
// empty or holds a control character is refused (44).
std::string quoted_table(std::string_view table, std::string_view quote);

// One identifier (a column) quoted the same way.
std::string quoted_identifier(std::string_view name, std::string_view quote);

// `text` with every occurrence of `secret` replaced by asterisks.
std::string without_secret(std::string text, std::string_view secret);

}  // namespace tarvo::odbc_rel
