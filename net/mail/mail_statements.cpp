// `.direct_mail name,address,server,user,password,listfile[,mode]` sends
// every message of the list file through the SMTP server (mode: thousands
// digit 0 plain, 1 SMTPS, 2 STARTTLS; last three digits the port; a port
// written "server:N" wins). `$strlen` is 1 when the server took every
// message, else 0; `$exstat` the number it took. Each message's outcome is
// appended to "mailNNN.err" (NNN the station).
// `.sendmail listfile` hands each message to the desktop's mail client or to
// the local sendmail (TARVO_MAIL_CLIENT); `$strlen` is 0 or the failing
// program's exit code, `$exstat` the number handed over.
#include "net/mail/mail_statements.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/messages/message_line.h"
#include "host/messages/tarvo_error.h"
#include "language/interpreter/interpreter.h"
#include "language/statements/statement_arguments.h"
#include "language/vocabulary/vocabulary.h"
#include "net/mail/local_mail.h"
#include "net/mail/mail_list.h"
#include "net/mail/mime_message.h"
#include "net/mail/smtp_client.h"
#include "platform/codepages/code_page.h"
#include "platform/files/path_mapper.h"

namespace tarvo::mail {
namespace {

using interp::Interpreter;
using interp::Statement;
using statements::comma_arguments;
using statements::kErrArguments;

// Statement codes under which the two executors are registered in the facilities vocabulary.
constexpr int kDirectMailCode = 99, kSendMailCode = 68;
constexpr int kErrNoFile = 44;

// A word as written, or a text expression in quotes.
std::string word(Interpreter& in, const std::string& a) {
    // A leading single or double quote makes the argument a text expression evaluated by the
    // interpreter; anything else, an empty argument included, is taken literally.
    if (!a.empty() && (a.front() == '"' || a.front() == '\'')) return statements::text_argument(in, a);
    return a;
}

std::string linux_path(const std::string& name) { return files::path_mapper().to_linux(name); }

// The whole file; error 44 naming it when it cannot be read.
std::string read_file(const std::string& name) {
    std::error_code e;
    std::string path = linux_path(name);
    // Checked before opening, so a directory or a missing file gives error 44 with the name as
    // written rather than the mapped path.
    if (!std::filesystem::is_regular_file(path, e)) throw TarvoError(kErrNoFile, name);
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || !in.is_open()) throw TarvoError(kErrNoFile, name);
    return bytes;
}

// The most a message's body and attachments may hold together:
// TARVO_MAIL_MAX_BYTES, else 256 MiB (the message is built in memory).
std::uintmax_t message_limit() {
    const char* env = std::getenv("TARVO_MAIL_MAX_BYTES");
    if (env && *env) {
        char* end = nullptr;
        unsigned long long n = std::strtoull(env, &end, 10);
        // Taken only when the whole value is decimal digits giving a positive number; "1000x" or
        // "0" fall back to 256 MiB, i.e. 268435456 bytes.
        if (end && *end == '\0' && n > 0) return n;
    }
    return 256ull << 20;
}

// Every body and attachment must be there, and every message within the
// size limit, before the first message goes.
void check_files(const MailList& list, const std::string& list_name) {
    std::uintmax_t limit = message_limit();
    for (const MailMessage& m : list.messages) {
        std::vector<std::string> names = m.attachments;
        if (!m.body_file.empty()) names.push_back(m.body_file);
        std::uintmax_t total = 0;
        for (const std::string& name : names) {
            std::error_code e;
            std::string path = linux_path(name);
            std::ifstream probe(path, std::ios::binary);
            // Each file must be a regular file and open for reading; the first one that fails
            // stops the whole list with error 44.
            if (!std::filesystem::is_regular_file(path, e) || !probe.is_open()) throw TarvoError(kErrNoFile, name);
            total += std::filesystem::file_size(path, e);
        }
        // The sum covers the body and all attachments of one message: with a limit of 1000, a
        // 600-byte body plus a 500-byte attachment make 1100 and stop the list, naming the
        // message's first recipient line.
        if (total > limit)
            throw TarvoError(kErrArguments, list_name + from_utf8(", " + std::to_string(m.line) + ". zpráva přesahuje " +
                                                                  std::to_string(limit) + " B"));
    }
}

HeaderCharset header_charset() {
    const char* v = std::getenv("TARVO_MAIL_CHARSET");
    std::string s = v ? v : "";
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Compared without case; unset or any other value gives UTF-8.
    return s == "windows-1250" || s == "cp1250" || s == "1250" ? HeaderCharset::windows1250 : HeaderCharset::utf8;
}

// The tail must be given in lower case, since only s is folded.
bool ends_with_nocase(const std::string& s, const char* tail) {
    std::string t(tail);
    if (s.size() < t.size()) return false;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - t.size() + i])) != t[i]) return false;
    return true;
}

