/*
 * Exposes ODBC data sources as relations, read from a query or a table, and written by adding rows
 * to a table. parse_odbc_form splits the text form into source, user, password, table and SQL.
 * open_odbc_table connects, describes each result column as a dBase field through field_of, and
 * fetches rows in blocks with every column bound as text. It converts them into blank-filled
 * records that OdbcRows keeps in memory, so the connection is released before the relation is
 * used. open_odbc_target learns a table's columns, prepares one INSERT inside a transaction, and
 * returns an OdbcWriter, which executes the INSERT per record and commits on close.
 */
#include "relations/foreign/odbc_table.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "host/messages/tarvo_error.h"
#include "platform/codepages/code_page.h"
#include "relations/foreign/dbase_header.h"

namespace tarvo::foreign {

namespace {

constexpr int kNoHandle = 356;
constexpr int kNoConnection = 357;
constexpr int kTooLong = 352;
constexpr std::size_t kLongestSql = 49999;
// Rows fetched per SQLFetch call; each column buffer holds this many rows.
constexpr SQLULEN kRowsPerFetch = 1024;

std::string trim(std::string s) {
    std::size_t b = s.find_first_not_of(" \t\r\n");
    // All-whitespace input gives an empty string.
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The bytes of `¬` in the run's page or in UTF-8.
std::size_t not_sign_at(const std::string& s, std::size_t at) {
    // Returns the sign's width so callers can step over it: 1 for the single byte, 2 for the UTF-8
    // pair, and 0 where there is none.
    const unsigned char c = static_cast<unsigned char>(s[at]);
    if (c == 0xAC) return 1;
    if (c == 0xC2 && at + 1 < s.size() && static_cast<unsigned char>(s[at + 1]) == 0xAC) return 2;
    return 0;
}

// The driver's first diagnostic, for what a failed query says.
std::string diagnostic(SQLSMALLINT kind, SQLHANDLE h) {
    SQLCHAR state[6] = {}, text[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    // Only the first diagnostic record is read. When it cannot be had, the text is empty;
    // otherwise SQLSTATE and message are joined by a space.
    if (!SQL_SUCCEEDED(SQLGetDiagRec(kind, h, 1, state, &native, text, sizeof text, &length))) return {};
    return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(text);
}

struct Handles {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT statement = SQL_NULL_HSTMT;
    bool connected = false;
    // Frees in reverse order of allocation, skipping null handles; disconnect runs only after a
    // successful connect, so a partly built set is also released.
    ~Handles() {
        if (statement) SQLFreeHandle(SQL_HANDLE_STMT, statement);
        if (connected) SQLDisconnect(dbc);
        if (dbc) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
};

void connect(Handles& h, const OdbcForm& form) {
    const std::string what = "ODBC " + form.source;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h.env))) throw TarvoError(kNoHandle, what);
    // ODBC requires the version attribute on the environment before a connection handle is
    // allocated from it.
    SQLSetEnvAttr(h.env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, h.env, &h.dbc))) throw TarvoError(kNoHandle, what);
    auto chars = [](const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); };
    // On any failure, the caller's Handles frees whatever was allocated so far.
    if (!SQL_SUCCEEDED(SQLConnect(h.dbc, chars(form.source), SQL_NTS, chars(form.user), SQL_NTS, chars(form.password), SQL_NTS)))
        throw TarvoError(kNoConnection, what);  // the source's name only: never the password
    h.connected = true;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &h.statement))) throw TarvoError(kNoHandle, what);
}

