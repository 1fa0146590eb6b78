// The ODBC statements. `_connect` opens the session's connection to a data
// source, `_sqlexec` runs a statement the procedure wrote through it,
// `_openc`/`_closec` open and close a data source's table as a relation
// variable, `_listc` tells whether a connection is open. Errors name the data
// source, never its password (356, 357); statements over 49,999 characters
// are 352.
#include <memory>

#include "host/messages/tarvo_error.h"
#include "host/runtime/session.h"
#include "language/vocabulary/vocabulary.h"
#include "platform/codepages/code_page.h"
#include "relations/access/access_statements.h"
#include "relations/access/statement_support.h"
#include "relations/odbc/data_source_relation.h"

namespace tarvo::access::detail {
namespace {

using interp::Interpreter;
using interp::Statement;

constexpr int kGroup = vocabulary::kRelationAccess;

// The session's connection of `_connect`.
struct SessionConnection {
    std::shared_ptr<odbc::Connection> connection;
    std::string source, password;
};

// `source;user;password` or `{{[source;user;password]}}`.
odbc_rel::DataSourceForm connection_form(std::string_view text) {
    text = trim(text);
    if (text.starts_with("{") || text.starts_with("[")) {
        std::string form(text);
        if (form.find('\\') == std::string::npos && form.find(']') != std::string::npos)
            form.insert(form.find(']') + 1, "\\-");  // the table is not needed here
        odbc_rel::DataSourceForm f = odbc_rel::parse_data_source_form(form);
        f.table.clear();
        return f;
    }
    odbc_rel::DataSourceForm f;
    std::size_t a = text.find(';');
    f.source = std::string(trim(text.substr(0, a)));
    if (a != std::string_view::npos) {
        std::size_t b = text.find(';', a + 1);
        f.user = std::string(trim(text.substr(a + 1, b == std::string_view::npos ? b : b - a - 1)));
        if (b != std::string_view::npos) f.password = std::string(trim(text.substr(b + 1)));
    }
    return f;
}

void connect_statement(Interpreter& in, const Statement& st) {
    std::string_view text = in.take_rest_of_line();  // the `;` between source, user and password are its own
    if (trim(text).empty()) text = st.args;
    odbc_rel::DataSourceForm f = connection_form(text);
    if (f.source.empty()) throw TarvoError(err::kNoSpecification, "_connect");
    SessionConnection& s = in.session().part<SessionConnection>();
    s.connection.reset();
    s.connection = odbc_rel::connect(f.source, f.user, f.password);
    s.source = f.source;
    s.password = f.password;
}

// `_sqlexec statement`: through the connection of `_connect`; $strlen the rows it touched.
void sqlexec_statement(Interpreter& in, const Statement& st) {
    std::string_view sql = trim(in.take_rest_of_line());
    if (sql.empty()) sql = trim(st.args);
    if (sql.size() > odbc_rel::kLongestStatement) throw TarvoError(odbc_rel::kStatementTooLong, std::to_string(sql.size()));
    SessionConnection& s = in.session().part<SessionConnection>();
    if (!s.connection) throw TarvoError(odbc_rel::kNoEnvironment, "ODBC: no _connect");
    try {
        set_strlen(in, s.connection->execute(to_utf8(sql)));
    } catch (const odbc::OdbcFailure& e) {
        throw TarvoError(odbc_rel::kConnectFailed, odbc_rel::without_secret("ODBC " + s.source + ": " + e.what(), s.password));
    }
}

// `_openc v {{[source;user;password]\table}}`: the table as a relation
// variable read and written; closed by `_closec` (written back then).
void openc_statement(Interpreter& in, const Statement& st) {
    std::string_view line = in.take_rest_of_line();  // the form's `;` are its own
    Target t = parse_target(trim(line).empty() ? st.args : line);
    if (t.name.empty() || t.rest.size() <= 2) throw TarvoError(err::kNoSpecification, std::string(st.args));
    RelationVariables& rv = state(in);
    if (vars::Variable* old = in.variables().find_variable(t.name); old && old->kind == vars::Kind::relation) {
        RelationVariable* open = rv.slot(old->handle);
        if (open && open->name == old->name) throw TarvoError(err::kAlreadyOpen, t.name);
    }
    int slot = rv.open(t.name, t.rest, kReadWrite);
    vars::Variable& var = in.variables().define(t.name, vars::Kind::relation);
    var.handle = slot;
    var.has_value = true;
    set_eof(in, false);
}

// `_closec v`: closes it; $eof when writing it back failed.
void closec_statement(Interpreter& in, const Statement& st) {
    Target t = parse_target(st.args);
    RelationVariable& v = variable(in, t.name);  // 100 for a name that is no open variable
    vars::Variable* var = in.variables().find_variable(v.name);
    int handle = var ? var->handle : -1;
    bool ok = state(in).close(handle);
    if (var) var->handle = -1;
    set_eof(in, !ok);
}

// `_listc`: $strlen 1 and $eof false while a connection of `_connect` is open.
void listc_statement(Interpreter& in, const Statement&) {
    const bool open = static_cast<bool>(in.session().part<SessionConnection>().connection);
    set_strlen(in, open ? 1 : 0);
    set_eof(in, !open);
}

}  // namespace

void register_sql_statements() {
    using interp::register_executor;
    odbc_rel::install_data_source_relations();
    register_executor(kGroup, code::kConnect, connect_statement);
    register_executor(kGroup, code::kSqlExec, sqlexec_statement);
    register_executor(kGroup, code::kOpenC, openc_statement);
    register_executor(kGroup, code::kCloseC, closec_statement);
    register_executor(kGroup, code::kListC, listc_statement);
}

}  // namespace tarvo::access::detail
