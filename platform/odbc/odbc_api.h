#pragma once
// The ODBC driver manager (unixODBC) in the few calls the system needs:
// connect to a data source, run a statement, read its rows in blocks of
// bound row arrays, run a prepared statement with parameters, and end a
// transaction. The library is loaded when the first connection is made, so a
// run that never opens a data source does not pay for it.
// Failures are OdbcFailure with the driver's diagnostic; the caller decides
// what the user sees (the diagnostic never holds what the caller did not pass).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::odbc {

enum class Stage {
    Library,      // the driver manager cannot be loaded
    Environment,  // no environment or connection handle
    Connect,      // the data source refused or is unknown
    Statement,    // a statement failed
};

class OdbcFailure : public std::runtime_error {
public:
    OdbcFailure(Stage stage, const std::string& diagnostic) : std::runtime_error(diagnostic), stage_(stage) {}
    Stage stage() const { return stage_; }

private:
    Stage stage_;
};

// ODBC's own SQL type codes of a result column (SQL_VARCHAR, SQL_INTEGER, ...).
struct Column {
    std::string name;
    int sql_type = 0;
    std::size_t size = 0;  // characters or digits as the driver describes them
    int decimals = 0;
    bool nullable = true;
};

class Connection {
public:
    Connection(const std::string& source, const std::string& user, const std::string& password);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The driver's file name ("libsqlite3odbc.so", "psqlodbcw.so").
    std::string driver_name() const;
    // The character that quotes identifiers (usually '"'); empty when none.
    std::string identifier_quote() const;
    // Runs a statement that returns no rows; the rows it touched (-1 unknown).
    long execute(const std::string& sql);
    // Manual commit from now on, until commit() or rollback() ends it.
    void begin();
    void commit();
    void rollback();
    void* handle() const { return dbc_; }

private:
    void* env_ = nullptr;
    void* dbc_ = nullptr;
    bool connected_ = false;
    bool in_transaction_ = false;
};

// The rows of a query, fetched `block_rows` at a time (fewer when the rows are
// so wide that a block would pass 8 MB) into column arrays bound once; next()
// moves through the block without a call to the driver.
// With `read_ahead` a second thread fetches the next blocks into further sets
// of arrays while the caller works on the current one. It starts at the first
// block and is then the only one to call the driver for this statement; the
// caller uses no other statement of the connection until the cursor is gone.
// A failure of its fetch is thrown where the caller would have fetched, as
// without it.
class Cursor {
public:
    Cursor(Connection& connection, const std::string& sql, std::size_t block_rows = 512, bool read_ahead = false);
    ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    const std::vector<Column>& columns() const { return columns_; }
    // Moves to the next row; false after the last.
    bool next();
    // Moves to the first row of the next block; false after the last block.
    // Then block_size() rows are there, row 0 the current one.
    bool next_block();
    std::size_t block_size() const { return rows_[set_]; }
    // Makes row `row` of the current block the current row.
    void select_row(std::size_t row) { row_ = row; }

    // The current block's values of a column as bound: `width` bytes a value
    // (a text with its terminating zero), `lengths` the driver's indicator
    // per row (SQL_NULL_DATA -1 for NULL, SQL_NO_TOTAL -4 unknown).
    enum class Bound { Text, Whole, Date, Moment };
    static constexpr long kNull = -1;           // SQL_NULL_DATA
    static constexpr long kUnknownLength = -4;  // SQL_NO_TOTAL: a text up to its terminating zero
    struct ColumnArray {
        const char* values = nullptr;
        const long* lengths = nullptr;
        std::size_t width = 0;
        Bound bound = Bound::Text;  // texts (and decimals) as text, the others as below
    };
    // The driver's structures of a date and a moment, as bound.
    struct DateValue {
        std::int16_t year;
        std::uint16_t month, day;
    };
    struct MomentValue {
        std::int16_t year;
        std::uint16_t month, day, hour, minute, second;
        std::uint32_t fraction;  // billionths of a second
    };
    ColumnArray column_array(std::size_t column) const;