SQLCHAR* sql_text(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

// The field a result column becomes.
DbaseField field_of(const std::string& name, SQLSMALLINT type, SQLULEN size, SQLSMALLINT digits) {
    DbaseField f;
    f.name = name;
    // DECIMAL(10,2) gives N with 2 decimals and length clamp(12, 4, 20) = 12. VARCHAR(1000) gives
    // C 254, and a size of 0 also gives 254. Timestamps become 14 characters of text.
    switch (type) {
    case SQL_DECIMAL: case SQL_NUMERIC:
        f.type = 'N';
        f.decimals = std::clamp<int>(digits, 0, 15);
        f.length = std::clamp<int>(static_cast<int>(size) + 2, f.decimals + 2, 20);
        break;
    case SQL_SMALLINT: case SQL_TINYINT: case SQL_INTEGER:
        f.type = 'N', f.length = 11;
        break;
    case SQL_BIGINT:
        f.type = 'N', f.length = 20;
        break;
    case SQL_REAL: case SQL_FLOAT: case SQL_DOUBLE:
        f.type = 'N', f.length = 20, f.decimals = 4;
        break;
    case SQL_TYPE_DATE: case SQL_DATE:
        f.type = 'D', f.length = 8;
        break;
    case SQL_TYPE_TIMESTAMP: case SQL_TIMESTAMP:
        f.type = 'C', f.length = 14;  // YYYYMMDDhhmmss
        break;
    case SQL_BIT:
        f.type = 'L', f.length = 1;
        break;
    default:
        f.type = 'C';
        f.length = std::clamp<int>(size == 0 ? 254 : static_cast<int>(size), 1, 254);
        break;
    }
    return f;
}

// Rows held in memory as records of the text layout.
class OdbcRows : public rel::ForeignRecords {
public:
    OdbcRows(std::vector<std::uint8_t> rows, std::uint32_t length, std::string table)
        : rows_(std::move(rows)), length_(length), table_(std::move(table)) {}

    // Whole records only: rows_ always holds a multiple of length_, as built by open_odbc_table.
    std::uint32_t count() override { return static_cast<std::uint32_t>(rows_.size() / length_); }
    int read(std::uint32_t n, std::uint8_t* buf) override {
        // Records are numbered from 1; 0 and numbers past count() are past the end.
        if (n == 0 || n > count()) return rel::kPastEnd;
        std::memcpy(buf, rows_.data() + static_cast<std::size_t>(n - 1) * length_, length_);
        return 0;
    }
    std::uint32_t append(const std::uint8_t*, std::uint32_t) override { refuse(); }
    void rewrite(std::uint32_t, const std::uint8_t*) override { refuse(); }
    void set_deleted(std::uint32_t, bool) override { refuse(); }
    std::string read_memo(const rel::FieldDescriptor&, const std::uint8_t*) override { return {}; }
    void write_memo(const rel::FieldDescriptor&, std::uint8_t*, std::string_view) override { refuse(); }
    int fd() const override { return -1; }
    void close() override {}

private:
    // Every write path ends here with error 48 naming the table; the name is empty for a query.
    [[noreturn]] void refuse() const { throw TarvoError(48, "ODBC " + table_ + ": the table is read only here"); }
    std::vector<std::uint8_t> rows_;
    std::uint32_t length_;
    std::string table_;
};

}  // namespace

OdbcForm parse_odbc_form(const std::string& text) {
    std::string t = trim(text);
    // For example, {{[SRC;usr; pw]\T1}} gives source SRC, user usr, password " pw" (not trimmed)
    // and table T1.
    if (t.rfind("{{", 0) != 0) throw TarvoError(44, "ODBC: no {{...}} form");
    std::size_t close = t.rfind("}}");
    // Without a closing }}, the body runs to the end of the text.
    std::string body = t.substr(2, close == std::string::npos || close < 2 ? std::string::npos : close - 2);
    OdbcForm f;
    std::size_t at = 0;
    if (!body.empty() && body[0] == '[') {
        std::size_t end = body.find(']');
        if (end == std::string::npos) throw TarvoError(44, "ODBC: no closing ]");
        std::string inside = body.substr(1, end - 1);
        std::size_t a = inside.find(';');
        f.source = trim(inside.substr(0, a));
        if (a != std::string::npos) {
            std::size_t b = inside.find(';', a + 1);
            f.user = trim(inside.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1));
            // The password keeps its spaces and may itself contain ';', since everything after the
            // second one is taken.
            if (b != std::string::npos) f.password = inside.substr(b + 1);
        }
        at = end + 1;
    }
    // A backslash names the table only when it comes before any SQL, so a backslash inside the
    // query is not taken for one.
    std::size_t slash = body.find('\\', at);
    std::size_t sql_at = std::string::npos, sign = 0;
    // sign keeps the width of the opening ¬, so the SQL starts right after it whichever encoding
    // it came in.
    for (std::size_t i = at; i < body.size(); ++i)
        if ((sign = not_sign_at(body, i)) != 0) {
            sql_at = i;
            break;
        }
    if (slash != std::string::npos && slash < sql_at) f.table = trim(body.substr(slash + 1, sql_at == std::string::npos ? std::string::npos : sql_at - slash - 1));
    if (sql_at != std::string::npos) {
        std::size_t end = std::string::npos;
        // The SQL runs to the next ¬ or to the end of the body: {{[SRC]¬SELECT a FROM b¬}} gives
        // SQL "SELECT a FROM b" and no table.
        for (std::size_t i = sql_at + sign; i < body.size(); ++i)
            if (not_sign_at(body, i)) {
                end = i;
                break;
            }
        f.sql = body.substr(sql_at + sign, end == std::string::npos ? std::string::npos : end - sql_at - sign);
        if (f.sql.size() > kLongestSql) throw TarvoError(kTooLong, "ODBC " + f.source);
    }
    if (f.source.empty()) throw TarvoError(44, "ODBC: no data source");
    if (f.sql.empty() && f.table.empty()) throw TarvoError(44, "ODBC " + f.source + ": no table");
    return f;
}

