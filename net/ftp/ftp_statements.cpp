// The FTP statements (group 2, codes 87-98) and the SFTP statements (group
// 10, codes 68-78). Each family has one connection per session, kept between
// statements until its close statement, a new open or the end of the run.
// Names that go to the server leave the program's code page as UTF-8; local
// names go through the path mapper.
#include "net/ftp/ftp_statements.h"

#include <memory>

#include "host/messages/message_line.h"
#include "host/messages/tarvo_error.h"
#include "host/runtime/session.h"
#include "language/interpreter/interpreter.h"
#include "language/statements/statement_arguments.h"
#include "language/vocabulary/vocabulary.h"
#include "net/ftp/ftp_connection.h"
#include "net/ftp/remote_listing.h"
#include "net/ftp/remote_path.h"
#include "net/ftp/sftp_connection.h"
#include "net/ftp/transfer_progress.h"
#include "platform/codepages/code_page.h"
#include "platform/files/path_mapper.h"

namespace tarvo::ftp {
namespace {

using interp::Interpreter;
using interp::Statement;
using statements::comma_arguments;
using statements::integer_argument;
using statements::kErrArguments;

// Timeouts given below this, 0 included, are raised to 2 seconds.
constexpr int kMinTimeout = 2;

// The session's two connections.
struct Connections {
    // Null while FTP is not open.
    std::unique_ptr<FtpConnection> ftp;
    // Null while SFTP is not open.
    std::unique_ptr<SftpConnection> sftp;
};

// Taken from the interpreter's session, so all statements of that session share these connections.
Connections& connections(Interpreter& in) { return in.session().part<Connections>(); }

// A word as written, or a text expression in quotes.
std::string word(Interpreter& in, const std::string& a) {
    std::string_view t = statements::trimmed(a);
    // An argument starting with a quote or apostrophe is evaluated as a text expression; anything
    // else is taken literally, trimmed.
    if (!t.empty() && (t.front() == '"' || t.front() == '\'')) return statements::text_argument(in, t);
    return std::string(t);
}

std::vector<std::string> arguments(const Statement& st, std::size_t needed) {
    std::vector<std::string> args = comma_arguments(st.args);
    // Only the first needed arguments must be present and not blank; later optional ones may be
    // missing or empty.
    if (args.size() < needed) throw TarvoError(kErrArguments, "missing argument");
    for (std::size_t i = 0; i < needed; ++i)
        if (statements::trimmed(args[i]).empty()) throw TarvoError(kErrArguments, "missing argument");
    return args;
}

// Remote names leave the code page as UTF-8, while local names go through the path mapper to Linux
// paths.
std::string remote_name(Interpreter& in, const std::string& a) { return to_utf8(word(in, a)); }
std::string local_path(Interpreter& in, const std::string& a) { return files::path_mapper().to_linux(word(in, a)); }

int timeout_argument(Interpreter& in, const std::vector<std::string>& args, std::size_t at) {
    // Missing or blank gives 120; otherwise an integer from 0 to 86400, raised to at least 2, so
    // "0" gives 2 and "30" gives 30.
    if (args.size() <= at || statements::trimmed(args[at]).empty()) return kDefaultTimeout;
    return static_cast<int>(std::max<std::int64_t>(kMinTimeout, integer_argument(in, args[at], 0, 86400)));
}

FtpConnection& open_ftp(Interpreter& in) {
    auto& c = connections(in).ftp;
    // A connection whose handle is gone is dropped here, so a lost connection throws 382 just as
    // one never opened.
    if (c && !c->is_open()) c.reset();
    if (!c) throw TarvoError(kErrFtpNotOpen);
    return *c;
}

// A failed statement on a connection that fell away closes it.
template <class F>
void on_ftp(Interpreter& in, F&& f) {
    FtpConnection& c = open_ftp(in);
    try {
        f(c);
    } catch (...) {
        // Any exception, not only a TarvoError, is rethrown unchanged after the dead connection is
        // released.
        if (!c.is_open()) connections(in).ftp.reset();
        throw;
    }
}

void openftp(Interpreter& in, const Statement& st) {
    std::vector<std::string> args = arguments(st, 1);
    FtpLogin login;
    login.host = remote_name(in, args[0]);
    if (args.size() > 1) login.user = remote_name(in, args[1]);
    if (args.size() > 2) login.password = remote_name(in, args[2]);
    // The port comes from split_host on the host text unless a fourth non-blank argument is given;
    // a port below 2 becomes 21.
    int port = split_host(login.host);
    if (args.size() > 3 && !statements::trimmed(args[3]).empty())
        port = static_cast<int>(integer_argument(in, args[3], 0, 65535));
    login.port = port < 2 ? 21 : port;
    // Because the old connection is destroyed first, its password is wiped before a new login; if
    // the new one then throws, FTP stays closed.
    connections(in).ftp.reset();  // opening again replaces the connection
    connections(in).ftp = std::make_unique<FtpConnection>(std::move(login));
}

void closeftp(Interpreter& in, const Statement&) {
    // Called for its check only: closing when nothing is open throws 382.
    open_ftp(in);
    connections(in).ftp.reset();
}

void writeftp(Interpreter& in, const Statement& st) {
    std::vector<std::string> args = arguments(st, 2);
    on_ftp(in, [&](FtpConnection& c) {
        std::string local = local_path(in, args[0]), remote = remote_name(in, args[1]);
        // The progress display uses the name as written, not its UTF-8 form.
        TransferProgress progress(in.session(), word(in, args[1]));
        c.upload(local, remote, timeout_argument(in, args, 2),
                 [&](std::int64_t done, std::int64_t total) { progress.update(done, total); });
    });
}

void readftp(Interpreter& in, const Statement& st) {
    std::vector<std::string> args = arguments(st, 2);
    on_ftp(in, [&](FtpConnection& c) {
        std::string remote = remote_name(in, args[0]), local = local_path(in, args[1]);
        TransferProgress progress(in.session(), word(in, args[0]));
        c.download(remote, local, timeout_argument(in, args, 2),
                   [&](std::int64_t done, std::int64_t total) { progress.update(done, total); });
    });
}

void delftp(Interpreter& in, const Statement& st) {
    std::vector<std::string> args = arguments(st, 1);
    on_ftp(in, [&](FtpConnection& c) { c.remove_file(remote_name(in, args[0])); });
}

void dirftp(Interpreter& in, const Statement& st) {
    std::vector<std::string> args = arguments(st, 2);
    on_ftp(in, [&](FtpConnection& c) {
        // The listing uses the default timeout, with no timeout argument, and is written to the
        // local file named by the second argument.
        auto entries = c.list(remote_name(in, args[0]), kDefaultTimeout);
        write_listing(local_path(in, args[1]), word(in, args[1]), entries);
    });
}

void cdftp(Interpreter& in, const Statement& st) {
    std::vector<std::string> args = arguments(st, 1);
    on_ftp(in, [&](FtpConnection& c) { c.change_folder(remote_name(in, args[0])); });
}

void mdftp(Interpreter& in, const Statement& st) {
    std::vector<std::string> args = arguments(st, 1);
    on_ftp(in, [&](FtpConnection& c) { c.make_folder(remote_name(in, args[0])); });
}

void rdftp(Interpreter& in, const Statement& st) {
    std::vector<std::string> args = arguments(st, 1);
    on_ftp(in, [&](FtpConnection& c) { c.remove_folder(remote_name(in, args[0])); });
}

void getdirftp(Interpreter& in, const Statement& st) {
    std::vector<std::string> args = arguments(st, 1);
    // The variable argument is read before the connection is touched, so a bad one fails without
    // contacting the server.
    std::string variable = statements::variable_argument(args[0]);
    on_ftp(in, [&](FtpConnection& c) { in.variables().set_text(variable, from_utf8(c.folder())); });
}

void rnftp(Interpreter& in, const Statement& st) {
    std::vector<std::string> args = arguments(st, 2);
    on_ftp(in, [&](FtpConnection& c) { c.rename(remote_name(in, args[0]), remote_name(in, args[1])); });
}

SftpConnection& open_sftp(Interpreter& in) {
    auto& c = connections(in).sftp;
    // broken() plays here the part is_open plays for FTP.
    if (c && c->broken()) c.reset();
    if (!c) throw TarvoError(kErrFtpNotOpen);
    return *c;
}

// A failure that left the session unusable closes it.
template <class F>
void on_sftp(Interpreter& in, F&& f) {
    SftpConnection& c = open_sftp(in);
    try {
        f(c);
    } catch (...) {
        // Only a broken connection is released; other failures leave it open for later statements.
        if (c.broken()) connections(in).sftp.reset();
        throw;
    }
}

void opensftp(Interpreter& in, const Statement& st) {
    std::vector<std::string> args = arguments(st, 2);
    SftpLogin login;
    login.host = remote_name(in, args[0]);
    login.user = remote_name(in, args[1]);
    if (args.size() > 2) login.password = remote_name(in, args[2]);
    // For SFTP the timeout is the fourth argument and applies to the connection.
    login.timeout = timeout_argument(in, args, 3);
    int port = split_host(login.host);
    // A port below 1 becomes 22.
    login.port = port < 1 ? 22 : port;
    Session& session = in.session();
    connections(in).sftp.reset();
    // Text the connection wants shown is passed as a message to the session captured here.
    connections(in).sftp = std::make_unique<SftpConnection>(
        std::move(login), [&session](const std::string& text) { show_message(session, text); });
}

void closesftp(Interpreter& in, const Statement&) {
    // As for FTP, closing when nothing is open throws 382.
    open_sftp(in);
    connections(in).sftp.reset();
}

void writesftp(Interpreter& in, const Statement& st) {
    std::vector<std::string> args = arguments(st, 2);
    on_sftp(in, [&](SftpConnection& c) {
        std::string local = local_path(in, args[0]), remote = remote_name(in, args[1]);
        TransferProgress progress(in.session(), word(in, args[1]));
        c.upload(local, remote, timeout_argument(in, args, 2),
                 [&](std::int64_t done, std::int64_t total) { progress.update(done, total); });
    });
}

void readsftp(Interpreter& in, const Statement& st) {
    std::vector<std::string> args = arguments(st, 2);
    on_sftp(in, [&](SftpConnection& c) {
        std::string remote = remote_name(in, args[0]), local = local_path(in, args[1]);
        TransferProgress progress(in.session(), word(in, args[0]));
        c.download(remote, local, timeout_argument(in, args, 2),
                   [&](std::int64_t done, std::int64_t total) { progress.update(done, total); });
    });
}

void delsftp(Interpreter& in, const Statement& st) {
    std::vector<std::string> args = arguments(st, 1);
    on_sftp(in, [&](SftpConnection& c) { c.remove_file(remote_name(in, args[0])); });
}

void dirsftp(Interpreter& in, const Statement& st) {
    std::vector<std::string> args = arguments(st, 2);
    on_sftp(in, [&](SftpConnection& c) {
        auto entries = c.list(remote_name(in, args[0]), kDefaultTimeout);
        write_listing(local_path(in, args[1]), word(in, args[1]), entries);
    });
}

void cdsftp(Interpreter& in, const Statement& st) {
    std::vector<std::string> args = arguments(st, 1);
    on_sftp(in, [&](SftpConnection& c) { c.change_folder(remote_name(in, args[0])); });
}

void mdsftp(Interpreter& in, const Statement& st) {
    std::vector<std::string> args = arguments(st, 1);
    on_sftp(in, [&](SftpConnection& c) { c.make_folder(remote_name(in, args[0])); });
}

void rdsftp(Interpreter& in, const Statement& st) {
    std::vector<std::string> args = arguments(st, 1);
    on_sftp(in, [&](SftpConnection& c) { c.remove_folder(remote_name(in, args[0])); });
}

void getdirsftp(Interpreter& in, const Statement& st) {
    std::vector<std::string> args = arguments(st, 1);
    std::string variable = statements::variable_argument(args[0]);
    // The folder is converted from UTF-8 back to the program's code page before it is stored.
    on_sftp(in, [&](SftpConnection& c) { in.variables().set_text(variable, from_utf8(c.current_folder())); });
}

void rnsftp(Interpreter& in, const Statement& st) {
    std::vector<std::string> args = arguments(st, 2);
    on_sftp(in, [&](SftpConnection& c) { c.rename(remote_name(in, args[0]), remote_name(in, args[1])); });
}

}  // namespace

void register_statements() {
    // Repeated calls return at once, so no executor is registered twice.
    static bool registered = false;
    if (registered) return;
    registered = true;
    using vocabulary::kCommands;
    using vocabulary::kFacilities;
    // FTP statements are registered in the facilities group and SFTP statements in the commands
    // group; each code is bound to one executor.
    interp::register_executor(kFacilities, 87, openftp);
    interp::register_executor(kFacilities, 88, writeftp);
    interp::register_executor(kFacilities, 89, readftp);
    interp::register_executor(kFacilities, 90, delftp);
    interp::register_executor(kFacilities, 91, dirftp);
    interp::register_executor(kFacilities, 92, cdftp);
    interp::register_executor(kFacilities, 93, mdftp);
    interp::register_executor(kFacilities, 95, closeftp);
    interp::register_executor(kFacilities, 96, rdftp);
    interp::register_executor(kFacilities, 97, getdirftp);
    interp::register_executor(kFacilities, 98, rnftp);
    interp::register_executor(kCommands, 68, opensftp);
    interp::register_executor(kCommands, 69, writesftp);
    interp::register_executor(kCommands, 70, readsftp);
    interp::register_executor(kCommands, 71, delsftp);
    interp::register_executor(kCommands, 72, dirsftp);
    interp::register_executor(kCommands, 73, cdsftp);
    interp::register_executor(kCommands, 74, mdsftp);
    interp::register_executor(kCommands, 75, closesftp);
    interp::register_executor(kCommands, 76, rdsftp);
    interp::register_executor(kCommands, 77, getdirsftp);
    interp::register_executor(kCommands, 78, rnsftp);
}

}  // namespace tarvo::ftp