// The name the recipient sees: the last part of the name as written.
std::string shown_name(const std::string& written) {
    // Cut after the last backslash, slash or colon: D:\X\a.pdf is shown as a.pdf.
    std::size_t cut = written.find_last_of("\\/:");
    return to_utf8(cut == std::string::npos ? written : written.substr(cut + 1));
}

// The letter of a list message. `for_desktop`: the body as UTF-8 text,
// attachments left to the mail client.
Letter letter_for(const MailMessage& m, HeaderCharset charset, bool for_desktop) {
    Letter l;
    l.to = m.to, l.cc = m.cc, l.bcc = m.bcc;
    l.subject = m.subject;
    l.body_charset = "utf-8";
    if (!m.body_file.empty()) {
        std::string bytes = read_file(m.body_file);
        // HTML is chosen by a .htm or .html ending in any case.
        l.html = ends_with_nocase(m.body_file, ".htm") || ends_with_nocase(m.body_file, ".html");
        // A body beginning with '!' is used minus that byte; if it is not UTF-8, the desktop gets
        // it converted from Windows-1250, while SMTP sends it unchanged, labelled windows-1250.
        if (!bytes.empty() && bytes.front() == '!') {
            // Taken as it is: UTF-8 when it is that, else a Windows text.
            l.body = bytes.substr(1);
            if (!is_utf8(l.body)) {
                if (for_desktop) l.body = to_utf8(l.body, kPageWin1250);
                else l.body_charset = "windows-1250";
            }
        } else if (charset == HeaderCharset::windows1250 && !for_desktop) {
            // Otherwise the internal page becomes UTF-8, and is re-encoded to Windows-1250 only
            // for SMTP when TARVO_MAIL_CHARSET asks for it.
            l.body = from_utf8(to_utf8(bytes), kPageWin1250);
            l.body_charset = "windows-1250";
        } else {
            l.body = to_utf8(bytes);
        }
    }
    // The desktop client gets attachments as paths, so their bytes are read only for SMTP;
    // read_file can throw error 44 here.
    if (!for_desktop)
        for (const std::string& a : m.attachments) l.attachments.push_back({shown_name(a), read_file(a)});
    return l;
}

std::string joined(const std::vector<MailAddress>& list) {
    std::string out;
    // Entries joined by "; ", each "Name <addr>", or the bare address when the name is empty.
    for (const MailAddress& a : list) out += (out.empty() ? "" : "; ") + (a.name.empty() ? a.address : a.name + " <" + a.address + ">");
    return out;
}

// "mailNNN.err": what was sent to whom and how it went, appended.
class MailLog {
public:
    explicit MailLog(int station) {
        char name[32];
        // Station number padded to three digits: station 7 appends to mail007.err.
        std::snprintf(name, sizeof name, "mail%03d.err", station);
        out_.open(linux_path(name), std::ios::app | std::ios::binary);
    }
    void message(const SmtpServer& s, const Letter& l, const MailMessage& m, const std::string& outcome) {
        // When the log could not be opened the entry is dropped and sending goes on.
        if (!out_) return;
        std::time_t now = std::time(nullptr);
        std::tm t{};
        localtime_r(&now, &t);
        char when[32];
        std::strftime(when, sizeof when, "%d.%m.%Y %H:%M:%S", &t);
        out_ << when << "\n";
        out_ << "Prov=" << s.user << " " << s.host;
        // Plain connections show host:port; SSL and TLS put /SSL: or /TLS: before the port.
        if (s.security == Security::plain) out_ << ":" << s.effective_port() << "\n";
        else out_ << (s.security == Security::ssl ? "/SSL:" : "/TLS:") << s.effective_port() << "\n";
        out_ << "From=" << joined({l.from}) << "\n";
        out_ << "To  =" << joined(l.to) << "\nCc  =" << joined(l.cc) << "\nBcc =" << joined(l.bcc) << "\n";
        out_ << "Subj=" << l.subject << "\n";
        out_ << "Body=" << to_utf8(m.body_file) << "\n";
        for (const std::string& a : m.attachments) out_ << "Att =" << to_utf8(a) << "\n";
        out_ << outcome << "\n\n";
        out_.flush();
    }

private:
    std::ofstream out_;
};