std::unique_ptr<rel::RelationFile> open_odbc_table(const std::string& text, const rel::RelationContext& ctx) {
    OdbcForm form = parse_odbc_form(text);
    const std::string what = "ODBC " + form.source;
    Handles h;
    // h is local, so the statement and connection are freed when this function returns, after all
    // rows have been copied.
    connect(h, form);
    auto chars = sql_text;
    // Whole blocks of rows per fetch, each column bound as text.
    SQLULEN fetched = 0;
    // Column-wise binding with a row array: each SQLFetch fills up to 1024 rows of every column
    // buffer and sets fetched to the number it filled.
    SQLSetStmtAttr(h.statement, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
    SQLSetStmtAttr(h.statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRowsPerFetch), 0);
    SQLSetStmtAttr(h.statement, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    // SQL from the form goes through to_utf8; a table gives SELECT * with the name as written.
    const std::string sql = form.sql.empty() ? "SELECT * FROM " + form.table : to_utf8(form.sql);
    if (!SQL_SUCCEEDED(SQLExecDirect(h.statement, chars(sql), SQL_NTS)))
        throw TarvoError(44, what + " " + (form.table.empty() ? std::string("SQL") : form.table) + ": " +
                                 diagnostic(SQL_HANDLE_STMT, h.statement));
    SQLSMALLINT columns = 0;
    SQLNumResultCols(h.statement, &columns);
    // A statement that returns no result set gives no columns and is refused.
    if (columns <= 0) throw TarvoError(44, what + ": the query gives no columns");

    DbaseHeader header;
    header.version = 3;
    std::vector<std::vector<char>> buffers(static_cast<std::size_t>(columns));
    std::vector<std::vector<SQLLEN>> lengths(static_cast<std::size_t>(columns), std::vector<SQLLEN>(kRowsPerFetch));
    std::vector<SQLLEN> widths(static_cast<std::size_t>(columns));
    std::vector<bool> stamps;  // date-time columns, written YYYYMMDDhhmmss
    // Fields start at byte 1, leaving byte 0 of every record for the deletion byte of the dBase
    // layout; it stays blank in every record built here.
    int offset = 1;
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
        SQLCHAR name[128] = {};
        SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeCol(h.statement, c, name, sizeof name, &name_length, &type, &size, &digits, &nullable);
        DbaseField f = field_of(from_utf8(reinterpret_cast<char*>(name)), type, size, digits);
        stamps.push_back(type == SQL_TYPE_TIMESTAMP || type == SQL_TIMESTAMP);
        f.offset = f.text_offset = offset;
        f.text_length = f.length;
        offset += f.length;
        header.fields.push_back(f);
        const std::size_t i = c - 1u;
        // A C field of 254 characters gets a 1017-byte cell (4 bytes per character plus the
        // terminator) per row, with 1024 cells per column; other types arrive as at most 63
        // characters of text.
        widths[i] = f.type == 'C' ? 4 * f.length + 1 : 64;  // UTF-8 text, or a number or date as text
        buffers[i].resize(static_cast<std::size_t>(widths[i]) * kRowsPerFetch);
        SQLBindCol(h.statement, c, SQL_C_CHAR, buffers[i].data(), widths[i], lengths[i].data());
    }
    // The record length is 1 plus the field widths: an 11-wide number and an 8-wide date give 20.
    header.record_length = header.text_length = offset;
    rel::RelationStructure s = dbase_structure(header, ctx.definitions.code_page & 0xF);
    s.name = form.table.empty() ? form.source.substr(0, 20) : form.table.substr(0, 20);

    std::vector<std::uint8_t> rows;
    const std::size_t length = static_cast<std::size_t>(offset);
    for (;;) {
        SQLRETURN r = SQLFetch(h.statement);
        if (r == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(r)) throw TarvoError(44, what + ": " + diagnostic(SQL_HANDLE_STMT, h.statement));
        const std::size_t first = rows.size();
        // New records start as blanks, so NULL cells and short values leave blank bytes.
        rows.resize(first + fetched * length, ' ');
        for (SQLULEN row = 0; row < fetched; ++row) {
            std::uint8_t* rec = rows.data() + first + row * length;
            for (std::size_t c = 0; c < header.fields.size(); ++c) {
                const DbaseField& f = header.fields[c];
                const SQLLEN got = lengths[c][row];
                if (got == SQL_NULL_DATA) continue;
                const char* cell = buffers[c].data() + row * static_cast<std::size_t>(widths[c]);
                std::uint8_t* p = rec + f.text_offset;
                if (f.type == 'C') {
                    // A length past the buffer means the value was cut, so it is capped at the
                    // buffer size less its terminator; a negative length other than NULL falls
                    // back to the terminated string.
                    const std::size_t n = got >= 0 ? std::min<std::size_t>(static_cast<std::size_t>(got), static_cast<std::size_t>(widths[c] - 1))
                                                   : std::strlen(cell);
                    // Plain ASCII goes as it is; other text from UTF-8 into the run's page.
                    const bool plain = std::all_of(cell, cell + n, [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
                    // Plain ASCII needs no conversion and is cut to the field length; timestamps
                    // always take the conversion path so their separators can be dropped.
                    if (plain && !stamps[c]) {
                        std::memcpy(p, cell, std::min<std::size_t>(n, static_cast<std::size_t>(f.length)));
                        continue;
                    }
                    std::string v = from_utf8(std::string_view(cell, n));
                    if (stamps[c]) {
                        std::string digits;
                        for (char ch : v) if (ch >= '0' && ch <= '9') digits += ch;
                        // A timestamp keeps only its digits, up to the first 14, giving
                        // YYYYMMDDhhmmss.
                        v = digits.substr(0, 14);
                    }
                    std::memcpy(p, v.data(), std::min<std::size_t>(v.size(), static_cast<std::size_t>(f.length)));
                    continue;
                }
                std::string v(cell);
                if (f.type == 'D') {
                    std::string digits;
                    for (char ch : v) if (ch >= '0' && ch <= '9') digits += ch;
                    // A date with fewer than 8 digits stays blank.
                    if (digits.size() >= 8) std::memcpy(p, digits.data(), 8);
                } else if (f.type == 'L') {
                    *p = v == "1" || v == "T" || v == "t" || v == "true" ? 'T' : 'F';
                } else {
                    // Numbers are right-aligned: "123" in an 11-wide field has 8 blanks before it.
                    // A value wider than the field becomes all asterisks.
                    v = trim(v);
                    if (static_cast<int>(v.size()) > f.length) v.assign(static_cast<std::size_t>(f.length), '*');
                    std::memcpy(p + f.length - static_cast<int>(v.size()), v.data(), v.size());
                }
            }
        }
    }
    // The rows move into OdbcRows. The relation is named after the source, and the records after
    // the table, for error messages.
    auto records = std::make_unique<OdbcRows>(std::move(rows), static_cast<std::uint32_t>(length), form.table);
    return rel::RelationFile::adopt(what, s, ctx, std::move(records));
}

namespace {

// Records added to a table of a data source through one prepared INSERT in
// one transaction: committed by close(), rolled back when the relation is
// closed while an error unwinds (or never closed).
class OdbcWriter : public rel::ForeignRecords {
public:
    // types_, sizes_ and digits_ hold each column's SQL type, size and decimal digits as
    // described, for binding parameters; header_ gives where each value lies in an incoming
    // record.
    OdbcWriter(std::unique_ptr<Handles> h, DbaseHeader header, std::vector<SQLSMALLINT> types, std::vector<SQLULEN> sizes,
               std::vector<SQLSMALLINT> digits, std::string what)
        : h_(std::move(h)), header_(std::move(header)), types_(std::move(types)), sizes_(std::move(sizes)),
          digits_(std::move(digits)), what_(std::move(what)) {}
    // A writer destroyed without close() rolls back; after close(), h_ is empty and this does
    // nothing.
    ~OdbcWriter() override { end(false); }

    std::uint32_t count() override { return written_; }
    int read(std::uint32_t, std::uint8_t*) override { return rel::kPastEnd; }
    // Each incoming record is read in the text layout, one value per field: trimmed, with NUL
    // bytes removed and converted per type. values and lengths must stay alive until SQLExecute,
    // so they live outside the column loop.
    std::uint32_t append(const std::uint8_t* recs, std::uint32_t n) override {
        const std::size_t length = static_cast<std::size_t>(header_.text_length);
        std::vector<std::string> values(header_.fields.size());
        std::vector<SQLLEN> lengths(header_.fields.size());
        for (std::uint32_t r = 0; r < n; ++r) {
            const std::uint8_t* rec = recs + r * length;
            for (std::size_t c = 0; c < header_.fields.size(); ++c) {
                const DbaseField& f = header_.fields[c];
                std::string v = trim(std::string(reinterpret_cast<const char*>(rec + f.text_offset), static_cast<std::size_t>(f.text_length)));
                v.erase(std::remove(v.begin(), v.end(), '\0'), v.end());
                // A date of 8 characters, YYYYMMDD, becomes YYYY-MM-DD, and other lengths pass
                // unchanged. A logical starting with T, t, Y or y becomes 1; any other non-empty
                // logical becomes 0.
                if (f.type == 'D' && v.size() == 8) v = v.substr(0, 4) + "-" + v.substr(4, 2) + "-" + v.substr(6, 2);
                else if (f.type == 'L' && !v.empty()) v = v[0] == 'T' || v[0] == 't' || v[0] == 'Y' || v[0] == 'y' ? "1" : "0";
                else if (f.type == 'C') v = to_utf8(v);
                values[c] = v;
                // An empty value is sent as NULL, so a blank text field inserts NULL rather than
                // an empty string.
                lengths[c] = v.empty() ? SQL_NULL_DATA : static_cast<SQLLEN>(v.size());
                // Parameters are rebound for every record, as the value strings are replaced each
                // time; the column size given is at least 1.
                SQLBindParameter(h_->statement, static_cast<SQLUSMALLINT>(c + 1), SQL_PARAM_INPUT, SQL_C_CHAR, types_[c],
                                 std::max<SQLULEN>(sizes_[c], 1), digits_[c], values[c].data(), static_cast<SQLLEN>(values[c].size()),
                                 &lengths[c]);
            }
            // A failed row throws, leaving the rows already executed in the open transaction, to
            // be rolled back when the relation is closed during unwinding.
            if (!SQL_SUCCEEDED(SQLExecute(h_->statement))) throw TarvoError(44, what_ + ": " + diagnostic(SQL_HANDLE_STMT, h_->statement));
            ++written_;
        }
        // Returns the number of the first row added by this call: with 5 written in all and n = 3,
        // that is row 3.
        return written_ - n + 1;
    }
    void rewrite(std::uint32_t, const std::uint8_t*) override { throw TarvoError(48, what_ + ": rows are only added"); }
    void set_deleted(std::uint32_t, bool) override { throw TarvoError(48, what_ + ": rows are only added"); }
    std::string read_memo(const rel::FieldDescriptor&, const std::uint8_t*) override { return {}; }
    void write_memo(const rel::FieldDescriptor&, std::uint8_t*, std::string_view) override {
        throw TarvoError(48, what_ + ": no memos");
    }
    int fd() const override { return -1; }
    // Commits only when no exception is unwinding, so closing during an error rolls the rows back.
    void close() override { end(std::uncaught_exceptions() == 0); }

private:
    void end(bool commit) {
        if (!h_) return;
        // h_ is reset before a failed commit throws, so the handles are freed and a later end()
        // does nothing; a failed rollback is not reported.
        const bool ok = SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, h_->dbc, commit ? SQL_COMMIT : SQL_ROLLBACK));
        std::string why = ok ? std::string() : diagnostic(SQL_HANDLE_DBC, h_->dbc);
        h_.reset();
        if (commit && !ok) throw TarvoError(44, what_ + ": " + why);
    }

    std::unique_ptr<Handles> h_;
    DbaseHeader header_;
    std::vector<SQLSMALLINT> types_;
    std::vector<SQLULEN> sizes_;
    std::vector<SQLSMALLINT> digits_;
    std::string what_;
    std::uint32_t written_ = 0;
};

}  // namespace

