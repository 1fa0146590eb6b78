// The ODBC statements. This build has no ODBC layer: what needs a data
// source reports error 356 (no ODBC environment or connection can be had),
// naming the data source but never its password, after the checks that need
// none (statement length 352, variable names 154, 75, 100). `_listc` lists
// the open connections, of which there are none.
#include "host/messages/tarvo_error.h"
#include "language/vocabulary/vocabulary.h"
#include "relations/access/access_statements.h"
#include "relations/access/statement_support.h"

namespace tarvo::access::detail {
namespace {

using interp::Interpreter;
using interp::Statement;

constexpr int kGroup = vocabulary::kRelationAccess;
constexpr int kStatementTooLong = 352;
constexpr int kNoOdbc = 356;
constexpr std::size_t kLongestStatement = 49999;

// The data source of `[source;user;password]`, `{{[source;...]...}}` or
// `source;user;password`: the text up to the first `;` or `]`.
std::string data_source(std::string_view text) {
    text = trim(text);
    while (!text.empty() && (text.front() == '{' || text.front() == '[')) text.remove_prefix(1);
    std::size_t end = text.find_first_of(";]\\}");
    return std::string(trim(text.substr(0, end)));
}

[[noreturn]] void no_odbc(std::string_view source) {
    throw TarvoError(kNoOdbc, source.empty() ? std::string("ODBC") : "ODBC " + std::string(source));
}

// `_connect source;user;password`, or `_connect {{[source;user;password]}}`
// (the form whose password error reports and histories mask).
void connect_statement(Interpreter&, const Statement& st) {
    std::string source = data_source(st.args);
    if (source.empty()) throw TarvoError(err::kNoSpecification, "_connect");
    no_odbc(source);
}

// `_sqlexec statement`: through the connection of `_connect`.
void sqlexec_statement(Interpreter& in, const Statement& st) {
    std::string_view sql = trim(in.take_rest_of_line());
    if (sql.empty()) sql = trim(st.args);
    if (sql.size() > kLongestStatement) throw TarvoError(kStatementTooLong, std::to_string(sql.size()));
    no_odbc({});
}

// `_openc v {{[source;user;password]\table}}`: a cursor as a relation variable.
void openc_statement(Interpreter& in, const Statement& st) {
    Target t = parse_target(st.args);
    if (t.name.empty() || t.rest.size() <= 2) throw TarvoError(err::kNoSpecification, std::string(st.args));
    if (vars::Variable* old = in.variables().find_variable(t.name); old && old->kind == vars::Kind::relation) {
        RelationVariable* open = state(in).slot(old->handle);
        if (open && open->name == old->name) throw TarvoError(err::kAlreadyOpen, t.name);
    }
    no_odbc(data_source(t.rest));
}

// `_closec v`: no cursor can be open, so the name is never one.
void closec_statement(Interpreter& in, const Statement& st) {
    Target t = parse_target(st.args);
    variable(in, t.name);  // 100 for a name that is no open variable
    throw TarvoError(err::kNoVariable, t.name + ": no ODBC cursor");
}

void listc_statement(Interpreter& in, const Statement&) {
    set_strlen(in, 0);
    set_eof(in, true);
}

}  // namespace

void register_sql_statements() {
    using interp::register_executor;
    register_executor(kGroup, code::kConnect, connect_statement);
    register_executor(kGroup, code::kSqlExec, sqlexec_statement);
    register_executor(kGroup, code::kOpenC, openc_statement);
    register_executor(kGroup, code::kCloseC, closec_statement);
    register_executor(kGroup, code::kListC, listc_statement);
}

}  // namespace tarvo::access::detail
