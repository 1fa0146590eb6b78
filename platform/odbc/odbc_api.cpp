/*
 * Wraps the ODBC driver manager, whose entry points are looked up at run time: api() fills them
 * once and throws OdbcFailure at Stage::Library when the lookup was not complete. Connection owns
 * an environment and a connection handle and tracks a manual transaction. Cursor runs a query and
 * fetches it in blocks into column-wise arrays, optionally with a read-ahead thread that fills
 * spare sets while the caller reads one. Prepared rebinds text parameters on each execution, and
 * the free functions read catalogue results and describe a query's columns. Every failure becomes
 * an OdbcFailure carrying the handle's first diagnostic, "SQLSTATE text".
 */
#include "platform/odbc/odbc_api.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/system/shared_library.h"

#include "platform/odbc/odbc_installer.h"

namespace tarvo::odbc {

// Row indicators are read back through const long* in column_array, so they must have the width of
// SQLLEN.
static_assert(sizeof(SQLLEN) == sizeof(long), "row indicators are kept as long");
// The Cursor constants equal ODBC's, so callers can compare indicators with them without including
// sql.h.
static_assert(Cursor::kNull == SQL_NULL_DATA && Cursor::kUnknownLength == SQL_NO_TOTAL);
// DateValue must lay out like SQL_DATE_STRUCT, because bound date arrays are read as DateValue.
static_assert(sizeof(Cursor::DateValue) == sizeof(SQL_DATE_STRUCT) && offsetof(Cursor::DateValue, day) == offsetof(SQL_DATE_STRUCT, day));
// MomentValue must lay out like SQL_TIMESTAMP_STRUCT, up to the fraction field, for the same
// reason.
static_assert(sizeof(Cursor::MomentValue) == sizeof(SQL_TIMESTAMP_STRUCT) &&
              offsetof(Cursor::MomentValue, second) == offsetof(SQL_TIMESTAMP_STRUCT, second) &&
              offsetof(Cursor::MomentValue, fraction) == offsetof(SQL_TIMESTAMP_STRUCT, fraction));

namespace {

// The driver manager's entry points, looked up once when the first
// connection is made.
struct Api {
    decltype(&SQLAllocHandle) alloc = nullptr;
    decltype(&SQLFreeHandle) free = nullptr;
    decltype(&SQLSetEnvAttr) set_env = nullptr;
    decltype(&SQLSetConnectAttr) set_connect = nullptr;
    decltype(&SQLConnect) connect = nullptr;
    decltype(&SQLDisconnect) disconnect = nullptr;
    decltype(&SQLGetInfo) get_info = nullptr;
    decltype(&SQLGetDiagRec) diag = nullptr;
    decltype(&SQLExecDirect) exec_direct = nullptr;
    decltype(&SQLPrepare) prepare = nullptr;
    decltype(&SQLExecute) execute = nullptr;
    decltype(&SQLNumResultCols) num_cols = nullptr;
    decltype(&SQLDescribeCol) describe = nullptr;
    decltype(&SQLBindCol) bind_col = nullptr;
    decltype(&SQLBindParameter) bind_param = nullptr;
    decltype(&SQLSetStmtAttr) set_stmt = nullptr;
    decltype(&SQLFetch) fetch = nullptr;
    decltype(&SQLFreeStmt) free_stmt = nullptr;
    decltype(&SQLEndTran) end_tran = nullptr;
    decltype(&SQLRowCount) row_count = nullptr;
    decltype(&SQLGetData) get_data = nullptr;
    decltype(&SQLColumns) columns = nullptr;
    decltype(&SQLPrimaryKeys) primary_keys = nullptr;
    decltype(&SQLStatistics) statistics = nullptr;
    // This is set from take.all(). Because the static below is built once even when incomplete,
    // every later api() call throws again rather than retrying the load.
    bool complete = false;
};

const Api& api() {
    static const Api loaded = [] {
        Api a;
        // TARVO_ODBC_LIBRARY is the driver manager's run-time file name. The same name appears in
        // the Stage::Library message.
        sys::LibrarySymbols take(TARVO_ODBC_LIBRARY);
        take(a.alloc, "SQLAllocHandle");
        take(a.free, "SQLFreeHandle");
        take(a.set_env, "SQLSetEnvAttr");
        take(a.set_connect, "SQLSetConnectAttr");
        take(a.connect, "SQLConnect");
        take(a.disconnect, "SQLDisconnect");
        take(a.get_info, "SQLGetInfo");
        take(a.diag, "SQLGetDiagRec");
        take(a.exec_direct, "SQLExecDirect");
        take(a.prepare, "SQLPrepare");
        take(a.execute, "SQLExecute");
        take(a.num_cols, "SQLNumResultCols");
        take(a.describe, "SQLDescribeCol");
        take(a.bind_col, "SQLBindCol");
        take(a.bind_param, "SQLBindParameter");
        take(a.set_stmt, "SQLSetStmtAttr");
        take(a.fetch, "SQLFetch");
        take(a.free_stmt, "SQLFreeStmt");
        take(a.end_tran, "SQLEndTran");
        take(a.row_count, "SQLRowCount");
        take(a.get_data, "SQLGetData");
        take(a.columns, "SQLColumns");
        take(a.primary_keys, "SQLPrimaryKeys");
        take(a.statistics, "SQLStatistics");
        a.complete = take.all();
        return a;
    }();
    if (!loaded.complete) throw OdbcFailure(Stage::Library, "the ODBC driver manager " TARVO_ODBC_LIBRARY " cannot be loaded");
    return loaded;
}

// SQL_SUCCESS_WITH_INFO counts as success, and its diagnostics are not read. SQL_NO_DATA is not
// success, so callers that accept it test for it separately.
bool ok(SQLRETURN r) { return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO; }

// The first diagnostic record of a handle: "SQLSTATE text".
std::string diagnostic(SQLSMALLINT type, SQLHANDLE h) {
    // A null handle means there is nothing to ask the driver manager about.
    if (!h) return "no handle";
    // The SQLSTATE is five characters plus a NUL. Longer message texts are cut by the driver to
    // fit the 512 bytes. Only record 1 is read.
    SQLCHAR state[6] = {}, text[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    // Covers both a handle with no record and a failing SQLGetDiagRec.
    if (!ok(api().diag(type, h, 1, state, &native, text, sizeof text, &length))) return "no diagnostic";
    return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(text);
}

// ODBC declares input strings as non-const SQLCHAR*. The pointer stays valid only while s is alive
// and unchanged.
SQLCHAR* sql_text(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

// A failed allocation is reported with the connection's diagnostic, since there is no statement
// handle to ask.
SQLHSTMT new_statement(void* dbc) {
    SQLHSTMT stmt = nullptr;
    if (!ok(api().alloc(SQL_HANDLE_STMT, dbc, &stmt)))
        throw OdbcFailure(Stage::Statement, diagnostic(SQL_HANDLE_DBC, dbc));
    return stmt;
}

// The diagnostic must be read before the handle is freed, because a freed handle has none. After
// this call, the caller must not free stmt again.
[[noreturn]] void statement_failed(SQLHSTMT stmt) {
    std::string d = diagnostic(SQL_HANDLE_STMT, stmt);
    api().free(SQL_HANDLE_STMT, stmt);
    throw OdbcFailure(Stage::Statement, d);
}

// Columns are numbered from 1 and names are cut at 255 bytes. Any failure frees stmt and throws.
std::vector<Column> result_columns(SQLHSTMT stmt) {
    SQLSMALLINT count = 0;
    if (!ok(api().num_cols(stmt, &count))) statement_failed(stmt);
    std::vector<Column> out;
    for (SQLUSMALLINT i = 1; i <= count; ++i) {
        SQLCHAR name[256] = {};
        SQLSMALLINT name_length = 0, type = 0, decimals = 0, nullable = 0;
        SQLULEN size = 0;
        if (!ok(api().describe(stmt, i, name, sizeof name, &name_length, &type, &size, &decimals, &nullable)))
            statement_failed(stmt);
        // Only SQL_NO_NULLS counts as not nullable, so SQL_NULLABLE_UNKNOWN is taken as nullable.
        out.push_back({reinterpret_cast<char*>(name), type, static_cast<std::size_t>(size), decimals, nullable != SQL_NO_NULLS});
    }
    return out;
}

}  // namespace

// GUID is grouped with text and BIT with the integers. Binary, interval and any unlisted type fall
// to Other.
TypeFamily type_family(int t) {
    switch (t) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR: case SQL_WCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR:
    case SQL_GUID:
        return TypeFamily::Text;
    case SQL_BIT: case SQL_TINYINT: case SQL_SMALLINT: case SQL_INTEGER: case SQL_BIGINT: return TypeFamily::Integer;
    case SQL_DECIMAL: case SQL_NUMERIC: return TypeFamily::Decimal;
    case SQL_REAL: case SQL_FLOAT: case SQL_DOUBLE: return TypeFamily::Floating;
    case SQL_TYPE_DATE: case SQL_DATE: return TypeFamily::Date;
    case SQL_TYPE_TIME: case SQL_TIME: return TypeFamily::Time;
    case SQL_TYPE_TIMESTAMP: case SQL_TIMESTAMP: return TypeFamily::Timestamp;
    default: return TypeFamily::Other;
    }
}

// --- Connection ----------------------------------------------------------

Connection::Connection(const std::string& source, const std::string& user, const std::string& password) {
    // Loading the driver manager comes first, so its absence is reported as Stage::Library before
    // any other check.
    const Api& a = api();
    // The driver manager keeps the configuration it read: a source removed
    // by this run is refused here, as a fresh read would refuse it.
    if (removed_in_this_run(source)) throw OdbcFailure(Stage::Connect, "IM002 data source name not found: " + source);
    if (!ok(a.alloc(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_)))
        throw OdbcFailure(Stage::Environment, "no ODBC environment");
    // This asks for ODBC 3 behaviour, such as SQLSTATE codes and SQL_NO_DATA. Its result is not
    // checked.
    a.set_env(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    // Only the environment exists at this point, so only it is freed before throwing.
    if (!ok(a.alloc(SQL_HANDLE_DBC, env_, &dbc_))) {
        std::string d = diagnostic(SQL_HANDLE_ENV, env_);
        a.free(SQL_HANDLE_ENV, env_);
        throw OdbcFailure(Stage::Environment, d);
    }
    // SQL_NTS makes the driver take each string up to its NUL. An empty user or password is passed
    // as an empty string, not as null.
    SQLRETURN r = a.connect(dbc_, sql_text(source), SQL_NTS, sql_text(user), SQL_NTS, sql_text(password), SQL_NTS);
    if (!ok(r)) {
        std::string d = diagnostic(SQL_HANDLE_DBC, dbc_);
        a.free(SQL_HANDLE_DBC, dbc_);
        a.free(SQL_HANDLE_ENV, env_);
        throw OdbcFailure(Stage::Connect, d);
    }
    // This is set only after a successful connect. The destructor calls SQLDisconnect only when it
    // is set.
    connected_ = true;
}

// A pending transaction is rolled back with any error swallowed. The handles are then freed child
// first: the connection, then the environment.
Connection::~Connection() {
    const Api& a = api();
    if (in_transaction_) {
        try {
            rollback();
        } catch (...) {
        }
    }
    if (connected_) a.disconnect(dbc_);
    a.free(SQL_HANDLE_DBC, dbc_);
    a.free(SQL_HANDLE_ENV, env_);
}

// The name is cut to 255 bytes, and an empty string comes back when the driver does not answer.
std::string Connection::driver_name() const {
    char name[256] = {};
    SQLSMALLINT length = 0;
    if (!ok(api().get_info(dbc_, SQL_DRIVER_NAME, name, sizeof name, &length))) return {};
    return name;
}

// The result is a double quote when the driver gives no answer. A single space is ODBC's way of
// saying identifiers are not quoted, which becomes an empty string.
std::string Connection::identifier_quote() const {
    char quote[8] = {};
    SQLSMALLINT length = 0;
    if (!ok(api().get_info(dbc_, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &length))) return "\"";
    std::string q = quote;
    return q == " " ? std::string() : q;
}

// A statement that touches no rows may return SQL_NO_DATA, and that is not an error here. The
// result is the driver's row count, or -1 when it has none to give.
long Connection::execute(const std::string& sql) {
    SQLHSTMT stmt = new_statement(dbc_);
    SQLRETURN r = api().exec_direct(stmt, sql_text(sql), SQL_NTS);
    if (!ok(r) && r != SQL_NO_DATA) statement_failed(stmt);
    SQLLEN rows = -1;
    api().row_count(stmt, &rows);
    api().free(SQL_HANDLE_STMT, stmt);
    return rows;
}

// Only autocommit is turned off, with no check for a transaction already begun. Calling begin
// twice just repeats the setting.
void Connection::begin() {
    if (!ok(api().set_connect(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)))
        throw OdbcFailure(Stage::Statement, diagnostic(SQL_HANDLE_DBC, dbc_));
    in_transaction_ = true;
}

// If the commit fails, in_transaction_ stays true and autocommit stays off, so a later rollback or
// the destructor ends the transaction. The result of restoring autocommit is not checked.
void Connection::commit() {
    if (!ok(api().end_tran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT))) throw OdbcFailure(Stage::Statement, diagnostic(SQL_HANDLE_DBC, dbc_));
    in_transaction_ = false;
    api().set_connect(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
}

// The flag is cleared first so that the destructor never retries. Autocommit is restored even when
// the rollback failed, and only then is the failure thrown.
void Connection::rollback() {
    in_transaction_ = false;
    SQLRETURN r = api().end_tran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    api().set_connect(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    if (!ok(r)) throw OdbcFailure(Stage::Statement, diagnostic(SQL_HANDLE_DBC, dbc_));
}

// --- Cursor --------------------------------------------------------------

// The thread that fetches the next blocks: it fetches into every set the
// caller does not hold, in turn, and hands them over in the order fetched.
struct Cursor::ReadAhead {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    // This holds indexes into the arena of sets that hold no rows the caller still needs.
    std::deque<int> free_sets;                   // sets to fetch into
    // This keeps each fetched set with its result, in fetch order, which is the order next_block
    // hands them out.
    std::deque<std::pair<int, Fetched>> ready;   // sets fetched, in order
    bool stop = false, finished = false;         // finished: the end or a failure was fetched
    bool holding = false;                        // the caller holds a set (set_)
};

// A requested block size of 0 is raised to 1.
Cursor::Cursor(Connection& connection, const std::string& sql, std::size_t block_rows, bool read_ahead)
    : block_rows_(std::max<std::size_t>(block_rows, 1)) {
    const Api& a = api();
    stmt_ = new_statement(connection.handle());
    // statement_failed frees stmt_ before throwing. The constructor then never completes, so the
    // destructor does not free it again.
    if (!ok(a.exec_direct(stmt_, sql_text(sql), SQL_NTS))) statement_failed(stmt_);
    columns_ = result_columns(stmt_);
    // One width per column from its description: texts with room for UTF-8
    // and a sign, capped so a block stays small; whole numbers, dates and
    // moments as the driver's C types.
    for (const Column& c : columns_) {
        std::size_t w = 0;
        int target = SQL_C_CHAR;
        switch (type_family(c.sql_type)) {
        // Text gets 4 bytes per character plus a NUL. For example, size 50 gives 201 bytes, and
        // size 0 (unknown) or over 2000 gives 8001. Longer values are cut and reported by
        // truncated().
        case TypeFamily::Text: w = (c.size == 0 || c.size > 2000 ? 8000 : c.size * 4) + 1; break;
        // This covers BIT as well. Every integer family type is fetched as a signed 64-bit value.
        case TypeFamily::Integer: w = sizeof(SQLBIGINT); target = SQL_C_SBIGINT; break;
        case TypeFamily::Date: w = sizeof(SQL_DATE_STRUCT); target = SQL_C_TYPE_DATE; break;
        case TypeFamily::Timestamp: w = sizeof(SQL_TIMESTAMP_STRUCT); target = SQL_C_TYPE_TIMESTAMP; break;
        // Decimals are fetched as text to keep their full precision. For example, size 10 gives
        // max(10, 20) + 5 = 25 bytes, and size 38 gives 43.
        case TypeFamily::Decimal: w = std::max<std::size_t>(c.size, 20) + 5; break;
        // Floating values come as text too, in a fixed 41 bytes.
        case TypeFamily::Floating: w = 41; break;
        // Times and unknown types come as text of at least 32 characters. For example, size 10
        // gives 33 bytes.
        default: w = (c.size == 0 || c.size > 2000 ? 8000 : std::max<std::size_t>(c.size, 32)) + 1; break;
        }
        widths_.push_back(w);
        targets_.push_back(target);
    }
    // Wide rows come in fewer at a time, so a set of arrays stays within its
    // budget however many long texts a row has.
    std::size_t row_bytes = 0;
    // Each row also needs one SQLLEN indicator per column.
    for (std::size_t w : widths_) row_bytes += w + sizeof(SQLLEN);
    // The result is kSetBytes / row_bytes rows, never fewer than 1 even when a single row is over
    // the budget, and never more than requested.
    if (row_bytes > 0) block_rows_ = std::clamp<std::size_t>(kSetBytes / row_bytes, 1, block_rows_);
    // Column-wise binding: each column an array of block_rows values and one
    // of indicators, all of a set laid out one after another.
    auto aligned = [](std::size_t n) { return (n + 15) & ~std::size_t{15}; };
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        // The offsets are relative to the start of a set, so one binding serves every set once the
        // bind offset moves it.
        value_offsets_.push_back(set_bytes_);
        set_bytes_ += aligned(widths_[i] * block_rows_);
        length_offsets_.push_back(set_bytes_);
        set_bytes_ += aligned(sizeof(SQLLEN) * block_rows_);
    }
    // The results of these attribute calls are not checked. A driver that ignores the array size
    // still reports the rows it actually fetched through fetched_.
    a.set_stmt(stmt_, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
    a.set_stmt(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(block_rows_), 0);
    // The driver writes the row count of each fetch here, and fetch_into reads it straight after
    // SQLFetch.
    a.set_stmt(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0);
    // Further sets only when the driver moves its bindings by an offset.
    const bool ahead = read_ahead && !columns_.empty() &&
                      ok(a.set_stmt(stmt_, SQL_ATTR_ROW_BIND_OFFSET_PTR, &bind_offset_, 0));
    // The buffer is zeroed, with kSets sets back to back when reading ahead and one otherwise. The
    // bindings below always point at set 0.
    arena_.assign(set_bytes_ * (ahead ? kSets : 1), 0);
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        // The buffer length given for each column is its width, so the driver stores at most width
        // − 1 characters plus a NUL for text.
        if (!ok(a.bind_col(stmt_, static_cast<SQLUSMALLINT>(i + 1), static_cast<SQLSMALLINT>(targets_[i]),
                           arena_.data() + value_offsets_[i], static_cast<SQLLEN>(widths_[i]),
                           reinterpret_cast<SQLLEN*>(arena_.data() + length_offsets_[i]))))
            statement_failed(stmt_);
    }
    // The thread starts at the first block: until then the caller may still
    // use the connection for other statements (the table's description).
    if (ahead) {
        // Every set starts free. Only the ReadAhead state is made here, not the thread.
        reader_ = std::make_unique<ReadAhead>();
        for (int k = 0; k < kSets; ++k) reader_->free_sets.push_back(k);
    }
}

// The thread is stopped and joined before the statement is freed, because it may be inside
// SQLFetch or SQLFreeStmt on it.
Cursor::~Cursor() {
    if (reader_ && reader_->thread.joinable()) {
        {
            std::lock_guard lock(reader_->mutex);
            reader_->stop = true;
            reader_->changed.notify_all();
        }
        reader_->thread.join();  // a fetch under way ends first: the statement is freed after it
    }
    if (stmt_) api().free(SQL_HANDLE_STMT, stmt_);
}

// Selects the set by moving the bindings by set × set_bytes_; for example, set 2 of a 4096-byte
// set reads at offset 8192. SQL_NO_DATA becomes 0 rows and no failure. Other failures are returned
// with their diagnostic rather than thrown, so the read-ahead thread can hand them over.
Cursor::Fetched Cursor::fetch_into(int set) {
    Fetched f;
    fetched_ = 0;
    bind_offset_ = static_cast<long>(set * set_bytes_);
    SQLRETURN r = api().fetch(stmt_);
    if (r == SQL_NO_DATA) return f;
    if (!ok(r)) {
        f.failed = true;
        f.diagnostic = diagnostic(SQL_HANDLE_STMT, stmt_);
        return f;
    }
    // The count is capped at the array size in case the driver reports more rows than the arrays
    // hold.
    f.rows = std::min<std::size_t>(fetched_, block_rows_);
    return f;
}

// The fetch itself runs with the mutex released. Once the end or a failure has been fetched, the
// loop never fetches again and only waits for stop.
void Cursor::read_ahead_loop() {
    ReadAhead& r = *reader_;
    std::unique_lock lock(r.mutex);
    for (;;) {
        r.changed.wait(lock, [&] { return r.stop || (!r.finished && !r.free_sets.empty()); });
        if (r.stop) return;
        const int set = r.free_sets.front();
        r.free_sets.pop_front();
        lock.unlock();
        Fetched f;
        try {
            f = fetch_into(set);
        } catch (const std::exception& e) {  // nothing may leave the thread: the caller gets it as a failed fetch
            f.failed = true;
            f.diagnostic = e.what();
        }
        // Zero rows without failure is the end of the result.
        const bool end = !f.failed && f.rows == 0;
        lock.lock();
        r.finished = f.failed || end;
        r.ready.emplace_back(set, std::move(f));
        r.changed.notify_all();
        if (end) {
            // The driver's copy of the result is let go here while the
            // caller writes its last records (it frees the statement only
            // after this thread is gone).
            lock.unlock();
            // The mutex is released while the driver closes its cursor, so that next_block can
            // take the final block meanwhile.
            api().free_stmt(stmt_, SQL_CLOSE);
            lock.lock();
        }
    }
}

// The first call starts the thread. With a reader, the set the caller held goes back to free_sets,
// and the next set is taken in fetch order. A failure sets done_ and throws, and every later call
// returns false.
bool Cursor::next_block() {
    if (done_) return false;
    started_ = true;
    row_ = 0;
    Fetched f;
    // The thread is started lazily, on the first call only, because thread is joinable from then
    // on.
    if (reader_ && !reader_->thread.joinable()) {
        try {
            reader_->thread = std::thread([this] { read_ahead_loop(); });
        } catch (const std::system_error&) {
            reader_.reset();  // no thread to be had: the caller fetches, into set 0
        }
    }
    if (!reader_) {
        // This fetches synchronously, always into set 0, which is the only set the arena has when
        // there was no read-ahead.
        f = fetch_into(0);
        set_ = 0;
    } else {
        ReadAhead& r = *reader_;
        std::unique_lock lock(r.mutex);
        // The block the caller had is done with: the thread may fetch into it.
        if (r.holding) r.free_sets.push_back(set_);
        r.holding = false;
        r.changed.notify_all();
        // This wait cannot outlast the thread: done_ is set on the final entry it appends, so no
        // call waits after the thread has finished.
        r.changed.wait(lock, [&] { return !r.ready.empty(); });
        set_ = r.ready.front().first;
        f = std::move(r.ready.front().second);
        r.ready.pop_front();
        r.holding = true;
    }
    // rows_ holds one count per set, so the count of the set just handed over replaces its old
    // one.
    rows_[set_] = f.rows;
    if (f.failed) {
        done_ = true;
        // The failed set's count is zeroed so that nothing reads rows from it.
        rows_[set_] = 0;
        throw OdbcFailure(Stage::Statement, f.diagnostic);
    }
    if (f.rows == 0) done_ = true;
    return !done_;
}

// The first call, or a call at the last row of a block, fetches the next block. For example, with
// a 3-row block, calls 1 to 3 give rows 0, 1 and 2, and call 4 fetches.
bool Cursor::next() {
    if (done_) return false;
    if (started_ && row_ + 1 < rows_[set_]) {
        ++row_;
        return true;
    }
    return next_block();
}

// The returned arrays point into the set the caller holds. They stay valid until the next block is
// fetched, when that set may be handed back and refilled.
Cursor::ColumnArray Cursor::column_array(std::size_t column) const {
    const char* set = arena_.data() + set_ * set_bytes_;
    const int t = targets_[column];
    // Every column bound as SQL_C_CHAR, including decimals, floats and times, is read as Text.
    const Bound bound = t == SQL_C_SBIGINT ? Bound::Whole : t == SQL_C_TYPE_DATE ? Bound::Date
                        : t == SQL_C_TYPE_TIMESTAMP                              ? Bound::Moment
                                                                                 : Bound::Text;
    return {set + value_offsets_[column], reinterpret_cast<const long*>(set + length_offsets_[column]), widths_[column], bound};
}

// An indicator of SQL_NO_TOTAL gives no length, so the stored text is measured up to its NUL.
// Otherwise the length is capped at width − 1. For example, width 201 and length 500 gives 200
// characters.
std::optional<std::string_view> Cursor::text(std::size_t column) const {
    long length = length_at(column);
    if (length == SQL_NULL_DATA) return std::nullopt;
    const char* at = value_at(column);
    std::size_t n = length < 0 ? std::strlen(at) : std::min<std::size_t>(static_cast<std::size_t>(length), widths_[column] - 1);
    return std::string_view(at, n);
}

// Only text-bound columns can be cut. For example, width 201 and length 201 is truncated, because
// only 200 characters plus a NUL fit.
bool Cursor::truncated(std::size_t column) const {
    long length = length_at(column);
    if (targets_[column] != SQL_C_CHAR || length == SQL_NULL_DATA) return false;
    return length == SQL_NO_TOTAL || (length > 0 && static_cast<std::size_t>(length) >= widths_[column]);
}

// Columns bound as text are parsed with strtoll. For example, "12.5" gives 12, and text with no
// digits gives 0. Bound integers are copied out rather than cast.
std::optional<std::int64_t> Cursor::integer(std::size_t column) const {
    if (length_at(column) == SQL_NULL_DATA) return std::nullopt;
    const char* at = value_at(column);
    if (targets_[column] != SQL_C_SBIGINT) return std::strtoll(at, nullptr, 10);
    SQLBIGINT v = 0;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// Only date and timestamp columns give a Moment. A date leaves the time fields at Moment's
// defaults, and a time column, which is bound as text, gives nullopt.
std::optional<Cursor::Moment> Cursor::moment(std::size_t column) const {
    if (length_at(column) == SQL_NULL_DATA) return std::nullopt;
    const char* at = value_at(column);
    Moment m;
    if (targets_[column] == SQL_C_TYPE_DATE) {
        SQL_DATE_STRUCT d;
        std::memcpy(&d, at, sizeof d);
        m.year = d.year, m.month = d.month, m.day = d.day;
    } else if (targets_[column] == SQL_C_TYPE_TIMESTAMP) {
        SQL_TIMESTAMP_STRUCT t;
        std::memcpy(&t, at, sizeof t);
        m.year = t.year, m.month = t.month, m.day = t.day, m.hour = t.hour, m.minute = t.minute, m.second = t.second;
        m.fraction = t.fraction;
    } else {
        return std::nullopt;
    }
    return m;
}

// --- Prepared ------------------------------------------------------------

Prepared::Prepared(Connection& connection, const std::string& sql, std::vector<Column> parameters)
    : parameters_(std::move(parameters)) {
    // The SQL is prepared once here, and parameters are bound anew on each call to execute.
    stmt_ = new_statement(connection.handle());
    if (!ok(api().prepare(stmt_, sql_text(sql), SQL_NTS))) statement_failed(stmt_);
}

Prepared::~Prepared() {
    if (stmt_) api().free(SQL_HANDLE_STMT, stmt_);
}

// Parameters are reset and rebound on every call, pointing straight at the caller's strings. The
// strings need to last only for the duration of this call. A null value is bound as SQL_NULL_DATA
// with a null buffer.
long Prepared::execute(const std::vector<std::optional<std::string>>& values) {
    const Api& a = api();
    std::vector<SQLLEN> lengths(values.size());
    a.free_stmt(stmt_, SQL_RESET_PARAMS);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto& v = values[i];
        const std::size_t length = v ? v->size() : 0;
        lengths[i] = v ? static_cast<SQLLEN>(length) : SQL_NULL_DATA;
        // Texts (and what has no description) go as text of their own length;
        // numbers, dates and moments as the column is described, so the driver
        // converts the text to the column's type at its full precision.
        SQLSMALLINT type = SQL_VARCHAR;
        // An empty text is still bound with size 1 and buffer length 1.
        SQLULEN size = std::max<SQLULEN>(length, 1);
        SQLSMALLINT digits = 0;
        if (i < parameters_.size()) {
            const Column& c = parameters_[i];
            switch (type_family(c.sql_type)) {
            case TypeFamily::Integer: case TypeFamily::Decimal: case TypeFamily::Floating: case TypeFamily::Date:
            case TypeFamily::Time: case TypeFamily::Timestamp:
                type = static_cast<SQLSMALLINT>(c.sql_type);
                // The size never falls below the text's own length. For example, a 12-digit value
                // for a column of size 10 is bound with size 12.
                size = std::max<SQLULEN>(c.size, size);
                // A negative decimals count is taken as 0 digits.
                digits = static_cast<SQLSMALLINT>(std::max(c.decimals, 0));
                break;
            default:
                // Text over 4000 characters is sent as SQL_LONGVARCHAR. Text parameters with no
                // description stay SQL_VARCHAR.
                if (length > 4000) type = SQL_LONGVARCHAR;
                break;
            }
        }
        if (!ok(a.bind_param(stmt_, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR, type, size, digits,
                             v ? const_cast<char*>(v->data()) : nullptr, static_cast<SQLLEN>(std::max<std::size_t>(length, 1)),
                             &lengths[i])))
            throw OdbcFailure(Stage::Statement, diagnostic(SQL_HANDLE_STMT, stmt_));
    }
    SQLRETURN r = a.execute(stmt_);
    // SQL_NO_DATA is accepted and reported as 0 rows.
    if (!ok(r) && r != SQL_NO_DATA) throw OdbcFailure(Stage::Statement, diagnostic(SQL_HANDLE_STMT, stmt_));
    SQLLEN rows = -1;
    if (r == SQL_NO_DATA) rows = 0;
    else if (!ok(a.row_count(stmt_, &rows))) rows = -1;
    // Closing any result lets the same prepared statement be executed again.
    a.free_stmt(stmt_, SQL_CLOSE);
    return static_cast<long>(rows);
}

namespace {

// A catalogue function's result, read row by row as text (SQLGetData).
class CatalogueRows {
public:
    // The object owns its statement for the life of one catalogue query. Copying is deleted so
    // that the statement is freed exactly once.
    explicit CatalogueRows(void* dbc) : stmt_(new_statement(dbc)) {}
    ~CatalogueRows() {
        if (stmt_) api().free(SQL_HANDLE_STMT, stmt_);
    }
    CatalogueRows(const CatalogueRows&) = delete;
    CatalogueRows& operator=(const CatalogueRows&) = delete;
    SQLHSTMT handle() const { return stmt_; }
    // stmt_ is cleared before statement_failed frees the handle, so that the destructor does not
    // free it a second time.
    void check(SQLRETURN r) {
        if (!ok(r)) {
            SQLHSTMT s = stmt_;
            stmt_ = nullptr;
            statement_failed(s);
        }
    }
    bool next() {
        SQLRETURN r = api().fetch(stmt_);
        if (r == SQL_NO_DATA) return false;
        check(r);
        return true;
    }
    // Column n (1-based) of the current row; nullopt for NULL.
    std::optional<std::string> text(SQLUSMALLINT n) {
        // Values longer than 1023 bytes are cut by the driver. SQL_SUCCESS_WITH_INFO still counts
        // as success.
        char buf[1024] = {};
        SQLLEN length = 0;
        SQLRETURN r = api().get_data(stmt_, n, SQL_C_CHAR, buf, sizeof buf, &length);
        if (r == SQL_NO_DATA || length == SQL_NULL_DATA) return std::nullopt;
        check(r);
        return std::string(buf);
    }
    long number(SQLUSMALLINT n) {
        std::optional<std::string> t = text(n);
        // NULL gives 0, and text with no leading digits also gives 0.
        return t ? std::strtol(t->c_str(), nullptr, 10) : 0;
    }

private:
    SQLHSTMT stmt_;
};

// A catalogue argument: a name, or null for "any" (an empty schema).
SQLCHAR* name_or_null(const std::string& s) { return s.empty() ? nullptr : sql_text(s); }
// A null name is passed with length 0, and any other name with SQL_NTS.
SQLSMALLINT name_length(const std::string& s) { return s.empty() ? 0 : SQL_NTS; }

}  // namespace

// The columns read are those of SQLColumns' result: 4 is the name, 5 the data type, 7 the size, 9
// the decimal digits and 11 the nullability. The table argument is a search pattern to SQLColumns,
// so _ and % in it act as wildcards.
std::vector<Column> table_columns(Connection& connection, const std::string& schema, const std::string& table) {
    CatalogueRows rows(connection.handle());
    rows.check(api().columns(rows.handle(), nullptr, 0, name_or_null(schema), name_length(schema), sql_text(table), SQL_NTS,
                             nullptr, 0));
    std::vector<Column> out;
    while (rows.next()) {
        Column c;
        c.name = rows.text(4).value_or("");
        c.sql_type = static_cast<int>(rows.number(5));
        // A negative or NULL size becomes 0.
        c.size = static_cast<std::size_t>(std::max(rows.number(7), 0L));
        c.decimals = static_cast<int>(rows.number(9));
        c.nullable = rows.number(11) != SQL_NO_NULLS;
        out.push_back(c);
    }
    return out;
}

// Column 4 is the column name and column 5 its position in the key. For example, rows (2, "b") and
// (1, "a") give {"a", "b"}, and an empty result means the table has no primary key.
std::vector<std::string> primary_key(Connection& connection, const std::string& schema, const std::string& table) {
    CatalogueRows rows(connection.handle());
    rows.check(api().primary_keys(rows.handle(), nullptr, 0, name_or_null(schema), name_length(schema), sql_text(table), SQL_NTS));
    std::vector<std::pair<long, std::string>> keyed;
    while (rows.next()) {
        std::string name = rows.text(4).value_or("");
        keyed.push_back({rows.number(5), name});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (auto& k : keyed) out.push_back(k.second);
    return out;
}

// In SQLStatistics' result, column 4 is NON_UNIQUE, 6 the index name, 7 the row type, 8 the
// position and 9 the column name.
std::vector<std::vector<std::string>> unique_indexes(Connection& connection, const std::string& schema, const std::string& table) {
    CatalogueRows rows(connection.handle());
    rows.check(api().statistics(rows.handle(), nullptr, 0, name_or_null(schema), name_length(schema), sql_text(table), SQL_NTS,
                                SQL_INDEX_UNIQUE, SQL_QUICK));
    // Rows come ordered by index and position within it.
    std::vector<std::pair<std::string, std::vector<std::pair<long, std::string>>>> found;
    while (rows.next()) {
        const long type = rows.number(7);
        // SQL_TABLE_STAT rows describe the table itself, not an index.
        if (type == SQL_TABLE_STAT) continue;
        const long non_unique = rows.number(4);
        std::string index = rows.text(6).value_or("");
        const long position = rows.number(8);
        std::string column = rows.text(9).value_or("");
        // Non-unique rows are skipped, and so are index parts that have no column name, such as
        // expressions.
        if (non_unique != 0 || column.empty()) continue;
        // Rows are grouped by consecutive index name only. An index that reappears after another
        // one starts a new group.
        if (found.empty() || found.back().first != index) found.push_back({index, {}});
        found.back().second.push_back({position, column});
    }
    std::vector<std::vector<std::string>> out;
    for (auto& [name, columns] : found) {
        // Within each index the columns are put into position order. For example, positions 2, 1
        // give the column at 1 first.
        std::stable_sort(columns.begin(), columns.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> names;
        for (auto& c : columns) names.push_back(c.second);
        out.push_back(names);
    }
    return out;
}

// The query is only prepared. A driver that gives no columns before execution has the statement
// actually executed, so it then runs against the database.
std::vector<Column> describe(Connection& connection, const std::string& sql) {
    SQLHSTMT stmt = new_statement(connection.handle());
    if (!ok(api().prepare(stmt, sql_text(sql), SQL_NTS))) statement_failed(stmt);
    std::vector<Column> cols = result_columns(stmt);
    if (cols.empty()) {
        // Some drivers describe only after execution.
        if (!ok(api().execute(stmt))) statement_failed(stmt);
        cols = result_columns(stmt);
    }
    // The statement is freed on success. On failure, statement_failed has already freed it.
    api().free(SQL_HANDLE_STMT, stmt);
    return cols;
}

}  // namespace tarvo::odbc
