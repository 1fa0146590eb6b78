#pragma once
// A relation read from a data source's table goes back to it when it is
// closed after writing ("Aktualizace tabulky"), as a database user expects:
// a fetched row the relation changed is updated by its key (only the columns
// that changed), a new record is inserted, a fetched row the relation no
// longer holds is deleted by its key; a row the SELECT did not fetch is never
// touched, and a row fetched and left as it was is not written. Reordering
// (a sort) changes no row. All of it is one transaction, decided before
// anything is sent: what cannot be written (no key, a key that does not tell
// the rows apart, a column that is not the table's) is error 357 naming the
// source and the reason, and the table stays as it was.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/odbc/odbc_api.h"
#include "relations/files/relation_file.h"

namespace tarvo::odbc_rel {

// One result column of the SELECT and its way back to the table.
struct TableColumn {
    std::string name;          // as the driver named it (UTF-8)
    std::string quoted;        // its quoted identifier
    std::size_t field = 0;     // the relation's field
    odbc::TypeFamily family = odbc::TypeFamily::Other;
    odbc::Column described;    // the table's description of it (how values are bound)
    bool in_table = false;     // a column of the table: it can be written
};

// One fetched row: where it is among the records fetched (their image), the
// hashes that find it again, and its key's values as the driver gave them.
struct FetchedRow {
    std::size_t hash = 0;      // of the row's fields as stored
    std::size_t key_hash = 0;  // of its key's fields as stored
    std::vector<std::optional<std::string>> key;
    bool addressable = true;   // the key has no NULL and nothing cut
};

struct TableLink {
    std::shared_ptr<odbc::Connection> connection;
    std::string source, password, table, quoted_table;
    std::vector<TableColumn> columns;
    // The key's columns (indexes into `columns`); empty: no key, and
    // `no_key` says why (the table has none, or the SELECT lacks its column).
    std::vector<std::size_t> key;
    std::string no_key;
    // A target made anew: the whole table's rows are replaced (`whole`), or
    // only the rows the SQL selected, each deleted by its key.
    bool replace = false, whole = false;
    std::vector<FetchedRow> fetched;
    // The records as fetched, in fetch order (a file of the station).
    std::unique_ptr<rel::RelationFile> image;
    std::function<void(std::string_view)> notice;

    // Notes a fetched row: its record as stored and its key from the cursor.
    void remember(const std::uint8_t* rec, const odbc::Cursor& row);
    // Sends the relation's changes to the table (see above).
    void write_back(rel::RelationFile& file);
    // A driver's failure as 356/357 naming the source, never the password.
    [[noreturn]] void failed(const odbc::OdbcFailure& e) const;
    // 357 naming the source, the table and the reason.
    [[noreturn]] void refuse(const std::string& reason) const;
};

}  // namespace tarvo::odbc_rel
