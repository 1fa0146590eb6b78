#pragma once
// What the executors of the relation access statements share: the argument
// forms (direction signs, variable lists), the session's relation variables,
// the result system variables and the record reads. Private to this module.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "language/expr/selection.h"
#include "language/interpreter/interpreter.h"
#include "language/interpreter/registry.h"
#include "relations/access/relation_variables.h"

namespace tarvo::access::detail {

bool blank(char c);
std::string_view trim(std::string_view s);

// The direction signs written before a variable's name.
enum class Sign { None, Back, Forward, First, Last };

struct Target {
    Sign sign = Sign::None;
    std::string name;       // lower-cased
    std::string_view rest;  // after the name, leading blanks removed
};

Target parse_target(std::string_view args);
// Names separated by commas, each with its signs.
std::vector<Target> target_list(std::string_view args);

// The session's relation variables (hooked into the variable store and the
// end-of-command clean-up on first use).
RelationVariables& state(interp::Interpreter& in);
// Hangs the relation side of the built-in functions (sum()) on the session.
void connect_functions(Session& session);
// Closes the relation variables still open (at the end of the run).
void close_open_variables(Session& session);
// The open relation variable `name`, following an alias (100, 57).
RelationVariable& variable(interp::Interpreter& in, const std::string& name);

void set_eof(interp::Interpreter& in, bool end);
void set_strlen(interp::Interpreter& in, std::int64_t n);
void set_exstat(interp::Interpreter& in, std::int64_t n);
void set_filerr(interp::Interpreter& in, std::int64_t n);

// A record number: an expression that must give an integer (50).
std::int64_t record_number(interp::Interpreter& in, std::string_view text);

// Reads record n into the variable (computed fields filled, before image in
// modes 3 and 6); false, buffer cleared, when there is none.
bool load(RelationVariable& v, std::uint32_t n);
// Whether a record read through the variable is marked deleted (in its file's own way).
bool deleted(RelationVariable& v, const std::vector<std::uint8_t>& record);
void report_found(interp::Interpreter& in, RelationVariable& v, bool found);
void not_found(interp::Interpreter& in, RelationVariable& v);

// Reads record n into `buffer` (computed fields filled) without moving the
// variable; false when there is no such record.
bool peek(RelationVariable& v, std::uint32_t n, std::vector<std::uint8_t>& buffer);
// The record numbers of the relation in the order _list and _save take them:
// the order of its first index, or file order when it has none or the
// variable was set unsorted.
std::vector<std::uint32_t> record_order(interp::Interpreter& in, RelationVariable& v);
// The fields _show and _list present: those chosen by _pro, else the user fields.
std::vector<const rel::FieldDescriptor*> shown_fields(RelationVariable& v);

// A selection expression over the variable's fields.
expr::ConditionList compile_condition(interp::Interpreter& in, RelationVariable& v, std::string_view text);
bool holds(interp::Interpreter& in, RelationVariable& v, const expr::ConditionList& list, const std::uint8_t* record);

// A file name argument: blanks trimmed, surrounding quotes removed.
std::string file_argument(std::string_view text);
// Writes `bytes` to `path` through a temporary file beside it and a rename;
// false (nothing left behind) on failure. `private_file`: readable by the owner only.
bool write_whole_file(const std::string& path, std::string_view bytes, bool private_file = false);

// Executors of the statement families, registered by register_statements().
void register_listing_statements();
void register_list_statements();
void register_key_statements();
void register_sql_statements();
void register_search_statement();
void register_record_table_find();

}  // namespace tarvo::access::detail