std::unique_ptr<rel::RelationFile> open_odbc_target(const std::string& text, bool append, const rel::RelationContext& ctx) {
    OdbcForm form = parse_odbc_form(text);
    // Only the plain table form can be written; a form with SQL or without a table is refused.
    if (form.table.empty() || !form.sql.empty()) throw TarvoError(48, "ODBC " + form.source + ": write to a table, not to an SQL query");
    const std::string what = "ODBC " + form.source + " " + form.table;
    auto h = std::make_unique<Handles>();
    connect(*h, form);
    // With autocommit off, the DELETE below and all INSERTs form one transaction, so a rollback
    // also restores the deleted rows.
    SQLSetConnectAttr(h->dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    // The table's columns, as a query of no rows gives them.
    if (!SQL_SUCCEEDED(SQLExecDirect(h->statement, sql_text("SELECT * FROM " + form.table + " WHERE 1 = 0"), SQL_NTS)))
        throw TarvoError(44, what + ": " + diagnostic(SQL_HANDLE_STMT, h->statement));
    SQLSMALLINT columns = 0;
    SQLNumResultCols(h->statement, &columns);
    if (columns <= 0) throw TarvoError(44, what + ": no columns");
    DbaseHeader header;
    std::vector<SQLSMALLINT> types, digits;
    std::vector<SQLULEN> sizes;
    std::string names, marks;
    int offset = 1;
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
        SQLCHAR name[128] = {};
        SQLSMALLINT name_length = 0, type = 0, dec = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeCol(h->statement, c, name, sizeof name, &name_length, &type, &size, &dec, &nullable);
        DbaseField f = field_of(from_utf8(reinterpret_cast<char*>(name)), type, size, dec);
        f.offset = f.text_offset = offset;
        f.text_length = f.length;
        offset += f.length;
        header.fields.push_back(f);
        types.push_back(type), sizes.push_back(size), digits.push_back(dec);
        // The INSERT lists the column names as the driver described them, one ? per column, in the
        // same order as the fields.
        names += (c > 1 ? ", " : "") + std::string(reinterpret_cast<char*>(name));
        marks += c > 1 ? ", ?" : "?";
    }
    header.record_length = header.text_length = offset;
    // The cursor of the describing query is closed so the statement can run the DELETE and then be
    // prepared.
    SQLFreeStmt(h->statement, SQL_CLOSE);
    if (!append && !SQL_SUCCEEDED(SQLExecDirect(h->statement, sql_text("DELETE FROM " + form.table), SQL_NTS)))
        throw TarvoError(44, what + ": " + diagnostic(SQL_HANDLE_STMT, h->statement));
    const std::string insert = "INSERT INTO " + form.table + " (" + names + ") VALUES (" + marks + ")";
    if (!SQL_SUCCEEDED(SQLPrepare(h->statement, sql_text(insert), SQL_NTS)))
        throw TarvoError(44, what + ": " + diagnostic(SQL_HANDLE_STMT, h->statement));
    rel::RelationStructure s = dbase_structure(header, ctx.definitions.code_page & 0xF);
    s.name = form.table.substr(0, 20);
    // The writer takes ownership of the handles, which live until it commits or rolls back.
    auto records = std::make_unique<OdbcWriter>(std::move(h), std::move(header), std::move(types), std::move(sizes), std::move(digits), what);
    return rel::RelationFile::adopt(what, s, ctx, std::move(records));
}

}  // namespace tarvo::foreign
