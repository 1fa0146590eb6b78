#include "relations/odbc/data_source_relation.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <functional>

#include "host/messages/tarvo_error.h"
#include "language/values/day_code.h"
#include "language/values/text_number.h"
#include "platform/codepages/code_page.h"
#include "platform/files/station_temporary.h"
#include "relations/codecs/field_codec.h"
#include "relations/codecs/field_values.h"
#include "relations/structure/inline_definition.h"

namespace tarvo::odbc_rel {
namespace {

using odbc::TypeFamily;

constexpr std::uint32_t kBlockRows = 512;
constexpr std::size_t kLongestText = 254;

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

// The mapping of one column: its name in SQL, its field and how values cross.
struct ColumnField {
    std::string quoted_column;
    std::size_t field = 0;
    TypeFamily family = TypeFamily::Other;
};

// One fetched value into its field: whole numbers, dates and moments as the
// driver's binary values, the rest from text.
void put_value(const rel::FieldDescriptor& f, TypeFamily family, std::uint8_t* rec, const odbc::Cursor& row, std::size_t column) {
    switch (family) {
    case TypeFamily::Integer: {
        std::optional<std::int64_t> v = row.integer(column);
        try {
            rel::set_number_value(f, rec, v ? std::optional(Number::integer(*v)) : std::nullopt);
        } catch (const TarvoError&) {
            rel::set_number_value(f, rec, std::nullopt);  // beyond the field: left empty
        }
        return;
    }
    case TypeFamily::Decimal: case TypeFamily::Floating: {
        std::optional<std::string_view> v = row.text(column);
        if (!v) return rel::set_number_value(f, rec, std::nullopt);
        try {
            rel::set_number_value(f, rec, text_to_number(*v, {.wide = true}));
        } catch (const TarvoError&) {
            rel::set_number_value(f, rec, std::nullopt);
        }
        return;
    }
    case TypeFamily::Date: {
        std::optional<odbc::Cursor::Moment> m = row.moment(column);
        const bool valid = m && is_valid_date(m->year, m->month, m->day);
        return rel::set_day_code(f, rec, valid ? std::optional(day_code(m->year, m->month, m->day)) : std::nullopt);
    }
    case TypeFamily::Timestamp: {
        std::optional<odbc::Cursor::Moment> m = row.moment(column);
        if (!m || !is_valid_date(m->year, m->month, m->day)) return rel::set_date_time(f, rec, std::nullopt);
        std::int64_t t = std::int64_t(day_code(m->year, m->month, m->day)) * kTenthsPerDay + m->hour * kTenthsPerHour +
                         m->minute * 600 + m->second * 10 + static_cast<std::int64_t>(m->fraction / 100000000);
        return rel::set_date_time(f, rec, t);
    }
    default: {
        std::optional<std::string_view> v = row.text(column);
        rel::set_text(f, rec, v ? from_utf8(*v) : std::string());
    }
    }
}

std::optional<std::string> take_value(const rel::FieldDescriptor& f, TypeFamily family, const std::uint8_t* rec) {
    char buf[40];
    switch (family) {
    case TypeFamily::Integer: case TypeFamily::Decimal: case TypeFamily::Floating: {
        std::optional<Number> n = rel::get_number_value(f, rec);
        if (!n) return std::nullopt;
        return n->to_string();
    }
    case TypeFamily::Date: {
        std::optional<std::int32_t> c = rel::get_day_code(f, rec);
        if (!c) return std::nullopt;
        CalendarDate d = day_code_date(*c);
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
        return std::string(buf);
    }
    case TypeFamily::Timestamp: {
        std::optional<std::int64_t> t = rel::get_date_time(f, rec);
        if (!t) return std::nullopt;
        std::int64_t day = *t / kTenthsPerDay, rest = *t % kTenthsPerDay;
        CalendarDate d = day_code_date(static_cast<std::int32_t>(day));
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, int(rest / kTenthsPerHour),
                      int(rest % kTenthsPerHour / 600), int(rest % 600 / 10));
        return std::string(buf);
    }
    default: {
        std::string text = rel::get_text(f, rec);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return to_utf8(text);
    }
    }
}

std::size_t record_hash(const std::uint8_t* rec, std::size_t bytes) {
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(rec), bytes));
}

