/*
 * Opens a data source's table or SQL result as a temporary station relation file. The opener
 * parses the form, connects, and runs the SELECT; when a whole table is replaced, it only
 * describes the SELECT. It then derives one field per result column and copies the fetched rows
 * into the file in blocks. When writing, it also fills an image file with the rows as fetched,
 * remembers each row in the shared TableLink and looks for the table's key. The close callback
 * writes changes back through that link and removes both files.
 */
#include "relations/odbc/data_source_relation.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <optional>

#include "host/messages/tarvo_error.h"
#include "platform/codepages/code_page.h"
#include "platform/files/station_temporary.h"
#include "platform/system/system_info.h"
#include "relations/odbc/block_records.h"
#include "relations/odbc/column_values.h"
#include "relations/odbc/table_write_back.h"
#include "relations/structure/inline_definition.h"

namespace tarvo::odbc_rel {
namespace {

// Records are appended some megabytes at a time.
constexpr std::size_t kAppendBytes = std::size_t{4} << 20;

using odbc::TypeFamily;

// Field names from column names: letters, digits and '_', upper-case,
// shortened to what the structure holds, made unique with digits.
std::string field_name(const std::string& column, std::size_t longest, std::vector<std::string>& used) {
    std::string n;
    for (char c : column) {
        auto u = static_cast<unsigned char>(c);
        n += std::isalnum(u) && u < 128 ? static_cast<char>(std::toupper(u)) : '_';
    }
    if (n.empty() || std::isdigit(static_cast<unsigned char>(n[0]))) n = "_" + n;
    if (n.size() > longest) n.resize(longest);
    std::string candidate = n;
    for (int k = 2; std::find(used.begin(), used.end(), candidate) != used.end(); ++k) {
        std::string suffix = std::to_string(k);
        candidate = n.substr(0, std::min(n.size(), longest - suffix.size())) + suffix;
    }
    used.push_back(candidate);
    return candidate;
}

bool same_name(const std::string& a, const std::string& b, bool fold) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (fold ? std::tolower(x) != std::tolower(y) : x != y) return false;
    }
    return true;
}

// The result column of that name: exactly, else ignoring case.
std::optional<std::size_t> column_named(const std::vector<TableColumn>& columns, const std::string& name) {
    // Exact matches are tried over all columns before any case-folded one, so an exact name wins
    // over an earlier column that differs only in case.
    for (bool fold : {false, true})
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (same_name(columns[i].name, name, fold)) return i;
    return std::nullopt;
}

// How the table describes its columns, and its key: the primary key, else
// the first unique index whose columns the SELECT returns.
void describe_table(odbc::Connection& conn, const std::string& table, TableLink& link) {
    // The split is at the last dot, so a.b.c has schema a.b and name c.
    std::string schema, name = table;
    if (std::size_t dot = table.rfind('.'); dot != std::string::npos) {
        schema = table.substr(0, dot);
        name = table.substr(dot + 1);
    }
    std::vector<odbc::Column> described = odbc::table_columns(conn, schema, name);
    for (TableColumn& c : link.columns) {
        for (bool fold : {false, true}) {
            auto at = std::find_if(described.begin(), described.end(), [&](const odbc::Column& d) { return same_name(d.name, c.name, fold); });
            if (at == described.end()) continue;
            c.described = *at;
            c.in_table = true;
            break;
        }
        // A driver whose catalogue says nothing: every result column is taken as the table's.
        if (described.empty()) c.in_table = true;
    }
    // Unique indexes are tried only when there is no primary key, in the order the driver lists
    // them.
    std::vector<std::vector<std::string>> candidates;
    if (std::vector<std::string> primary = odbc::primary_key(conn, schema, name); !primary.empty()) candidates.push_back(primary);
    else candidates = odbc::unique_indexes(conn, schema, name);
    if (candidates.empty()) {
        link.no_key = "no primary key or unique index (rows can only be added)";
        return;
    }
    // A candidate is taken only if each of its columns is a result column found in the table.
    // Otherwise no_key names the first missing column of the first candidate that failed, and
    // later failures keep that message.
    for (const std::vector<std::string>& columns : candidates) {
        std::vector<std::size_t> key;
        std::string missing;
        for (const std::string& k : columns) {
            std::optional<std::size_t> at = column_named(link.columns, k);
            if (at && link.columns[*at].in_table) key.push_back(*at);
            else if (missing.empty()) missing = k;
        }
        if (missing.empty()) {
            link.key = key;
            return;
        }
        if (link.no_key.empty())
            link.no_key = "the SELECT lacks the key column " + missing + " (rows can only be added)";
    }
}