// "name", "name:port", "[v6]:port" or a bare IPv6 address.
void set_server(SmtpServer& s, const std::string& text) {
    refuse_control_characters(text, "server");
    std::string host = text;
    std::string port;
    // Bracketed IPv6 with an optional ":port": "[::1]:25" gives host ::1 and port 25; anything
    // other than ':' after ']' is refused.
    if (!host.empty() && host.front() == '[') {
        std::size_t close = host.find(']');
        if (close == std::string::npos) throw TarvoError(kErrArguments, from_utf8("server: " + text));
        if (close + 1 < host.size()) {
            if (host[close + 1] != ':') throw TarvoError(kErrArguments, from_utf8("server: " + text));
            port = host.substr(close + 2);
        }
        host = host.substr(1, close - 1);
    } else if (std::size_t colon = host.find(':'); colon != std::string::npos && host.find(':', colon + 1) == std::string::npos) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    if (host.empty() || host.find_first_of(" /@?#\\<>\"'") != std::string::npos)
        throw TarvoError(kErrArguments, from_utf8("server: " + text));
    s.host = host;
    if (!port.empty()) {
        // One to five digits in 1–65535; when no port is written s.port keeps its prior value.
        bool digits = port.size() <= 5;
        for (char c : port) digits = digits && c >= '0' && c <= '9';
        if (!digits || std::atoi(port.c_str()) < 1 || std::atoi(port.c_str()) > 65535)
            throw TarvoError(kErrArguments, from_utf8("server: " + text));
        s.port = std::atoi(port.c_str());
    }
}

MailList read_list(const std::string& name) {
    if (statements::trimmed(name).empty()) throw TarvoError(kErrArguments, "missing list file");
    return parse_mail_list(read_file(name), name);
}

std::vector<std::string> all_recipients(const Letter& l) {
    std::vector<std::string> out;
    // Envelope recipients in To, Cc, Bcc order, so the Bcc addresses are among them.
    for (const auto* list : {&l.to, &l.cc, &l.bcc})
        for (const MailAddress& a : *list) out.push_back(a.address);
    return out;
}

void direct_mail(Interpreter& in, const Statement& st) {
    std::vector<std::string> args = comma_arguments(st.args);
    if (args.size() < 6) throw TarvoError(kErrArguments, "missing argument");
    SmtpServer server;
    MailAddress sender{to_utf8(word(in, args[0])), to_utf8(word(in, args[1]))};
    set_server(server, to_utf8(word(in, args[2])));
    server.user = to_utf8(word(in, args[3]));
    server.password = to_utf8(word(in, args[4]));
    // Calls wipe on the password whenever direct_mail leaves, by return or by exception.
    struct Wipe {
        SmtpServer& s;
        ~Wipe() { wipe(s.password); }
    } wipe_at_end{server};
    std::string list_name = word(in, args[5]);
    // An absent or blank mode counts as 0; otherwise an integer from 0 to 2999.
    std::int64_t mode = args.size() > 6 && !statements::trimmed(args[6]).empty()
                            ? statements::integer_argument(in, args[6], 0, 2999)
                            : 0;
    // E.g. mode 2587 gives security value 2 and port 587; the port applies only when set_server
    // found none.
    server.security = static_cast<Security>(mode / 1000);
    if (!server.port) server.port = static_cast<int>(mode % 1000);
    refuse_control_characters(sender.name, "jméno odesílatele");
    refuse_control_characters(server.user, "uživatel");
    refuse_control_characters(server.password, "heslo");

    MailList list = read_list(list_name);
    // The list's sender fills in only when the statement gave no address, and its name only when
    // the statement's name is empty too.
    if (sender.address.empty() && list.has_sender) {
        sender.address = list.sender.address;
        if (sender.name.empty()) sender.name = list.sender.name;
    }
    if (sender.address.empty()) throw TarvoError(kErrArguments, from_utf8("chybí adresa odesílatele"));
    if (!valid_address(sender.address)) throw TarvoError(kErrArguments, from_utf8("adresa odesílatele: " + sender.address));
    // Every check runs before the log is opened or any message sent, so a failure up to here sends
    // nothing and logs nothing.
    check_files(list, list_name);

    HeaderCharset charset = header_charset();
    MailLog log(in.station);
    std::int64_t sent = 0;
    for (const MailMessage& m : list.messages) {
        // from is set before the try so a failed message's log entry still names the sender;
        // letter_for replaces the whole letter, so it is set again after.
        Letter letter;
        letter.from = sender;
        SendOutcome outcome;
        try {
            letter = letter_for(m, charset, false);
            letter.from = sender;
            outcome = send_message(server, sender.address, all_recipients(letter), build_message(letter, {charset}));
        } catch (const TarvoError& e) {
            // A file gone since the check fails this message only.
            outcome = {false, "Chyba: soubor " + to_utf8(e.detail()) + " nelze číst"};
            // The letter may be incomplete after the failure, so recipients and subject are copied
            // from the list message for the log.
            letter.to = m.to, letter.cc = m.cc, letter.bcc = m.bcc, letter.subject = m.subject;
        }
        if (outcome.ok) ++sent;
        log.message(server, letter, m, outcome.text);
    }
    // 1 only when every message was accepted; an empty list also gives 1, since 0 equals its size.
    in.variables().set_system_number("$strlen", sent == static_cast<std::int64_t>(list.messages.size()) ? 1 : 0);
    in.variables().set_system_number("$exstat", sent);
}

