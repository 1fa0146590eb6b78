// `.readhttp host,path [body],output[,timeout[,user[,password[,flags]]]]`
// fetches or posts and writes a "200" answer's body to the output file (any
// other status is error 372 with the status line). `.testhttp host,path
// [body][,timeout]` answers 1 in `$strlen` for a "200", else 0.
// `.readhttps host[:port],path [body],output` writes the answer, cut down as
// it always was, whatever its status. `$strlen` gets the length written,
// `$poc2` the answer's Last-Modified date-time when it has one.
#include "net/http/http_statements.h"

#include <filesystem>

#include "host/messages/tarvo_error.h"
#include "language/interpreter/interpreter.h"
#include "language/statements/statement_arguments.h"
#include "language/vocabulary/vocabulary.h"
#include "net/http/http_answer.h"
#include "net/http/http_client.h"
#include "net/http/http_request.h"
#include "platform/codepages/code_page.h"
#include "platform/files/atomic_file.h"
#include "platform/files/path_mapper.h"

namespace tarvo::http {
namespace {

using interp::Interpreter;
using interp::Statement;
using statements::comma_arguments;
using statements::integer_argument;
using statements::kErrArguments;

constexpr int kReadCode = 65, kTestCode = 66, kReadTlsCode = 67;
constexpr int kErrStatus = 372;
constexpr int kErrCannotWrite = 45;
constexpr int kMinTimeout = 2;
constexpr int kTlsAttempts = 5;

// A word as written, or a text expression in quotes.
std::string word(Interpreter& in, const std::string& a) {
    if (!a.empty() && (a.front() == '"' || a.front() == '\'')) return statements::text_argument(in, a);
    return a;
}

bool is_body(const std::string& arg) {
    std::string_view a = statements::trimmed(arg);
    return !a.empty() && (a.front() == '!' || a.front() == '#');
}

// Host and path from the first two arguments, the body after the path's
// blank or as an argument of its own; texts leave the program's code page
// for UTF-8 on the wire. The arguments that follow are moved to the front.
HttpRequest describe(Interpreter& in, std::vector<std::string>& args, std::size_t needed) {
    if (args.size() < needed) throw TarvoError(kErrArguments, "missing argument");
    HttpRequest r;
    set_host(r, to_utf8(word(in, args[0])));
    std::string path = word(in, args[1]);
    std::size_t used = 2;
    if (args.size() > 2 && is_body(args[2]) && path.find_first_of("!#") == std::string::npos) {
        path += " " + std::string(statements::trimmed(args[2]));
        used = 3;
    }
    set_path_and_body(r, path);
    if (r.body_kind != BodyKind::none) load_body(r, files::path_mapper().to_linux(r.body_file));
    r.path = encoded_path(to_utf8(r.path));
    args.erase(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(used));
    return r;
}

void set_timeout(Interpreter& in, HttpRequest& r, const std::string& arg) {
    if (statements::trimmed(arg).empty()) return;
    r.timeout_seconds = static_cast<int>(std::max<std::int64_t>(kMinTimeout, integer_argument(in, arg, 0, 86400)));
}

void report(Interpreter& in, const HttpAnswer& a, std::size_t length) {
    in.variables().set_system_number("$strlen", static_cast<std::int64_t>(length));
    if (auto when = last_modified_value(a.last_modified)) in.variables().set_system_number("$poc2", *when);
}

// The whole answer replaces the output file in one step.
void write_output(const std::string& name, const std::string& bytes) {
    std::string path = files::path_mapper().to_linux(name);
    std::string why;
    if (!files::replace_file_atomically(path, bytes, &why)) throw TarvoError(kErrCannotWrite, name);
}

std::string output_name(Interpreter& in, const std::string& arg) {
    std::string name = word(in, std::string(statements::trimmed(arg)));
    if (name.empty()) throw TarvoError(kErrArguments, "missing output file");
    return name;
}

void read_http(Interpreter& in, const Statement& st) {
    std::vector<std::string> args = comma_arguments(st.args);
    HttpRequest r = describe(in, args, 3);
    if (args.empty()) throw TarvoError(kErrArguments, "missing output file");
    std::string output = output_name(in, args[0]);
    if (args.size() > 1) set_timeout(in, r, args[1]);
    if (args.size() > 2) r.user = to_utf8(word(in, args[2]));
    if (args.size() > 3) r.password = to_utf8(word(in, args[3]));
    if (args.size() > 4 && !statements::trimmed(args[4]).empty())
        set_connection_flags(r, integer_argument(in, args[4], 0, 0xFFFFFFFFLL));
    refuse_control_characters(r.user, "user");
    refuse_control_characters(r.password, "password");
    HttpAnswer a = perform(r);
    if (a.status != 200)
        throw TarvoError(kErrStatus, from_utf8(std::to_string(a.status) + " " + a.status_text));
    write_output(output, a.body);
    report(in, a, a.body.size());
}

void test_http(Interpreter& in, const Statement& st) {
    std::vector<std::string> args = comma_arguments(st.args);
    HttpRequest r = describe(in, args, 2);
    if (!args.empty()) set_timeout(in, r, args[0]);
    bool ok = false;
    HttpAnswer a;
    try {
        a = perform(r);
        ok = a.status == 200;
    } catch (const TarvoError&) {
        ok = false;  // an unreachable server is simply not there
    }
    in.variables().set_system_number("$strlen", ok ? 1 : 0);
    if (ok)
        if (auto when = last_modified_value(a.last_modified)) in.variables().set_system_number("$poc2", *when);
}

void read_https(Interpreter& in, const Statement& st) {
    std::vector<std::string> args = comma_arguments(st.args);
    HttpRequest r = describe(in, args, 3);
    r.tls = true;
    if (args.empty()) throw TarvoError(kErrArguments, "missing output file");
    std::string output = output_name(in, args[0]);
    HttpAnswer a = perform(r, kTlsAttempts);
    std::string bytes = cut_down(a.content_type, a.body, r.body_kind == BodyKind::xml);
    write_output(output, bytes);
    report(in, a, bytes.size());
}

}  // namespace

void register_statements() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    interp::register_executor(vocabulary::kFacilities, kReadCode, read_http);
    interp::register_executor(vocabulary::kFacilities, kTestCode, test_http);
    interp::register_executor(vocabulary::kCommands, kReadTlsCode, read_https);
}

}  // namespace tarvo::http
