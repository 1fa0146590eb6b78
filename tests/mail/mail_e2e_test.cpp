// Mail end to end: procedures run headless and send through a mail server
// the test starts on loopback (aiosmtpd, with STARTTLS or SMTPS from a CA the
// test makes with openssl, and a login) and stops. What arrived is read by
// Python's email package: envelope, headers, Czech texts, attachments byte
// for byte. `.sendmail` is checked against stand-ins for sendmail and
// xdg-email that keep what they were given.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "platform/codepages/code_page.h"
#include "tests/support/file_bytes.h"
#include "tests/support/server_certificates.h"
#include "tests/support/program_run.h"
#include "tests/support/test_certificates.h"

namespace tarvo::mail_e2e {
namespace {

using namespace test_support;

constexpr const char* kPassword = "Posta-Heslo-4711";

// The server's certificates (tests/support/server_certificates.h).
struct Certificates : test_support::ServerCertificates {
    explicit Certificates(const Workspace& dir) : ServerCertificates(dir.path()) {}
};

// A mail server of scripts/smtp_sink.py; stopped when the object goes.
class MailServer {
public:
    MailServer(const Workspace& dir, const std::string& name, const std::string& mode, const std::string& cert = "-",
               const std::string& key = "-", const std::string& user = {}) {
        folder_ = dir.file(name);
        std::filesystem::create_directories(folder_);
        std::string port_file = folder_ + "/port";
        std::vector<std::string> args{std::string(TARVO_SOURCE_DIR) + "/scripts/smtp_sink.py", port_file,
                                      folder_ + "/in", mode, cert, key};
        if (!user.empty()) args.push_back(user);
        process_ = std::make_unique<Running>(folder_, args, std::vector<std::string>{std::string("SMTP_SINK_PASSWORD=") + kPassword},
                                             "/usr/bin/python3");
        ready_ = eventually([&] { return std::filesystem::exists(port_file); }, 30);
        if (ready_) port_ = slurp(port_file);
    }
    bool ready() const { return ready_; }
    const std::string& port() const { return port_; }
    std::string folder() const { return folder_ + "/in"; }

