// The ODBC statements. `_connect` opens the session's connection to a data
// source, `_sqlexec` runs a statement the procedure wrote through it,
// `_openc`/`_closec` open and close a data source's table as a relation
// variable, `_listc` lists the open connections. The commands `odbcadd` and
// `odbcremove` add and remove a data source in the user's ODBC configuration.
// Errors name the data source, never its password (356, 357); statements over
// 49,999 characters are 352.
#include <algorithm>
#include <cctype>
#include <memory>

#include "host/messages/tarvo_error.h"
#include "host/runtime/session.h"
#include "language/vocabulary/vocabulary.h"
#include "platform/codepages/code_page.h"
#include "platform/odbc/odbc_installer.h"
#include "relations/access/access_statements.h"
#include "relations/access/statement_support.h"
#include "relations/odbc/data_source_relation.h"

namespace tarvo::access::detail {
namespace {

using interp::Interpreter;
using interp::Statement;

constexpr int kGroup = vocabulary::kRelationAccess;

// A table opened by `_openc`, listed by `_listc` while its variable is open.
struct CursorConnection {
    std::string variable, source, user, table;
};

// The session's connection of `_connect` and the tables of `_openc`.
struct SessionConnection {
    std::shared_ptr<odbc::Connection> connection;
    std::string source, user, password;
    std::vector<CursorConnection> cursors;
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
    s.user = f.user;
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
    std::string_view form = trim(t.rest);
    if (form.starts_with("{{")) {
        odbc_rel::DataSourceForm f = odbc_rel::parse_data_source_form(form);
        auto& cursors = in.session().part<SessionConnection>().cursors;
        std::erase_if(cursors, [&](const CursorConnection& c) { return c.variable == t.name; });
        cursors.push_back({t.name, f.source, f.user, f.table});
    }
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

// Whether the relation variable `name` is still open (not closed by
// `_close` or the end of its command).
bool still_open(Interpreter& in, const std::string& name) {
    vars::Variable* var = in.variables().find_variable(name);
    if (!var || var->kind != vars::Kind::relation) return false;
    RelationVariable* open = state(in).slot(var->handle);
    return open && open->name == var->name;
}

// `_listc`: one line for each open connection, "source user" for the one of
// `_connect`, "variable source user table" for each table of `_openc`;
// $strlen their number, $eof true when there is none. Never a password.
void listc_statement(Interpreter& in, const Statement&) {
    SessionConnection& s = in.session().part<SessionConnection>();
    std::erase_if(s.cursors, [&](const CursorConnection& c) { return !still_open(in, c.variable); });
    std::int64_t count = 0;
    if (s.connection) {
        in.write_line(s.source + " " + s.user);
        ++count;
    }
    for (const CursorConnection& c : s.cursors) {
        in.write_line(c.variable + " " + c.source + " " + c.user + " " + c.table);
        ++count;
    }
    set_strlen(in, count);
    set_eof(in, count == 0);
}

// The parts of `odbcadd`/`odbcremove`: DRIVER;DSN=NAME;KEY=VALUE;...
struct SourceSetup {
    std::string driver, name;
    odbc::Attributes attributes;
    bool has_password = false;
};

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

SourceSetup source_setup(std::string_view text) {
    SourceSetup out;
    std::size_t at = 0;
    for (bool first = true; at <= text.size(); first = false) {
        std::size_t end = std::min(text.find(';', at), text.size());
        std::string_view part = trim(text.substr(at, end - at));
        at = end + 1;
        std::size_t eq = part.find('=');
        if (eq == std::string_view::npos) {
            if (first) out.driver = std::string(part);
            else if (!part.empty()) out.attributes.push_back({std::string(part), ""});
            continue;
        }
        std::string key(trim(part.substr(0, eq)));
        std::string value(trim(part.substr(eq + 1)));
        std::string k = upper(key);
        if (k == "DSN") out.name = value;
        else if (k == "DRIVER" && out.driver.empty()) out.driver = value;
        else if (k == "PWD" || k == "PASSWORD") out.has_password = true;
        else out.attributes.push_back({key, value});
    }
    return out;
}

// The installer's failure as the system's error: 356 without the installer
// library, else 357 naming the source.
[[noreturn]] void setup_failed(const std::string& name, const odbc::OdbcFailure& e) {
    if (e.stage() == odbc::Stage::Library) throw TarvoError(odbc_rel::kNoEnvironment, std::string("ODBC: ") + e.what());
    throw TarvoError(odbc_rel::kConnectFailed, "ODBC " + name + ": " + e.what());
}

// `odbcadd DRIVER;DSN=NAME;KEY=VALUE;...`: adds (or replaces) the user's data
// source NAME for the driver (a name of odbcinst.ini or a driver library)
// with the attributes. A password is not stored in the configuration: it is
// given where the source is used ({{[source;user;password]...}}).
void odbcadd_command(Interpreter& in, const Statement& st) {
    std::string_view text = in.take_rest_of_line();  // the `;` between the attributes are its own
    if (trim(text).empty()) text = st.args;
    SourceSetup s = source_setup(to_utf8(trim(text)));
    if (s.driver.empty() || s.name.empty()) throw TarvoError(err::kNoSpecification, "odbcadd");
    if (s.has_password)
        throw TarvoError(odbc_rel::kConnectFailed, "ODBC " + s.name + ": a password is not stored in the data source");
    try {
        odbc::add_user_data_source(s.name, s.driver, s.attributes);
    } catch (const odbc::OdbcFailure& e) {
        setup_failed(s.name, e);
    }
    set_eof(in, false);
}

// `odbcremove NAME` (or `odbcremove DRIVER;DSN=NAME`): removes the user's
// data source NAME; $eof true when there was none.
void odbcremove_command(Interpreter& in, const Statement& st) {
    std::string_view text = in.take_rest_of_line();
    if (trim(text).empty()) text = st.args;
    std::string whole = to_utf8(trim(text));
    SourceSetup s = source_setup(whole);
    std::string name = s.name.empty() ? whole : s.name;
    if (name.empty()) throw TarvoError(err::kNoSpecification, "odbcremove");
    bool removed = false;
    try {
        removed = odbc::remove_user_data_source(name);
    } catch (const odbc::OdbcFailure& e) {
        setup_failed(name, e);
    }
    set_eof(in, !removed);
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
    register_executor(vocabulary::kCommands, 48, odbcadd_command);
    register_executor(vocabulary::kCommands, 49, odbcremove_command);
}

}  // namespace tarvo::access::detail