// What the relation's file needs to go back to its table when closed.
struct TableLink {
    std::shared_ptr<odbc::Connection> connection;
    std::string source, password, table, quoted_table;
    std::vector<ColumnField> columns;
    rel::OpenIntent intent = rel::OpenIntent::Read;
    std::vector<std::size_t> fetched;  // hash of each fetched record
    std::string path;                  // the station's file, removed at the end
    std::function<void(std::string_view)> notice;

    [[noreturn]] void failed(const odbc::OdbcFailure& e) const {
        throw TarvoError(e.stage() == odbc::Stage::Library || e.stage() == odbc::Stage::Environment ? kNoEnvironment : kConnectFailed,
                         without_secret("ODBC " + source + " " + table + ": " + e.what(), password));
    }

    void write_back(rel::RelationFile& file) {
        file.follow_replacement();  // a sort puts its result in place of the station's file
        const std::uint32_t count = file.record_count();
        std::vector<std::uint8_t> rec(file.record_length());
        const std::size_t fixed = file.structure().record_bytes;
        bool only_added = intent != rel::OpenIntent::Replace && count >= fetched.size();
        for (std::uint32_t n = 1; only_added && n <= fetched.size(); ++n) {
            int status = file.read(n, rec.data());
            only_added = status != rel::kPastEnd && !(status & rel::kDeletedBit) && record_hash(rec.data(), fixed) == fetched[n - 1];
        }
        if (only_added && count == fetched.size()) return;  // nothing changed: the table is left alone
        if (notice) notice(from_utf8("Aktualizace tabulky ") + table);
        std::string insert = "INSERT INTO " + quoted_table + " (";
        std::string marks;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            insert += (i ? "," : "") + columns[i].quoted_column;
            marks += i ? ",?" : "?";
        }
        insert += ") VALUES (" + marks + ")";
        try {
            connection->begin();
            if (!only_added) connection->execute("DELETE FROM " + quoted_table);
            odbc::Prepared add(*connection, insert);
            std::vector<std::optional<std::string>> values(columns.size());
            for (std::uint32_t n = only_added ? static_cast<std::uint32_t>(fetched.size()) + 1 : 1; n <= count; ++n) {
                int status = file.read(n, rec.data());
                if (status == rel::kPastEnd || (status & rel::kDeletedBit)) continue;
                for (std::size_t i = 0; i < columns.size(); ++i)
                    values[i] = take_value(file.structure().fields[columns[i].field], columns[i].family, rec.data());
                add.execute(values);
            }
            connection->commit();
        } catch (const odbc::OdbcFailure& e) {
            try {
                connection->rollback();
            } catch (const odbc::OdbcFailure&) {
            }
            failed(e);
        }
    }
};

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

std::shared_ptr<odbc::Connection> connect(const std::string& source, const std::string& user, const std::string& password) {
    try {
        return std::make_shared<odbc::Connection>(source, user, password);
    } catch (const odbc::OdbcFailure& e) {
        const bool environment = e.stage() == odbc::Stage::Library || e.stage() == odbc::Stage::Environment;
        throw TarvoError(environment ? kNoEnvironment : kConnectFailed, without_secret("ODBC " + source + ": " + e.what(), password));
    }
}

std::string field_item(const std::string& name, const odbc::Column& c) {
    auto clamp = [](std::size_t v, std::size_t lo, std::size_t hi) { return std::min(std::max(v, lo), hi); };
    switch (odbc::type_family(c.sql_type)) {
    case TypeFamily::Text: return name + "(re:" + std::to_string(clamp(c.size == 0 ? kLongestText : c.size, 1, kLongestText)) + ")";
    case TypeFamily::Integer: return name + "(dd:" + std::to_string(clamp(c.size, 1, 18)) + ")";
    case TypeFamily::Decimal: {
        int scale = std::clamp(c.decimals, 0, 17);
        int whole = std::clamp(static_cast<int>(c.size) - scale, 1, 18 - scale);
        return name + "(dd:" + std::to_string(whole) + ":" + std::to_string(scale) + ")";
    }
    case TypeFamily::Floating: return name + "(dd:12:6)";
    case TypeFamily::Date: return name + "(da)";
    case TypeFamily::Timestamp: return name + "(dt)";
    case TypeFamily::Time: return name + "(re:8)";
    default: return name + "(re:" + std::to_string(clamp(c.size == 0 ? kLongestText : c.size, 1, kLongestText)) + ")";
    }
}