    // Each message as read by Python's email package: key -> values.
    std::vector<std::multimap<std::string, std::string>> messages() const {
        CommandResult r = run_command("/usr/bin/python3 '" + std::string(TARVO_SOURCE_DIR) + "/tests/mail/read_mail.py' '" +
                                      folder() + "'");
        std::vector<std::multimap<std::string, std::string>> out(1);
        std::size_t at = 0;
        while (at < r.out.size()) {
            std::size_t end = r.out.find('\n', at);
            std::string line = r.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? r.out.size() : end + 1;
            if (line == "--") {
                out.emplace_back();
            } else if (std::size_t eq = line.find('='); eq != std::string::npos) {
                out.back().emplace(line.substr(0, eq), line.substr(eq + 1));
            }
        }
        out.pop_back();
        return out;
    }
    std::string attachment(int message, int k) const {
        char name[32];
        std::snprintf(name, sizeof name, "/%03d.att.%d", message, k);
        return slurp(folder() + name);
    }

private:
    std::string folder_, port_;
    bool ready_ = false;
    std::unique_ptr<Running> process_;
};

std::string one(const std::multimap<std::string, std::string>& m, const std::string& key) {
    auto it = m.find(key);
    return it == m.end() ? "(none)" : it->second;
}

std::vector<std::string> all(const std::multimap<std::string, std::string>& m, const std::string& key) {
    std::vector<std::string> out;
    for (auto [it, end] = m.equal_range(key); it != end; ++it) out.push_back(it->second);
    return out;
}

HeadlessOptions options_with(const std::vector<std::string>& environment) {
    HeadlessOptions options;
    options.environment = {"TARVO_CA_FILE", "TARVO_MAIL_CHARSET", "TARVO_MAIL_CLIENT", "TARVO_SENDMAIL",
                           "TARVO_MAIL_MAX_BYTES"};
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    options.seconds = 120;
    return options;
}

ProgramRun run(const Workspace& dir, const std::string& procedure, const std::vector<std::string>& environment = {},
               const std::string& keys = "\"bye\" CR") {
    // Substitution on, as procedures that show their results have it.
    dir.write_bytes("t.cmd", from_utf8(".es\n" + procedure));
    return run_headless(dir, keys, {"t"}, options_with(environment));
}

// The station's mail log, "mailNNN.err" (the station number comes from the machine).
std::string mail_log(const Workspace& dir) {
    for (const std::string& name : dir.list("mail"))
        if (name.size() == 11 && name.substr(7) == ".err") return dir.read(name);
    return "(no mail log)";
}

void remove_mail_log(const Workspace& dir) {
    for (const std::string& name : dir.list("mail"))
        if (name.size() == 11 && name.substr(7) == ".err") std::filesystem::remove(dir.file(name));
}

std::string error_row(int number) {
    std::string digits = std::to_string(number);
    return "Chyba číslo " + std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
}

std::string all_bytes() {
    std::string b;
    for (int i = 0; i < 256; ++i) b += static_cast<char>(i);
    return b + "\r\n.\r\n.konec\n";
}

// The sample letters: Czech texts in the program's code page, a binary
// attachment with every byte value and a line that is a lone dot, a Czech
// file name, an HTML body and a body taken as it is.
void write_letters(const Workspace& dir) {
    dir.write_text("posta.txt",
                   "Jan Novák <jan@firma.cz>; \"Eva, účetní\" <SMTP:eva@firma.cz>\n"
                   "=kopie@firma.cz;druha.kopie@firma.cz\n"
                   "?skryta@firma.cz\n"
                   "$\n"
                   "Přehled velkých faktur - žluťoučký kůň\n"
                   "text.txt\n"
                   "data.bin\n"
                   "přehled.lst\n"
                   "******\n"
                   "petr@firma.cz\n"
                   "$\n"
                   "Dopis v HTML\n"
                   "dopis.htm\n"
                   "******\n"
                   "olga@firma.cz\n"
                   "$\n"
                   "Text, jak je\n"
                   "jakje.txt\n"
                   "******\n");
    dir.write_text("text.txt", "Dobrý den,\nposíláme přehled.\n.\nS pozdravem\n");
    dir.write_bytes("data.bin", all_bytes());
    dir.write_text("přehled.lst", "Město      Počet\nBrno          12\n");
    dir.write_text("dopis.htm", "<p>Dobrý <b>den</b></p>\n");
    dir.write_bytes("jakje.txt", "!Už v UTF-8: ďábelské ódy\n");
}

TEST(DirectMail, SendsThroughStarttlsWithALoginAndEverythingArrivesWhole) {
    Workspace dir;
    Certificates certs(dir);
    ASSERT_EQ(certs.failure, "");
    MailServer server(dir, "srv", "starttls", dir.file("srv.pem"), dir.file("srv.key"), "jan");
    ASSERT_TRUE(server.ready());
    write_letters(dir);
    ProgramRun r = run(dir, ".direct_mail \"Účtárna Faktury\",ucetni@firma.cz,localhost:" + server.port() + ",jan," + kPassword +
                                ",posta.txt,2000\n"
                            "\"vysledek '$strlen' odeslano '$exstat'\"\nbye\n",
                       {"TARVO_CA_FILE=" + dir.file("ca.pem")});
    EXPECT_TRUE(has_row(r.rows, "vysledek 1 odeslano 3")) << joined(r.rows) << r.err;
    auto mails = server.messages();
    ASSERT_EQ(mails.size(), 3u);
    const auto& m = mails[0];
    EXPECT_EQ(one(m, "login"), "jan");
    EXPECT_EQ(one(m, "envelope_from"), "ucetni@firma.cz");
    EXPECT_EQ(one(m, "envelope_to"), "jan@firma.cz,eva@firma.cz,kopie@firma.cz,druha.kopie@firma.cz,skryta@firma.cz");
    EXPECT_EQ(one(m, "from"), "Účtárna Faktury <ucetni@firma.cz>");
    EXPECT_EQ(one(m, "to"), "Jan Novák <jan@firma.cz>, \"Eva, účetní\" <eva@firma.cz>");
    EXPECT_EQ(one(m, "cc"), "kopie@firma.cz, druha.kopie@firma.cz");
    EXPECT_EQ(one(m, "bcc"), "");
    EXPECT_EQ(one(m, "subject"), "Přehled velkých faktur - žluťoučký kůň");
    EXPECT_EQ(one(m, "defects"), "0");
    EXPECT_EQ(one(m, "type"), "text/plain");
    EXPECT_EQ(one(m, "body"), "Dobrý den,\\nposíláme přehled.\\n.\\nS pozdravem\\n");
    EXPECT_EQ(all(m, "attachment"), (std::vector<std::string>{"data.bin|application/octet-stream|" +
                                                                  std::to_string(all_bytes().size()),
                                                              "přehled.lst|text/plain|" +
                                                                  std::to_string(from_utf8("Město      Počet\nBrno          12\n").size())}));
    EXPECT_EQ(server.attachment(1, 1), all_bytes());
    EXPECT_EQ(server.attachment(1, 2), dir.read("přehled.lst"));
    EXPECT_EQ(one(mails[1], "type"), "text/html");
    EXPECT_EQ(one(mails[1], "body"), "<p>Dobrý <b>den</b></p>\\n");
    EXPECT_EQ(one(mails[1], "to"), "petr@firma.cz");
    EXPECT_EQ(one(mails[2], "body"), "Už v UTF-8: ďábelské ódy\\n");
    // Each message's outcome in the station's mail log, never the password.
    std::string log = mail_log(dir);
    EXPECT_NE(log.find("Prov=jan localhost/TLS:" + server.port()), std::string::npos) << log;
    std::size_t oks = 0;
    for (std::size_t at = 0; (at = log.find("Direct_Mail O.K.", at)) != std::string::npos; ++at) ++oks;
    EXPECT_EQ(oks, 3u) << log;
    EXPECT_EQ(log.find(kPassword), std::string::npos);
}

// SMTPS (mode 1) with the port in the mode's last digits or after the
// server's name, and plain SMTP (mode 0) without a login; headers in
// Windows 1250 when the setting asks for it.
TEST(DirectMail, SmtpsAndPlainServersAndTheWindowsCodePage) {
    Workspace dir;
    Certificates certs(dir);
    ASSERT_EQ(certs.failure, "");
    MailServer smtps(dir, "smtps", "smtps", dir.file("srv.pem"), dir.file("srv.key"), "jan");
    MailServer plain(dir, "plain", "plain");
    ASSERT_TRUE(smtps.ready() && plain.ready());
    dir.write_text("jedna.txt", "+\"Účtárna\" \"ucetni@firma.cz\"\njan@firma.cz\n$\nŘádek předmětu\nt.txt\n******\n");
    dir.write_text("t.txt", "Příliš žluťoučký kůň\n");
    ProgramRun r = run(dir, ".direct_mail ,,localhost:" + smtps.port() + ",jan," + kPassword + ",jedna.txt,1000\n"
                            "\"smtps '$strlen'\"\n"
                            ".direct_mail Odesilatel,odesilatel@firma.cz,127.0.0.1:" + plain.port() + ",,,jedna.txt\n"
                            "\"plain '$strlen'\"\nbye\n",
                       {"TARVO_CA_FILE=" + dir.file("ca.pem"), "TARVO_MAIL_CHARSET=windows-1250"});
    EXPECT_TRUE(has_row(r.rows, "smtps 1")) << joined(r.rows);
    EXPECT_TRUE(has_row(r.rows, "plain 1")) << joined(r.rows);
    auto a = smtps.messages(), b = plain.messages();
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    // The list's sender stands in for an empty one of the statement.
    EXPECT_EQ(one(a[0], "from"), "Účtárna <ucetni@firma.cz>");
    EXPECT_EQ(one(a[0], "login"), "jan");
    EXPECT_EQ(one(a[0], "subject"), "Řádek předmětu");
    EXPECT_EQ(one(a[0], "charset"), "windows-1250");
    EXPECT_EQ(one(a[0], "body"), "Příliš žluťoučký kůň\\n");
    EXPECT_EQ(one(b[0], "from"), "Odesilatel <odesilatel@firma.cz>");
    EXPECT_EQ(one(b[0], "login"), "");
    EXPECT_NE(mail_log(dir).find("Prov=jan localhost/SSL:" + smtps.port()), std::string::npos);
}

// What the server refuses or cannot be trusted with: result 0, the reason
// in the mail log, nothing delivered.
TEST(DirectMail, RefusedConnectionsCertificatesAndLoginsGiveTheirReasons) {
    Workspace dir;
    Certificates certs(dir);
    ASSERT_EQ(certs.failure, "");
    MailServer good(dir, "good", "starttls", dir.file("srv.pem"), dir.file("srv.key"), "jan");
    MailServer self(dir, "self", "starttls", dir.file("self.pem"), dir.file("self.key"), "jan");
    MailServer plain(dir, "plain", "plain");
    ASSERT_TRUE(good.ready() && self.ready() && plain.ready());
    dir.write_text("jedna.txt", "jan@firma.cz\n$\nPředmět\n\n******\n");
    struct Case {
        std::string server, password, mode, reason;
    } cases[] = {
        {"127.0.0.1:1", kPassword, "0", "spojení odmítnuto"},
        {"localhost:" + self.port(), kPassword, "2000", "certifikát serveru odmítnut"},
        {"127.0.0.1:" + good.port(), kPassword, "2000", "certifikát serveru odmítnut"},  // not the certificate's name
        {"localhost:" + good.port(), "spatne-heslo", "2000", "přihlášení odmítnuto (server odpověděl 535)"},
        {"127.0.0.1:" + plain.port(), kPassword, "2000", "server nenabízí STARTTLS"},
        {"nikde.invalid", kPassword, "2000", "server nenalezen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server + " " + c.reason);
        remove_mail_log(dir);
        ProgramRun r = run(dir, ".direct_mail Jan,jan@firma.cz," + c.server + ",jan," + c.password + ",jedna.txt," + c.mode +
                                    "\n\"vysledek '$strlen' odeslano '$exstat'\"\nbye\n",
                           {"TARVO_CA_FILE=" + dir.file("ca.pem")});
        EXPECT_TRUE(has_row(r.rows, "vysledek 0 odeslano 0")) << joined(r.rows);
        std::string log = mail_log(dir);
        EXPECT_NE(log.find("Chyba: " + c.reason), std::string::npos) << log;
        EXPECT_EQ(log.find(kPassword), std::string::npos) << log;
    }
    EXPECT_TRUE(good.messages().empty());
    EXPECT_TRUE(self.messages().empty());
    EXPECT_TRUE(plain.messages().empty());
}

// A list over its limits, a missing file or a line break meant to add a
// header: a numbered error and nothing sent, not even the good messages.
TEST(DirectMail, BadListsSendNothing) {
    Workspace dir;
    MailServer server(dir, "srv", "plain");
    ASSERT_TRUE(server.ready());
    std::string good = "jan@firma.cz\n$\nPředmět\n\n******\n";
    std::string many;
    for (int i = 0; i <= 1000; ++i) many += "a" + std::to_string(i) + "@firma.cz;";
    std::string attachments;
    for (int i = 0; i <= 100; ++i) attachments += "t.txt\n";
    dir.write_text("t.txt", "text\n");
    dir.write_text("mnoho.txt", good + many + "\n$\nS\n\n******\n");
    dir.write_text("prilohy.txt", good + "jan@firma.cz\n$\nS\n\n" + attachments + "******\n");
    dir.write_text("chybi.txt", good + "jan@firma.cz\n$\nS\nt.txt\nneni.pdf\n******\n");
    dir.write_text("adresa.txt", good + "jan@firma.cz; petr@\n$\nS\n\n******\n");
    std::string statement = ".direct_mail Jan,jan@firma.cz,127.0.0.1:" + server.port() + ",,,";
    dir.write_text("velka.txt", good + "jan@firma.cz\n$\nS\nt.txt\ndata.bin\n******\n");
    dir.write_bytes("data.bin", std::string(2000, 'x'));
    struct Case {
        std::string line;
        int error;
        std::string detail;
        std::vector<std::string> environment;
    } cases[] = {
        {statement + "velka.txt", 16, "6. zpráva přesahuje 1000 B", {"TARVO_MAIL_MAX_BYTES=1000"}},
        {statement + "mnoho.txt", 16, "více než 1000 příjemců"},
        {statement + "prilohy.txt", 16, "více než 100 příloh"},
        {statement + "chybi.txt", 44, "neni.pdf"},
        {statement + "adresa.txt", 16, "petr@"},
        {statement + "neni.txt", 44, "neni.txt"},
        {".direct_mail \"Jan\"+char(13)+char(10)+\"Bcc: x@y.cz\",jan@firma.cz,127.0.0.1:" + server.port() + ",,,mnoho.txt", 16,
         "nepovolený znak"},
        {".direct_mail Jan,jan@firma.cz,127.0.0.1:" + server.port() + ",,,mnoho.txt,3000", 16, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ProgramRun r = run(dir, c.line + "\n\"konec\"\nbye\n", c.environment);
        EXPECT_TRUE(has_row_starting(r.rows, error_row(c.error))) << joined(r.rows);
        EXPECT_NE(joined(r.rows).find(c.detail), std::string::npos) << joined(r.rows);
        EXPECT_FALSE(has_row(r.rows, "konec")) << joined(r.rows);
    }
    EXPECT_TRUE(server.messages().empty());
}

// The password reaches the server's login and nothing else: not the screen
// (also traced), the histories, the error log, the mail log or any file.
TEST(DirectMail, PasswordIsInNoFileTheRunLeaves) {
    Workspace dir;
    Certificates certs(dir);
    ASSERT_EQ(certs.failure, "");
    MailServer server(dir, "srv", "starttls", dir.file("srv.pem"), dir.file("srv.key"), "jan");
    ASSERT_TRUE(server.ready());
    dir.write_text("l.txt", "jan@firma.cz\n$\nPředmět\n\n******\n");
    std::string statement = ".direct_mail J,j@firma.cz,localhost:" + server.port() + ",jan," + kPassword + ",l.txt,2000";
    std::vector<std::string> trust{"TARVO_CA_FILE=" + dir.file("ca.pem")};
    // Typed at the command line (the screen shows it as typed): the history keeps the line masked.
    ProgramRun typed = run_headless(dir, "\"" + statement + "\" CR \"bye\" CR", {}, options_with(trust));
    EXPECT_EQ(server.messages().size(), 1u) << joined(typed.rows);
    ASSERT_TRUE(dir.exists("atp000.his"));
    EXPECT_NE(dir.read("atp000.his").find(",jan,********,l.txt,2000"), std::string::npos) << dir.read("atp000.his");
    // From a procedure, traced, and with an error for the error log; its screen dump replaces the typed one.
    ProgramRun r = run(dir, ".enable trace\n" + statement + "\n" + statement + "\n.direct_mail J,j@firma.cz,localhost:" +
                                server.port() + ",jan," + kPassword + ",neni.txt,2000\n",
                       trust);
    EXPECT_TRUE(has_row_starting(r.rows, error_row(44))) << joined(r.rows);
    EXPECT_EQ(server.messages().size(), 3u);
    EXPECT_EQ(joined(r.rows).find(kPassword), std::string::npos) << joined(r.rows);
    EXPECT_EQ(r.err.find(kPassword), std::string::npos) << r.err;
    EXPECT_EQ(typed.err.find(kPassword), std::string::npos) << typed.err;
    std::size_t checked = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
        std::string name = e.path().filename().string();
        std::string relative = e.path().string().substr(dir.path().size() + 1);
        if (!e.is_regular_file() || name == "t.cmd" || name == "run.keys" || relative.rfind("srv/", 0) == 0) continue;
        ++checked;
        EXPECT_EQ(slurp(e.path().string()).find(kPassword), std::string::npos) << relative;
    }
    EXPECT_GE(checked, 4u);  // at least the mail log, error log, run file and screen dump
}

// `.sendmail` through the local sendmail: `-t -oi` and the whole message,
// blind copies in a Bcc header for sendmail to take and drop; a failing
// sendmail stops the list with its code.
TEST(SendMail, HandsTheMessageToSendmail) {
    Workspace dir;
    dir.write_bytes("sendmail.sh", "#!/bin/sh\n"
                                   "d=$(dirname \"$0\")\n"
                                   "n=$(cat \"$d/count\" 2>/dev/null || echo 0)\n"
                                   "echo $((n + 1)) > \"$d/count\"\n"
                                   "printf '%s\\n' \"$@\" > \"$d/out/args$n\"\n"
                                   "cat > \"$d/out/$n.eml\"\n"
                                   "grep -q Selhat \"$d/out/$n.eml\" && exit 75\n"
                                   "exit 0\n");
    std::filesystem::permissions(dir.file("sendmail.sh"), std::filesystem::perms::owner_all);
    std::filesystem::create_directories(dir.file("out"));
    write_letters(dir);
    ProgramRun r = run(dir, ".sendmail posta.txt\n\"vysledek '$strlen' predano '$exstat'\"\nbye\n",
                       {"TARVO_MAIL_CLIENT=sendmail", "TARVO_SENDMAIL=" + dir.file("sendmail.sh")});
    EXPECT_TRUE(has_row(r.rows, "vysledek 0 predano 3")) << joined(r.rows);
    EXPECT_EQ(dir.read("out/args0"), "-t\n-oi\n");
    // Python's reader of the message sendmail got (the server's reader, with an envelope of our own).
    std::filesystem::create_directories(dir.file("in"));
    std::filesystem::copy_file(dir.file("out/0.eml"), dir.file("in/001.eml"));
    std::ofstream(dir.file("in/001.json")) << "{\"mail_from\": \"\", \"rcpt_tos\": [], \"login\": null}";
    CommandResult read = run_command("/usr/bin/python3 '" + std::string(TARVO_SOURCE_DIR) + "/tests/mail/read_mail.py' '" +
                                     dir.file("in") + "'");
    EXPECT_NE(read.out.find("\nbcc=skryta@firma.cz\n"), std::string::npos) << read.out;
    EXPECT_NE(read.out.find("\nsubject=Přehled velkých faktur - žluťoučký kůň\n"), std::string::npos) << read.out;
    EXPECT_NE(read.out.find("\nattachment=přehled.lst|text/plain|"), std::string::npos) << read.out;
    EXPECT_EQ(slurp(dir.file("in/001.att.1")), all_bytes());

    dir.write_text("selhat.txt", "jan@firma.cz\n$\nSelhat\n\n******\npetr@firma.cz\n$\nDruha\n\n******\n");
    ProgramRun failed = run(dir, ".sendmail selhat.txt\n\"vysledek '$strlen' predano '$exstat'\"\nbye\n",
                            {"TARVO_MAIL_CLIENT=sendmail", "TARVO_SENDMAIL=" + dir.file("sendmail.sh")}, "CR \"bye\" CR");
    EXPECT_TRUE(has_row(failed.rows, "vysledek 75 predano 0")) << joined(failed.rows);
    EXPECT_TRUE(dir.exists("out/3.eml"));
    EXPECT_FALSE(dir.exists("out/4.eml"));  // the second message was not handed over
}

// `.sendmail` to the desktop: `xdg-email` with every part as an argument of
// its own, so nothing in a subject reaches a shell.
TEST(SendMail, OpensTheDesktopMailClientWithEverythingFilledIn) {
    Workspace dir;
    std::filesystem::create_directories(dir.file("bin"));
    dir.write_bytes("bin/xdg-email", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/../xdg-args\"\n");
    std::filesystem::permissions(dir.file("bin/xdg-email"), std::filesystem::perms::owner_all);
    dir.write_text("jedna.txt", "!Jan <jan@firma.cz>\n=kopie@firma.cz\n?skryta@firma.cz\n$\nCena $(rm -rf ~); `id`\nt.txt\nprehled.lst\n******\n");
    dir.write_text("t.txt", "Dobrý den\n");
    dir.write_text("prehled.lst", "x\n");
    const char* path = std::getenv("PATH");
    ProgramRun r = run(dir, ".sendmail jedna.txt\n\"vysledek '$strlen' predano '$exstat'\"\nbye\n",
                       {"PATH=" + dir.file("bin") + ":" + (path ? path : "/usr/bin:/bin")});
    EXPECT_TRUE(has_row(r.rows, "vysledek 0 predano 1")) << joined(r.rows);
    EXPECT_EQ(dir.read("xdg-args"), "--utf8\n--to\njan@firma.cz\n--cc\nkopie@firma.cz\n--bcc\nskryta@firma.cz\n"
                                    "--subject\nCena $(rm -rf ~); `id`\n--body\nDobrý den\n\n--attach\n" +
                                        dir.file("prehled.lst") + "\n");
}

}  // namespace
}  // namespace tarvo::mail_e2e