enum class Client { desktop, sendmail };

Client mail_client() {
    const char* v = std::getenv("TARVO_MAIL_CLIENT");
    std::string s = v ? v : "";
    // Unset, empty or "desktop" picks the desktop client; any value other than "sendmail" is an
    // argument error, raised before the list is read.
    if (s.empty() || s == "desktop") return Client::desktop;
    if (s == "sendmail") return Client::sendmail;
    throw TarvoError(kErrArguments, from_utf8("TARVO_MAIL_CLIENT: " + s));
}

void send_mail(Interpreter& in, const Statement& st) {
    std::vector<std::string> args = comma_arguments(st.args);
    if (args.empty()) throw TarvoError(kErrArguments, "missing list file");
    Client client = mail_client();
    std::string list_name = word(in, args[0]);
    MailList list = read_list(list_name);
    check_files(list, list_name);
    HeaderCharset charset = header_charset();
    const char* sendmail = std::getenv("TARVO_SENDMAIL");
    // TARVO_SENDMAIL replaces /usr/sbin/sendmail when set and non-empty; the desktop always uses
    // xdg-email.
    std::string program = client == Client::desktop ? "xdg-email" : sendmail && *sendmail ? sendmail : "/usr/sbin/sendmail";
    std::int64_t handed = 0, status = 0;
    for (const MailMessage& m : list.messages) {
        Letter letter = letter_for(m, charset, client == Client::desktop);
        ProgramResult r;
        if (client == Client::sendmail) {
            // Only the sendmail route takes the list's sender as From.
            if (list.has_sender) letter.from = list.sender;
            MimeOptions options{charset};
            options.bcc_header = true;  // sendmail -t takes the blind copies from it and drops it
            r = run_program({program, "-t", "-oi"}, build_message(letter, options));
        } else {
            std::vector<std::string> paths;
            // Attachment names are mapped to Linux paths and made absolute against the current
            // directory before going to xdg-email.
            for (const std::string& a : m.attachments) paths.push_back(std::filesystem::absolute(linux_path(a)).string());
            r = run_program(desktop_arguments(letter, paths), "");
        }
        // A program that cannot be started stops the loop with status 127, and later messages are
        // not handed over.
        if (!r.started) {
            message_box(in.session(), "MapiSendMail chyba", from_utf8(program + " nelze otevrit"), 4, 1);
            status = 127;
            break;
        }
        if (r.exit_code != 0) {
            char text[64];
            // A run ended by a signal (exit_code -1) is reported as 999; exit 75 shows as "075".
            std::snprintf(text, sizeof text, "SendMail vratil chybu %03d", r.exit_code < 0 ? 999 : r.exit_code);
            message_box(in.session(), "MAPISendMail se nepovedl", text, 4, 1);
            status = r.exit_code < 0 ? 999 : r.exit_code;
            break;
        }
        ++handed;
    }
    in.variables().set_system_number("$strlen", status);
    in.variables().set_system_number("$exstat", handed);
}

}  // namespace

// The static flag makes repeated calls no-ops, so each code is registered once.
void register_statements() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    interp::register_executor(vocabulary::kFacilities, kDirectMailCode, direct_mail);
    interp::register_executor(vocabulary::kFacilities, kSendMailCode, send_mail);
}

}  // namespace tarvo::mail
