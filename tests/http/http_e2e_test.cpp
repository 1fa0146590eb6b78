// The HTTP statements end to end: procedures run headless against servers
// the test starts on loopback (Python's http.server, with TLS from a CA the
// test makes with openssl) and stops. What was sent is checked in the
// server's log, what was received in the files the procedures wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "language/values/day_code.h"
#include "platform/codepages/code_page.h"
#include "tests/support/file_bytes.h"
#include "tests/support/server_certificates.h"
#include "tests/support/program_run.h"
#include "tests/support/test_certificates.h"

namespace tarvo::http_e2e {
namespace {

using namespace test_support;

// This password is searched for in the screen, in stderr, in every file the run leaves behind and
// in the history.
constexpr const char* kPassword = "Tajne-Heslo-77";

// A server of http_server.py; stopped when the object goes.
class Server {
public:
    // The constructor creates the server folder and starts `http_server.py` with the path of its
    // port file. The certificate and key are appended only when a certificate is given.
    Server(const Workspace& dir, const std::string& name, const std::string& cert = {}, const std::string& key = {}) {
        std::string folder = dir.file(name);
        std::filesystem::create_directories(folder);
        port_file_ = folder + "/port";
        std::vector<std::string> args{std::string(TARVO_SOURCE_DIR) + "/tests/http/http_server.py", port_file_};
        if (!cert.empty()) args.insert(args.end(), {cert, key});
        process_ = std::make_unique<Running>(folder, args, std::vector<std::string>{}, "/usr/bin/python3");
        // The server is ready once its port file exists, polled through `eventually` with a limit
        // of 20. The port is then the file's whole content.
        ready_ = eventually([&] { return std::filesystem::exists(port_file_); }, 20);
        if (ready_) port_ = slurp(port_file_);
    }
    bool ready() const { return ready_; }
    const std::string& port() const { return port_; }
    // What the server received, one JSON line per request.
    std::string log() const {
        std::error_code e;
        // The `error_code` overload keeps `exists` from throwing. The result is empty while
        // nothing has been logged.
        return std::filesystem::exists(port_file_ + ".log", e) ? slurp(port_file_ + ".log") : "";
    }

private:
    std::string port_file_, port_;
    bool ready_ = false;
    // Destroying the `Server` destroys `Running`, which is what stops the process.
    std::unique_ptr<Running> process_;
};

HeadlessOptions options_with(const std::vector<std::string>& environment) {
    HeadlessOptions options;
    // No proxy of the machine stands between the program and loopback, and
    // only the CA file the test names is trusted besides the system's.
    options.environment = {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                           "TARVO_CA_FILE"};
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    // This is the time limit, in seconds, for the headless run.
    options.seconds = 90;
    return options;
}

ProgramRun run(const Workspace& dir, const std::string& procedure, const std::vector<std::string>& environment = {}) {
    // The procedure text is converted from UTF-8 before it is written.
    dir.write_bytes("t.cmd", from_utf8(procedure));
    return run_headless(dir, "\"bye\" CR", {"t"}, options_with(environment));
}

std::string error_row(int number) {
    std::string digits = std::to_string(number);
    // The number is padded to three digits, so 44 gives "Chyba číslo 044", while 372 gives "Chyba
    // číslo 372".
    return "Chyba číslo " + std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
}

TEST(HttpClient, GetsAnswersIntoFilesWithLengthAndDate) {
    Workspace dir;
    Server server(dir, "srv");
    ASSERT_TRUE(server.ready());
    std::string host = "127.0.0.1:" + server.port();
    // Each read sets `$strlen`, which is printed after it. The test reads return a value and raise
    // no error, since "hotovo" is still reached.
    ProgramRun r = run(dir, ".es\n"
                            ".readhttp " + host + ",/plain.txt,plain.out\n\"delka '$strlen' cas '$poc2'\"\n"
                            ".readhttp " + host + ",chunked.txt,chunked.out,5\n\"chunked '$strlen'\"\n"
                            ".readhttp " + host + ",/gzip.txt,gzip.out\n"
                            ".readhttp " + host + ",/redirect,redirect.out\n"
                            ".testhttp " + host + ",/plain.txt\n\"test1 '$strlen'\"\n"
                            ".testhttp " + host + ",/missing,3\n\"test2 '$strlen'\"\n"
                            ".testhttp 127.0.0.1:1,/plain.txt,2\n\"test3 '$strlen'\"\n"
                            "\"hotovo\"\nbye\n");
    EXPECT_TRUE(has_row(r.rows, "hotovo")) << joined(r.rows);
    // The expected `$poc2` is a count of tenths of a second. The day's count plus 30 × 600 plus
    // 120 is 00:30:12 on 5 January 2016.
    std::int64_t when = static_cast<std::int64_t>(day_code(2016, 1, 5)) * kTenthsPerDay + 30 * 600 + 120;
    // 21 is the byte length of "cenik 2016\r\nradek 2\r\n": 10 + 2 + 7 + 2.
    EXPECT_TRUE(has_row(r.rows, "delka 21 cas " + std::to_string(when))) << joined(r.rows);
    EXPECT_EQ(dir.read("plain.out"), "cenik 2016\r\nradek 2\r\n");
    // 27 is the length of the joined chunks, "prvni cast druha cast konec".
    EXPECT_TRUE(has_row(r.rows, "chunked 27")) << joined(r.rows);
    EXPECT_EQ(dir.read("chunked.out"), "prvni cast druha cast konec");
    std::string unpacked;
    // The gzip answer is stored unpacked: 50 repetitions of the phrase.
    for (int i = 0; i < 50; ++i) unpacked += "zabaleny text ";
    EXPECT_EQ(dir.read("gzip.out"), unpacked);
    EXPECT_EQ(dir.read("redirect.out"), "cenik 2016\r\nradek 2\r\n");
    // `.testhttp` gives 1 for an answer and 0 both for a 404 and for a refused port.
    EXPECT_TRUE(has_row(r.rows, "test1 1")) << joined(r.rows);
    EXPECT_TRUE(has_row(r.rows, "test2 0")) << joined(r.rows);
    EXPECT_TRUE(has_row(r.rows, "test3 0")) << joined(r.rows);
    EXPECT_NE(server.log().find("\"agent\": \"TARVO HTM\""), std::string::npos) << server.log();
}

// The three bodies: their content types, the form's trailing line break
// dropped, the XML's line breaks removed, binary bytes as they are.
TEST(HttpClient, PostsBodiesWithTheirContentTypes) {
    Workspace dir;
    Server server(dir, "srv");
    ASSERT_TRUE(server.ready());
    std::string host = "127.0.0.1:" + server.port();
    dir.write_bytes("form.txt", "a=1&b=2\r\n");
    // The explicit length of 5 keeps the NUL byte in the string.
    dir.write_bytes("data.bin", std::string("\x01\r\n\x00\xFF", 5));
    dir.write_bytes("zprava.xml", "<a>\r\n<b>x</b>\r\n</a>\r\n");
    // The prefix `!` marks a form body, `!b` a binary body and `#` an XML body, whether the body
    // follows the path or comes as an argument of its own.
    ProgramRun r = run(dir, ".readhttp " + host + ",/echo !form.txt,form.out\n"
                            ".readhttp " + host + ",/echo !bdata.bin,bin.out\n"
                            ".readhttp " + host + ",/echo #zprava.xml,xml.out\n"
                            ".readhttp " + host + ",/echo,!form.txt,form2.out,10\n"
                            ".testhttp " + host + ",/echo,#zprava.xml,5\n"
                            "\"hotovo\"\nbye\n");
    EXPECT_TRUE(has_row(r.rows, "hotovo")) << joined(r.rows);
    EXPECT_EQ(dir.read("form.out"), "a=1&b=2");
    EXPECT_EQ(dir.read("bin.out"), std::string("\x01\r\n\x00\xFF", 5));
    EXPECT_EQ(dir.read("xml.out"), "<a><b>x</b></a>");
    // The body may also stand as an argument of its own.
    EXPECT_EQ(dir.read("form2.out"), "a=1&b=2");
    std::string sent = server.log();
    std::size_t xml_posts = 0;
    // This counts every XML post with length 15, the length of `<a><b>x</b></a>`. Both the
    // `.readhttp` and the `.testhttp` send one.
    for (std::size_t at = 0; (at = sent.find("\"text/xml; charset=utf-8\", \"length\": \"15\"", at)) != std::string::npos; ++at)
        ++xml_posts;
    EXPECT_EQ(xml_posts, 2u) << sent;
    const std::string& log = sent;
    // 7 is the length of "a=1&b=2" once its CRLF is dropped.
    EXPECT_NE(log.find("\"method\": \"POST\", \"path\": \"/echo\", \"type\": \"application/x-www-form-urlencoded\", \"length\": \"7\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"type\": \"application/octet-stream\", \"length\": \"5\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"type\": \"text/xml; charset=utf-8\", \"length\": \"15\""), std::string::npos) << log;
}

// Each failure with its number; the output file is never left half-written
// or replaced by a failed answer; nothing is sent without its body file.
TEST(HttpClient, FailuresHaveTheirNumbers) {
    Workspace dir;
    Server server(dir, "srv");
    ASSERT_TRUE(server.ready());
    std::string host = "127.0.0.1:" + server.port();
    struct Case {
        std::string statement;
        int error;
        std::string detail;
        std::vector<std::string> environment;
    } cases[] = {
        {".readhttp " + host + ",/missing,out.txt", 372, "404 Not Found", {}},
        {".readhttp nikde.invalid,/a,out.txt", 426, "nikde.invalid", {}},
        {".readhttp 127.0.0.1:1,/a,out.txt", 427, "127.0.0.1", {}},
        {".readhttp " + host + ",/slow,out.txt,2", 429, "", {}},
        {".readhttp " + host + ",/big,out.txt", 429, "1000", {"TARVO_HTTP_MAX_BYTES=1000"}},
        {".readhttp " + host + ",/loop,out.txt", 430, "", {}},
        {".readhttp " + host + ",/echo !chybi.txt,out.txt", 44, "chybi.txt", {}},
        {".readhttp " + host + ",/plain.txt,nikde/out.txt", 45, "nikde/out.txt", {}},
        {".readhttp " + host + ",\"/inj\"+char(13)+char(10)+\"X-Injected: 1\",out.txt", 16, "nepovolený znak", {}},
        {".readhttp " + host + ",/inj,out.txt,5,\"jan\"+char(10)+\"X-Injected: 1\",heslo", 16, "nepovolený znak", {}},
        {".readhttps nikde.invalid,a,out.txt", 426, "", {}},
        {".readhttps 127.0.0.1:1,a,out.txt", 427, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        // `out.txt` gets known content before each case, so the later check proves a failure
        // leaves it untouched.
        dir.write_bytes("out.txt", "stary obsah");
        ProgramRun r = run(dir, c.statement + "\n\"konec\"\nbye\n", c.environment);
        // The detail, where given, must also appear somewhere on the screen.
        EXPECT_TRUE(has_row_starting(r.rows, error_row(c.error))) << joined(r.rows);
        if (!c.detail.empty()) {
            EXPECT_NE(joined(r.rows).find(c.detail), std::string::npos) << joined(r.rows);
        }
        // The error stops the procedure before its next line, so "konec" must never be printed.
        EXPECT_FALSE(has_row(r.rows, "konec")) << joined(r.rows);
        EXPECT_EQ(dir.read("out.txt"), "stary obsah");
    }
    // Neither the missing body's request nor an injected header was sent.
    EXPECT_EQ(server.log().find("chybi"), std::string::npos) << server.log();
    EXPECT_EQ(server.log().find("/inj"), std::string::npos) << server.log();
}

// Credentials reach the server and nothing else: not the screen, the
// histories, the error log or any file the run leaves.
TEST(HttpClient, PasswordReachesOnlyTheServer) {
    Workspace dir;
    Server server(dir, "srv");
    ASSERT_TRUE(server.ready());
    std::string host = "127.0.0.1:" + server.port();
    ProgramRun r = run(dir, ".readhttp " + host + ",/secret,a.out,10,jan," + kPassword + "\n"
                            ".readhttp " + host + ",/missing,b.out,10,jan," + kPassword + "\n");
    // The second read's 404 gives 372. The first read's answer was already written.
    EXPECT_TRUE(has_row_starting(r.rows, error_row(372))) << joined(r.rows);
    EXPECT_EQ(dir.read("a.out"), "tajny cenik");
    // Basic "jan:Tajne-Heslo-77".
    EXPECT_NE(server.log().find("Basic amFuOlRham5lLUhlc2xvLTc3"), std::string::npos) << server.log();
    EXPECT_EQ(joined(r.rows).find(kPassword), std::string::npos) << joined(r.rows);
    EXPECT_EQ(r.err.find(kPassword), std::string::npos) << r.err;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        std::string name = e.path().filename().string();
        // `t.cmd` and `run.keys` are skipped because they hold the password as input. Folders such
        // as the server's are skipped too.
        if (!e.is_regular_file() || name == "t.cmd" || name == "run.keys") continue;
        EXPECT_EQ(dir.read(name).find(kPassword), std::string::npos) << name;
    }
    // Typed at the command line: the history keeps the line masked (the
    // screen shows the line as the user typed it).
    ProgramRun typed = run_headless(dir, "\".readhttp " + host + ",/missing,c.out,10,jan," + kPassword + "\" CR \"bye\" CR",
                                    {}, options_with({}));
    EXPECT_TRUE(has_row_starting(typed.rows, error_row(372))) << joined(typed.rows);
    ASSERT_TRUE(dir.exists("atp000.his"));
    // In the history, both the user name and the password are replaced by asterisks.
    EXPECT_NE(dir.read("atp000.his").find(",/missing,c.out,10,********,********"), std::string::npos)
        << dir.read("atp000.his");
}

// The server's certificates (tests/support/server_certificates.h).
struct Certificates : test_support::ServerCertificates {
    // `failure` stays empty when the certificates were made; each HTTPS test asserts this first.
    explicit Certificates(const Workspace& dir) : ServerCertificates(dir.path()) {}
};

TEST(HttpsClient, ReadsAndCutsDownAnswersFromAVerifiedServer) {
    Workspace dir;
    Certificates certs(dir);
    ASSERT_EQ(certs.failure, "");
    Server server(dir, "srv", dir.file("srv.pem"), dir.file("srv.key"));
    ASSERT_TRUE(server.ready());
    // "localhost" is used because a request to the same server by IP address is refused in the
    // next test.
    std::string host = "localhost:" + server.port();
    dir.write_bytes("zprava.xml", "<dotaz>\r\n<a>1</a>\r\n</dotaz>\r\n");
    // The CA is trusted only through this variable, passed to the runs that need it.
    std::vector<std::string> trust{"TARVO_CA_FILE=" + dir.file("ca.pem")};
    ProgramRun r = run(dir, ".es\n"
                            ".readhttps " + host + ",kurzy.xml,kurzy.out\n\"kurzy '$strlen'\"\n"
                            ".readhttps " + host + ",doc.pdf,doc.pdf\n"
                            ".readhttps " + host + ",echo #zprava.xml,echo.out\n"
                            ".readhttps " + host + ",fault,fault.out\n"
                            ".readhttp " + host + ",/plain.txt,plain.out,10,,,8388608\n"
                            ".readhttp https://" + host + ",/plain.txt,plain2.out\n"
                            "\"hotovo\"\nbye\n", trust);
    EXPECT_TRUE(has_row(r.rows, "hotovo")) << joined(r.rows);
    std::string kurzy = "<?xml version=\"1.0\"?><kurzy><kurz mena=\"EUR\">25,10</kurz></kurzy>";
    EXPECT_EQ(dir.read("kurzy.out"), kurzy);
    // `$strlen` equals the stored XML's length.
    EXPECT_TRUE(has_row(r.rows, "kurzy " + std::to_string(kurzy.size()))) << joined(r.rows);
    EXPECT_EQ(dir.read("echo.out"), "<dotaz><a>1</a></dotaz>");
    EXPECT_EQ(dir.read("fault.out"), "<fault>chyba</fault>");
    EXPECT_EQ(dir.read("plain.out"), "cenik 2016\r\nradek 2\r\n");
    EXPECT_EQ(dir.read("plain2.out"), "cenik 2016\r\nradek 2\r\n");
    // The PDF from "%PDF" on, whole, whatever preceded it.
    EXPECT_EQ(dir.read("doc.pdf"), "%PDF-1.4\n1 0 obj <<>> endobj\ntrailer <<>>\n%%EOF\n");
    EXPECT_NE(server.log().find("\"type\": \"text/xml; charset=utf-8\""), std::string::npos);
}

// Certificates are checked: a CA the configuration does not trust, a
// self-signed server, and a name the certificate does not cover are refused.
TEST(HttpsClient, UntrustedServersAreRefused) {
    Workspace dir;
    Certificates certs(dir);
    ASSERT_EQ(certs.failure, "");
    Server good(dir, "good", dir.file("srv.pem"), dir.file("srv.key"));
    Server self(dir, "self", dir.file("self.pem"), dir.file("self.key"));
    ASSERT_TRUE(good.ready() && self.ready());
    std::vector<std::string> trust{"TARVO_CA_FILE=" + dir.file("ca.pem")};
    struct Case {
        std::string statement;
        std::vector<std::string> environment;
    } cases[] = {
        {".readhttps localhost:" + good.port() + ",kurzy.xml,out.txt", {}},
        {".readhttps localhost:" + self.port() + ",kurzy.xml,out.txt", trust},
        {".readhttps 127.0.0.1:" + good.port() + ",kurzy.xml,out.txt", trust},
        {".readhttp https://localhost:" + self.port() + ",/kurzy.xml,out.txt", trust},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        ProgramRun r = run(dir, c.statement + "\n\"konec\"\nbye\n", c.environment);
        // Each refusal is error 430, and `out.txt`, never written beforehand, must still not
        // exist.
        EXPECT_TRUE(has_row_starting(r.rows, error_row(430))) << joined(r.rows);
        EXPECT_FALSE(dir.exists("out.txt"));
    }
    // The trusted server's log never shows the path, so no request reached it in any case.
    EXPECT_EQ(good.log().find("kurzy"), std::string::npos) << good.log();
}

}  // namespace
}  // namespace tarvo::http_e2e