std::unique_ptr<rel::RelationFile> open_data_source_relation(const rel::RelationRef& ref, rel::RelationContext& ctx,
                                                             rel::OpenIntent intent, const rel::RelationStructure*) {
    DataSourceForm form = parse_data_source_form(ref.definition);
    auto link = std::make_shared<TableLink>();
    link->source = form.source;
    link->password = form.password;
    link->table = form.table;
    link->intent = intent;
    link->notice = ctx.notice;
    if (intent != rel::OpenIntent::Read && form.table.empty()) throw TarvoError(44, "ODBC " + form.source + ": no table to write");
    link->connection = connect(form.source, form.user, form.password);
    odbc::Connection& conn = *link->connection;
    try {
        const std::string quote = conn.identifier_quote();
        if (!form.table.empty()) link->quoted_table = quoted_table(form.table, quote);
        // A target made anew reads nothing: only the table's columns.
        const std::string select = intent == rel::OpenIntent::Replace ? "SELECT * FROM " + link->quoted_table + " WHERE 1=0"
                                   : form.sql.empty()                  ? "SELECT * FROM " + link->quoted_table
                                                                       : to_utf8(form.sql);
        std::unique_ptr<odbc::Cursor> rows;
        std::vector<odbc::Column> columns;
        if (intent == rel::OpenIntent::Replace) {
            columns = odbc::describe(conn, select);
        } else {
            rows = std::make_unique<odbc::Cursor>(conn, select, kBlockRows);
            columns = rows->columns();
        }
        if (columns.empty()) throw TarvoError(44, "ODBC " + form.source + " " + form.table + ": no columns");
        // The structure: one field per column, as the one table of kinds says.
        std::vector<std::string> used;
        const std::size_t longest = 2u * static_cast<std::size_t>(ctx.definitions.name_words());
        std::string definition;
        for (const odbc::Column& c : columns) {
            std::string name = field_name(from_utf8(c.name), std::max<std::size_t>(longest, 2), used);
            definition += (definition.empty() ? "" : ", ") + field_item(name, c);
            link->columns.push_back({quoted_identifier(c.name, quote), link->columns.size(), odbc::type_family(c.sql_type)});
        }
        rel::DefinitionOptions options = ctx.definitions;
        options.system_fields_default = false;
        rel::RelationStructure s = rel::parse_inline_definition(definition + ")", options);
        s.name = (form.table.empty() ? std::string("ODBC") : form.table).substr(0, 20);
        link->path = temporary_name(ctx, form.table.empty() ? std::string("sql") : form.table);
        auto file = rel::RelationFile::create(link->path, s, ctx);
        file->structure().name = s.name;
        // Rows in blocks: a block of records is filled from the fetched rows and appended at once.
        if (rows) {
            const std::size_t length = file->record_length();
            std::vector<std::uint8_t> block(length * kBlockRows);
            std::uint32_t filled = 0;
            auto flush = [&] {
                if (filled == 0) return;
                file->append_many(block.data(), filled);
                filled = 0;
            };
            while (rows->next()) {
                std::uint8_t* rec = &block[filled * length];
                std::fill(rec, rec + length, 0);
                for (std::size_t i = 0; i < link->columns.size(); ++i)
                    put_value(file->structure().fields[i], link->columns[i].family, rec, *rows, i);
                if (++filled == kBlockRows) flush();
            }
            flush();
            rows.reset();
        }
        if (intent != rel::OpenIntent::Read) {
            // What was fetched, as stored: a close that finds it unchanged only adds.
            std::vector<std::uint8_t> rec(file->record_length());
            for (std::uint32_t n = 1; n <= file->record_count(); ++n) {
                file->read(n, rec.data());
                link->fetched.push_back(record_hash(rec.data(), file->structure().record_bytes));
            }
        } else {
            link->connection.reset();  // a relation only read needs the source no longer
        }
        file->on_close([link](rel::RelationFile& f, bool closed) {
            struct Remove {
                std::string path;
                ~Remove() { ::unlink(path.c_str()); }
            } remove{link->path};
            if (closed && link->intent != rel::OpenIntent::Read) link->write_back(f);
        });
        return file;
    } catch (const odbc::OdbcFailure& e) {
        if (!link->path.empty()) ::unlink(link->path.c_str());
        link->failed(e);
    } catch (...) {
        if (!link->path.empty()) ::unlink(link->path.c_str());
        throw;
    }
}

void install_data_source_relations() { rel::register_data_source_opener(open_data_source_relation); }

}  // namespace tarvo::odbc_rel