// The name comes from up to 12 characters of the table name in the working directory, plus a
// serial shared by all threads. If getcwd fails, it uses ".".
std::string temporary_name(const rel::RelationContext& ctx, const std::string& table) {
    static std::atomic<int> serial{0};
    std::string name;
    for (char c : table) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    if (name.size() > 12) name.resize(12);
    char cwd[4096];
    std::string dir = ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string(".");
    return files::station_temporary(dir + "/" + name + std::to_string(++serial) + ".rda", ctx.station, "o");
}

}  // namespace

// A failure at the library or environment stage becomes kNoEnvironment, and any other becomes
// kConnectFailed. The password is masked out of the driver's message first.
std::shared_ptr<odbc::Connection> connect(const std::string& source, const std::string& user, const std::string& password) {
    try {
        return std::make_shared<odbc::Connection>(source, user, password);
    } catch (const odbc::OdbcFailure& e) {
        const bool environment = e.stage() == odbc::Stage::Library || e.stage() == odbc::Stage::Environment;
        throw TarvoError(environment ? kNoEnvironment : kConnectFailed, without_secret("ODBC " + source + ": " + e.what(), password));
    }
}

std::unique_ptr<rel::RelationFile> open_data_source_relation(const rel::RelationRef& ref, rel::RelationContext& ctx,
                                                             rel::OpenIntent intent, const rel::RelationStructure*) {
    DataSourceForm form = parse_data_source_form(ref.definition);
    auto link = std::make_shared<TableLink>();
    link->source = form.source;
    link->password = form.password;
    link->table = form.table;
    link->notice = ctx.notice;
    // Every intent other than Read counts as writing, and only Replace makes the target anew.
    const bool writing = intent != rel::OpenIntent::Read;
    link->replace = intent == rel::OpenIntent::Replace;
    link->whole = form.sql.empty();
    // Writing needs a table to write back to; a form with only SQL can only be read.
    if (writing && form.table.empty()) throw TarvoError(44, "ODBC " + form.source + ": no table to write");
    link->connection = connect(form.source, form.user, form.password);
    odbc::Connection& conn = *link->connection;
    // The station's files: the relation, and for writing the rows as fetched.
    std::string path, image_path;
    // These guards delete the station files if anything below throws. keep is set only once the
    // close callback takes over the files.
    struct Remove {
        std::string& path;
        bool keep = false;
        ~Remove() {
            if (!keep && !path.empty()) ::unlink(path.c_str());
        }
    } remove_path{path}, remove_image{image_path};
    try {
        const std::string quote = conn.identifier_quote();
        if (!form.table.empty()) link->quoted_table = quoted_table(form.table, quote);
        // A whole table made anew reads nothing: only the table's columns.
        const bool rows_wanted = !(link->replace && link->whole);
        // Replacing a whole table only describes "… WHERE 1=0", so it gets columns without rows.
        // Given SQL is converted to UTF-8 for the driver.
        const std::string select = !rows_wanted       ? "SELECT * FROM " + link->quoted_table + " WHERE 1=0"
                                   : form.sql.empty() ? "SELECT * FROM " + link->quoted_table
                                                      : to_utf8(form.sql);
        std::unique_ptr<odbc::Cursor> rows;
        std::vector<odbc::Column> columns;
        if (!rows_wanted) {
            columns = odbc::describe(conn, select);
        } else {
            // The next block is fetched by a second thread while this one
            // converts the last, where the run may use two processors.
            static const bool two = sys::usable_processors() >= 2;
            rows = std::make_unique<odbc::Cursor>(conn, select, kFetchRows, two);
            columns = rows->columns();
        }
        if (columns.empty()) throw TarvoError(44, "ODBC " + form.source + " " + form.table + ": no columns");
        // The structure: one field per column, as the one table of kinds says.
        std::vector<std::string> used;
        // Field names are limited to twice the definitions' name_words, and never below 2, so
        // field_name always has room for a numeric suffix.
        const std::size_t longest = 2u * static_cast<std::size_t>(ctx.definitions.name_words());
        std::string definition;
        for (const odbc::Column& c : columns) {
            std::string name = field_name(from_utf8(c.name), std::max<std::size_t>(longest, 2), used);
            definition += (definition.empty() ? "" : ", ") + field_item(name, c);
            TableColumn column;
            column.name = c.name;
            column.quoted = quoted_identifier(c.name, quote);
            // field is the column's position, which equals its field index because the fields are
            // made in column order.
            column.field = link->columns.size();
            column.family = odbc::type_family(c.sql_type);
            column.described = c;
            link->columns.push_back(column);
        }
        // Only a writer looks up the table's own columns and its key.
        if (writing) describe_table(conn, form.table, *link);
        rel::DefinitionOptions options = ctx.definitions;
        options.system_fields_default = false;
        rel::RelationStructure s = rel::parse_inline_definition(definition + ")", options);
        // The structure name is cut to 20 characters.
        s.name = (form.table.empty() ? std::string("ODBC") : form.table).substr(0, 20);
        path = temporary_name(ctx, form.table.empty() ? std::string("sql") : form.table);
        auto file = rel::RelationFile::create(path, s, ctx);
        file->structure().name = s.name;
        if (writing) {
            // When writing, the image receives the same rows as fetched, and at close it is left
            // for write_back through the link.
            image_path = temporary_name(ctx, form.table);
            link->image = rel::RelationFile::create(image_path, s, ctx);
        }
        // Rows in blocks: the records of several fetched blocks are built
        // in one buffer, each column of a block the way decided for it once,
        // and appended at once (to the image too when writing). The rows a
        // target made anew replaces are only noted, not read into it.
        if (rows) {
            const std::size_t length = file->record_length();
            std::vector<TypeFamily> families;
            for (const TableColumn& c : link->columns) families.push_back(c.family);
            BlockRecords records(file->structure(), families);
            // room is the number of rows per append: about 4 MiB of records, but never fewer than
            // one fetch block. For example, 1,000-byte records give 4,194 rows.
            const std::size_t room = std::max<std::size_t>(kFetchRows, kAppendBytes / std::max<std::size_t>(length, 1));
            std::vector<std::uint8_t> buffer;
            std::size_t filled = 0;
            auto flush = [&] {
                if (filled == 0) return;
                // With Replace the rows go only to the image, so the new relation starts empty
                // while the image still holds the old rows.
                if (link->image) link->image->append_many(buffer.data(), static_cast<std::uint32_t>(filled));
                if (!link->replace) file->append_many(buffer.data(), static_cast<std::uint32_t>(filled));
                filled = 0;
            };
            while (rows->next_block()) {
                const std::size_t n = rows->block_size();
                // Flushes before a block would overflow room, so at most room rows wait in the
                // buffer.
                if (filled + n > room) flush();
                // The buffer grows to twice the rows it needs, capped at room, so it is
                // reallocated only a few times; a first block of 100 rows gets space for 200.
                if (buffer.size() < (filled + n) * length) buffer.resize(std::min(room, 2 * (filled + n)) * length);
                std::uint8_t* first = &buffer[filled * length];
                // Each block's records are zeroed before records.fill writes them.
                std::fill(first, first + n * length, 0);
                records.fill(*rows, first, length);
                if (writing) {
                    for (std::size_t r = 0; r < n; ++r) {
                        // remember reads the cursor's current row, so select_row has to come first
                        // for each row.
                        rows->select_row(r);
                        link->remember(first + r * length, *rows);
                    }
                }
                filled += n;
            }
            flush();
            // The cursor is released before a reader's connection is dropped below.
            rows.reset();
        }
        if (!writing) link->connection.reset();  // a relation only read needs the source no longer
        // From here on, the close callback owns both files.
        remove_path.keep = remove_image.keep = true;
        // The callback keeps link alive, and with it the connection and the image, until close.
        // write_back runs only when `closed` is true and an image exists. The local guard deletes
        // both files even if write_back throws.
        file->on_close([link, path, image_path](rel::RelationFile& f, bool closed) {
            struct Remove {
                std::string path, image;
                ~Remove() {
                    ::unlink(path.c_str());
                    if (!image.empty()) ::unlink(image.c_str());
                }
            } remove{path, image_path};
            if (closed && link->image) link->write_back(f);
            link->image.reset();
        });
        return file;
    } catch (const odbc::OdbcFailure& e) {
        // The image is released before failed() handles the driver's failure, and the guards
        // remove the files when the scope is left.
        link->image.reset();
        link->failed(e);
    } catch (...) {
        link->image.reset();
        throw;
    }
}

void install_data_source_relations() { rel::register_data_source_opener(open_data_source_relation); }

}  // namespace tarvo::odbc_rel