    // The current row's value of a text (or other) column as text (UTF-8 as
    // the driver gives it); nullopt for SQL NULL. Valid until the next call of next().
    std::optional<std::string_view> text(std::size_t column) const;
    // Whole-number columns are bound as 64-bit integers, dates and timestamps
    // as the driver's structures, so the driver converts each value once.
    std::optional<std::int64_t> integer(std::size_t column) const;
    // Whether the current row's text of the column was longer than its buffer
    // (text() then gives only its beginning).
    bool truncated(std::size_t column) const;
    struct Moment {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        unsigned long fraction = 0;  // billionths of a second
    };
    std::optional<Moment> moment(std::size_t column) const;

private:
    // What one SQLFetch brought: rows, the end, or the driver's diagnostic.
    struct Fetched {
        std::size_t rows = 0;
        bool failed = false;
        std::string diagnostic;
    };
    Fetched fetch_into(int set);
    void read_ahead_loop();
    const char* value_at(std::size_t column) const {
        return arena_.data() + set_ * set_bytes_ + value_offsets_[column] + row_ * widths_[column];
    }
    long length_at(std::size_t column) const {
        return reinterpret_cast<const long*>(arena_.data() + set_ * set_bytes_ + length_offsets_[column])[row_];
    }

    void* stmt_ = nullptr;
    std::vector<Column> columns_;
    std::size_t block_rows_;
    std::vector<std::size_t> widths_;               // bytes per value (text: with the terminating zero)
    std::vector<int> targets_;                      // the C type each column is bound as
    // Every set of arrays in one allocation: set k starts k * set_bytes_ in,
    // so one bind offset moves every column's values and indicators at once.
    std::vector<char> arena_;
    std::size_t set_bytes_ = 0;
    std::vector<std::size_t> value_offsets_, length_offsets_;
    long bind_offset_ = 0;                          // SQL_ATTR_ROW_BIND_OFFSET_PTR
    unsigned long fetched_ = 0;                     // SQL_ATTR_ROWS_FETCHED_PTR
    static constexpr int kSets = 3;                 // reading ahead: one the caller holds, two the thread fills
    static constexpr std::size_t kSetBytes = std::size_t{8} << 20;  // most bytes of one set: wide rows, fewer a block
    std::size_t rows_[kSets] = {};                  // rows in each set
    int set_ = 0;                                   // the current block's set
    std::size_t row_ = 0;                           // current row within the block
    bool started_ = false, done_ = false;
    // Reading ahead: the thread, the sets it may fill, the blocks it brought.
    struct ReadAhead;
    std::unique_ptr<ReadAhead> reader_;
};

// A statement prepared once with `?` parameters and executed for many rows:
// the values are bound as parameters, never put into the statement text.
// Each parameter is bound as the column it stands for is described (its SQL
// type, size and decimals); texts with the length of the value.
class Prepared {
public:
    Prepared(Connection& connection, const std::string& sql, std::vector<Column> parameters = {});
    ~Prepared();
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;

    // Executes with these values (UTF-8 text; nullopt for NULL); the rows it
    // touched (-1 when the driver cannot tell).
    long execute(const std::vector<std::optional<std::string>>& values);

private:
    void* stmt_ = nullptr;
    std::vector<Column> parameters_;
};

// What the driver's catalogue says of a table ("schema" may be empty).
// The table's columns in their order (SQLColumns).
std::vector<Column> table_columns(Connection& connection, const std::string& schema, const std::string& table);
// The primary key's columns in key order (SQLPrimaryKeys); empty when none.
std::vector<std::string> primary_key(Connection& connection, const std::string& schema, const std::string& table);
// The columns of each unique index, in index order (SQLStatistics).
std::vector<std::vector<std::string>> unique_indexes(Connection& connection, const std::string& schema, const std::string& table);

// The columns a query would return, without fetching any row.
std::vector<Column> describe(Connection& connection, const std::string& sql);

// Whether a SQL type holds text, whole numbers, exact decimals, floating point, dates, times, moments.
enum class TypeFamily { Text, Integer, Decimal, Floating, Date, Time, Timestamp, Other };
TypeFamily type_family(int sql_type);

}  // namespace tarvo::odbc
